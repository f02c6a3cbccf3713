// The key for saved passwords in a real keyring: gnome-keyring in a private D-Bus session that
// tests/servers/with_keyring.sh starts around this program, with its own home folder.

#include "core/passwordprotect.h"
#include "gui/sites/profilekeys.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");

/// Ends the keyring daemon of this private session (the one with_keyring.sh started).
bool stopKeyring()
{
    auto* bus = QDBusConnection::sessionBus().interface();
    const auto pid = bus->servicePid(secretService);
    if (!pid.isValid() || ::kill(static_cast<pid_t>(pid.value()), SIGTERM) != 0)
        return false;
    // Bounded: the daemon leaves the bus within moments of the signal.
    for (int i = 0; i < 100 && bus->isServiceRegistered(secretService).value(); ++i)
        QTest::qWait(50);
    return !bus->isServiceRegistered(secretService).value();
}

} // namespace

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

    // Runs last: it stops the keyring.
    void noSecondKeyWhileTheKeyringIsOutOfReach()
    {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/";
        const std::string keyFile = folder + "profile.key";
        std::string error, problem;
        {
            DesktopProfileKeys keys(keyFile, true);
            QVERIFY2(SaveProfile({"first", "h", "u", "sealed in the keyring", ""}, true, folder, keys, error),
                     error.c_str());
        }
        QVERIFY(!std::filesystem::exists(keyFile));

        // A key file in front of the keyring's key (older versions made one when the keyring
        // did not answer) does not hide the passwords sealed before it.
        {
            std::ofstream(keyFile) << std::string(ProfileKeySize * 2, 'a') << "\n";
            ::chmod(keyFile.c_str(), 0600);
            DesktopProfileKeys keys(keyFile, true);
            QCOMPARE(LoadProfile("first.ftp", folder, keys, problem).pass,
                     std::string("sealed in the keyring"));
            QCOMPARE(problem, std::string());
            std::filesystem::remove(keyFile);
        }

        QVERIFY(stopKeyring());
        DesktopProfileKeys keys(keyFile, true);
        QVERIFY(!SaveProfile({"second", "h", "u", "pw", ""}, true, folder, keys, error));
        QVERIFY2(error.find("not at hand") != std::string::npos, error.c_str());
        QVERIFY(!std::filesystem::exists(keyFile)); // no second key
        QVERIFY(!std::filesystem::exists(folder + "second.ftp"));
        QCOMPARE(LoadProfile("first.ftp", folder, keys, problem).pass, std::string());
        QVERIFY(!problem.empty());
    }
};

QTEST_GUILESS_MAIN(KeyringTest)
#include "keyring_test.moc"
