// The key for saved passwords in a real keyring: gnome-keyring in a private D-Bus session that
// tests/servers/with_keyring.sh starts around this program, with its own home folder.

#include "sites/passwordprotect.h"
#include "sites/profilekeys.h"

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

class KeyringTest : public QObject
{
    Q_OBJECT

  private slots:
    void keyLivesInTheKeyring()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run me through with_keyring.sh");
        QTemporaryDir dir;
        const std::string keyFile = dir.filePath("profile.key").toStdString();
        std::string error;
        DesktopProfileKeys first(keyFile, true);
        auto key = first.key(true, error);
        QVERIFY2(key, error.c_str());
        QCOMPARE(key->size(), ProfileKeySize);
        QVERIFY(!std::filesystem::exists(keyFile)); // the keyring took it; no file written

        DesktopProfileKeys second(keyFile, true);
        QCOMPARE(second.key(false, error), key);
        auto sealed = protectPassword("in the keyring", *key);
        QVERIFY(sealed);
        QCOMPARE(unprotectPassword(*sealed, *second.key(false, error)),
                 std::optional<std::string>("in the keyring"));
    }
};

QTEST_GUILESS_MAIN(KeyringTest)
#include "keyring_test.moc"
