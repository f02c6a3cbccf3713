// The site manager in-process on the offscreen platform, with a temporary profile folder.

#include "core/passwordprotect.h"
#include "core/profiles.h"
#include "core/settings.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/sites/frmconnect.h"
#include "gui/sites/profilekeys.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sys/stat.h>

using testing_support::FtpServer;
using testing_support::readFile;
using testing_support::ScriptedDialogs;
using Answer = Dialogs::Answer;
using Icon = Dialogs::Icon;
namespace fs = std::filesystem;

namespace {

// Filled by runWindowTests from the list that main passes with it. Tests look a server up with
// at(), so the name used there must be one that main lists.
std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

// Goes through the tree from top to bottom, a parent before its children, so the root text comes
// first. Comparing the whole list also catches a node too many or in the wrong place.
QStringList nodeTexts(const QTreeWidget* tree)
{
    QStringList out;
    // The iterator takes only a non-const tree; the cast is harmless as long as this loop just
    // reads.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        out << (*it)->text(0);
    return out;
}

// Searches below the root too, since the profiles are its children. value(0) on an empty result
// gives nullptr, so a caller has to allow for a text that is not there.
QTreeWidgetItem* node(QTreeWidget* tree, const QString& text)
{
    return tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

} // namespace

// Each test begins with an empty configuration and the site manager open. Some steps go through
// simulated clicks, which also prove that a button is wired to its handler; others call the
// handler directly.
class SiteManagerTest : public QObject
{
    Q_OBJECT

  private:
    // Records each message box and supplies the scripted answers. It is declared before the
    // fixture, so it is destroyed after it.
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    // A reference to the fixture's own pointer, not a copy: after fixture.restart() it leads to
    // the new window.
    std::unique_ptr<frmmain>& window = fixture.window;
    // Belongs to the current main window. It has to be fetched again after a restart; as a
    // QPointer it turns null when the dialog is destroyed.
    QPointer<FrmConnect> site;
    fs::path folder;

    // Leaves the port and the protocol alone, so a test that cares about them sets them itself.
    void fill(const QString& name, const QString& server, const QString& user, const QString& pass,
              bool savePass)
    {
        site->txtSiteName->setText(name);
        site->txtServer->setText(server);
        site->txtUser->setText(user);
        site->txtPass->setText(pass);
        site->Check2->setChecked(savePass);
    }

    // Selects the node and then calls the click handler itself, so no mouse position is needed. A
    // failed QVERIFY2 marks the test as failed but returns only from this helper; the caller goes
    // on.
    void clickNode(const QString& text)
    {
        QTreeWidgetItem* n = node(site->TView1, text);
        QVERIFY2(n, qPrintable(text));
        site->TView1->setCurrentItem(n);
        site->TView1_NodeClick(n);
    }

  private slots:
    // Qt Test runs this before each test function and skips the function if it fails. The fresh
    // configuration matters because tests compare the whole tree and count the files in the
    // folder.
    void init()
    {
        dialogs.clear();
        QVERIFY(fixture.start(dialogs, {.openLocal = false, .freshConfig = true}));
        folder = fixture.config / "quillon";
        window->zConnect_Click();
        site = &window->siteManager();
    }

    // Runs after a failed test as well, so the next one can start its own window.
    void cleanup() { fixture.stop(); }

    // Pins what the user sees before touching anything, including the spelling of the default user
    // name, which other tests compare against.
    void initialState()
    {
        QVERIFY(site->isVisible());
        QCOMPARE(site->windowTitle(), QString("FTP Site Manager"));
        QCOMPARE(nodeTexts(site->TView1), QStringList("Profile(s)"));
        QVERIFY(site->TView1->topLevelItem(0)->isExpanded());
        QVERIFY(!site->Command5->isEnabled());
        QVERIFY(site->Check1->isChecked());
        QVERIFY(!site->Check2->isChecked());
        QCOMPARE(site->txtUser->text(), QString("annonymous"));
        QCOMPARE(site->txtPass->text(), QString(DefaultAnonymousPassword));
        QCOMPARE(site->txtPort->text(), QString("21"));
        QVERIFY(site->Option6->isChecked() && site->Option3->isChecked() && site->Option1->isChecked());
        QCOMPARE(site->Label2->text(), QString("FTP://"));
        struct stat info
        {
        };
        QCOMPARE(::stat(folder.c_str(), &info), 0);
        // st_mode also holds the file type; the mask leaves the permission bits, which must be
        // exactly read, write and enter for the owner.
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void saveLoadAndTheAnonymousRules()
    {
        fill("home", "ftp.example.org", "me", "secret", true);
        // An empty port is saved as it is: loading the profile below gives an empty field again,
        // not 21.
        site->txtPort->setText("");
        QTest::mouseClick(site->Command1, Qt::LeftButton);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Profil Saved"));
        QCOMPARE(dialogs.boxes.at(0).icon, Icon::Information);
        QCOMPARE(nodeTexts(site->TView1), QStringList({"Profile(s)", "home.ftp"}));
        // Saving lists the new profile without selecting it, so there is nothing to delete yet.
        QVERIFY(!site->Command5->isEnabled());
        const std::string text = readFile(folder / "home.ftp");
        // The password was saved, but its plain text must not be in the file.
        QVERIFY(text.find("secret") == std::string::npos);
        struct stat info
        {
        };
        ::stat((folder / "home.ftp").c_str(), &info);
        QCOMPARE(info.st_mode & 0777, 0600u);

        // Differs from the default user name only in its capital A, which is enough to count as
        // another user further down.
        fill("anon", "ftp.example.org", "Annonymous", "", false);
        site->Command1_Click();

        QTest::mouseClick(site->Command2, Qt::LeftButton); // New
        QVERIFY(site->txtSiteName->text().isEmpty() && site->txtServer->text().isEmpty());
        QCOMPARE(site->txtUser->text(), QString("annonymous"));

        // New has just emptied the form, so the values checked here can only come from the file.
        clickNode("home.ftp");
        QCOMPARE(site->txtSiteName->text(), QString("home"));
        QCOMPARE(site->txtServer->text(), QString("ftp.example.org"));
        QCOMPARE(site->txtUser->text(), QString("me"));
        QCOMPARE(site->txtPass->text(), QString("secret"));
        QCOMPARE(site->txtPort->text(), QString(""));
        QVERIFY(!site->Check1->isChecked()); // another user: unchecked, the loaded texts stay
        QVERIFY(site->Check2->isChecked());
        QVERIFY(site->Command5->isEnabled());

        clickNode("anon.ftp");
        QCOMPARE(site->txtUser->text(), QString("Annonymous")); // letter case counts
        QVERIFY(!site->Check1->isChecked());
        QVERIFY(!site->Check2->isChecked());

        // The root node changes no field and turns Delete off.
        clickNode("Profile(s)");
        QCOMPARE(site->txtSiteName->text(), QString("anon"));
        QVERIFY(!site->Command5->isEnabled());
    }

    void saveRefusals()
    {
        // A name alone is not enough: the server is the second of the two required boxes.
        fill("name only", "", "u", "", false);
        site->Command1_Click();
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Fill something in the first two text boxes!"));
        QCOMPARE(dialogs.boxes.at(0).icon, Icon::Warning);

        // Each of these would lead out of the profile folder or name no plain file in it. The
        // boxes are cleared on each pass, so at(0) is the answer to the current name.
        for (const char* bad : {"../escape", "a/b", ".", ".."}) {
            dialogs.clear();
            fill(bad, "ftp.example.org", "u", "", false);
            site->Command1_Click();
            QCOMPARE(dialogs.boxes.at(0).text, std::string("Invalid profile name!"));
        }
        // Where "../escape" would have ended up: one level above the profile folder.
        QVERIFY(!fs::exists(folder.parent_path() / "escape.ftp"));

        // What the file system refuses is a failure, not "Profil Saved".
        fs::create_directory(folder / "blocked.ftp");
        // A folder already has the name the profile needs, so writing the file fails with the
        // system's own message.
        dialogs.clear();
        fill("blocked", "ftp.example.org", "u", "", false);
        site->Command1_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Profile could not be saved: Is a directory"));
        // Only the blocking folder is left: neither the refused names nor the failed save left a
        // file behind.
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);
    }

    void aSavedPasswordThatDoesNotOpenSaysSo()
    {
        // Written by hand: the prefix marks the password as protected, but what follows was not
        // sealed with this folder's key.
        std::ofstream(folder / "sealed.ftp") << "[PROFIL]\nsname=sealed\nID=u\npass=" << ProtectedPrefix
                                             << "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n";
        // The file was made without the window, so the tree has to be read again before the node
        // can be clicked.
        site->FillProfileTree();
        dialogs.clear();
        clickNode("sealed.ftp");
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        // rfind with position 0 matches only at the start, so this pins the beginning of the
        // message and leaves the reason after it open.
        QCOMPARE(dialogs.boxes[0].text.rfind("The saved password could not be opened: ", 0), size_t(0));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Warning);
        QCOMPARE(site->txtPass->text(), QString());
    }

    void deleteAsksFirst()
    {
        fill("gone", "ftp.example.org", "u", "", false);
        site->Command1_Click();
        clickNode("gone.ftp");
        dialogs.clear();
        // The first answer is No, and the file must survive it. The Yes further down then removes
        // both the file and its node.
        dialogs.answers = {Answer::No};
        QTest::mouseClick(site->Command5, Qt::LeftButton);
        QCOMPARE(dialogs.boxes.at(0).text,
                 std::string("Are you sure you want to delete this profile: gone.ftp?"));
        QCOMPARE(dialogs.boxes.at(0).icon, Icon::None);
        QVERIFY(fs::exists(folder / "gone.ftp"));

        // After New the button is off, but the Delete key in the tree still asks.
        site->Command2_Click();
        QVERIFY(!site->Command5->isEnabled());
        site->TView1->setCurrentItem(node(site->TView1, "gone.ftp"));
        dialogs.answers = {Answer::Yes};
        QTest::keyClick(site->TView1, Qt::Key_Delete);
        QVERIFY(!fs::exists(folder / "gone.ftp"));
        QCOMPARE(nodeTexts(site->TView1), QStringList("Profile(s)"));
    }

    void protocolAndAnonymousToggles()
    {
        site->txtPort->setText("2121");
        QTest::mouseClick(site->Option5, Qt::LeftButton);
        // Choosing HTTP replaces even a port that was typed in: 2121 becomes 80.
        QCOMPARE(site->txtPort->text(), QString("80"));
        QCOMPARE(site->Label2->text(), QString("HTTP://"));
        site->Command2_Click();
        QCOMPARE(site->txtPort->text(), QString("21"));
        QVERIFY(site->Option5->isChecked());
        QCOMPARE(site->Label2->text(), QString("HTTP://"));
        QTest::mouseClick(site->Option6, Qt::LeftButton);
        QCOMPARE(site->Label2->text(), QString("FTP://"));

        // Typing a name leaves the box ticked, so the click below turns it off.
        site->txtUser->setText("typed");
        QTest::mouseClick(site->Check1, Qt::LeftButton); // off: both emptied
        QVERIFY(site->txtUser->text().isEmpty() && site->txtPass->text().isEmpty());
        site->txtUser->setText("typed again");
        QTest::mouseClick(site->Check1, Qt::LeftButton); // on: the anonymous login again
        QCOMPARE(site->txtUser->text(), QString("annonymous"));
        QCOMPARE(site->txtPass->text(), QString(DefaultAnonymousPassword));
    }

    void connectFromASavedProfile()
    {
        // The password is saved too, because after the restart the login can come only from the
        // profile.
        fill("suite", "127.0.0.1", QString::fromStdString(g_servers.at("pyftpdlib")->user()),
             QString::fromStdString(g_servers.at("pyftpdlib")->password()), true);
        site->txtPort->setText(QString::number(g_servers.at("pyftpdlib")->port()));
        site->Command1_Click();
        fixture.restart(dialogs); // a later run of the program
        window->zConnect_Click();
        site = &window->siteManager();
        clickNode("suite.ftp");
        // A new window opened the password, so the key outlived the first one.
        QCOMPARE(site->txtPass->text(), QString::fromStdString(g_servers.at("pyftpdlib")->password()));
        dialogs.clear();
        QTest::mouseClick(site->Command3, Qt::LeftButton);
        QVERIFY(dialogs.boxes.empty());
        QVERIFY(SessionState.connected());
        // The log shows the profile's name in capitals: "suite" became "SUITE".
        QVERIFY(window->txtInfo->toPlainText().contains("*** SUITE ***"));
    }

    void keyFileIsPrivateAndChecked()
    {
        const std::string keyFile = (folder / "profile.key").string();
        // With false the key lives in the file; the keyring tests pass true.
        DesktopProfileKeys keys(keyFile, false);
        std::string error;
        QVERIFY(!keys.key(false, error)); // none yet, none made unless asked
        auto key = keys.key(true, error);
        QVERIFY2(key, error.c_str());
        struct stat info
        {
        };
        ::stat(keyFile.c_str(), &info);
        QCOMPARE(info.st_mode & 0777, 0600u);
        // A second object has to read the file, so equal keys show that the key was stored and not
        // just remembered.
        DesktopProfileKeys again(keyFile, false);
        QCOMPARE(again.key(false, error), key);

        // Readable by others: refused, and left as it is.
        ::chmod(keyFile.c_str(), 0644);
        DesktopProfileKeys open(keyFile, false);
        // Even a caller that may create a key gets none: a new one would leave the passwords
        // sealed with the old one unreadable.
        QVERIFY(!open.key(true, error));
        QVERIFY2(error.find("chmod 600") != std::string::npos, error.c_str());
        ::chmod(keyFile.c_str(), 0600);

        // Not a key: refused, not replaced.
        std::ofstream(keyFile) << "not a key\n";
        DesktopProfileKeys garbage(keyFile, false);
        QVERIFY(!garbage.key(true, error));
        QCOMPARE(readFile(keyFile), std::string("not a key\n"));

        // The window says so instead of saving a password it cannot protect.
        dialogs.clear();
        // The window uses the same key file, which still holds the garbage.
        fill("withpass", "ftp.example.org", "u", "pw", true);
        site->Command1_Click();
        QCOMPARE(dialogs.boxes.at(0).text.rfind("Profile could not be saved: The key file", 0), size_t(0));
        QVERIFY(!fs::exists(folder / "withpass.ftp"));
    }
};

int main(int argc, char* argv[])
{
    SiteManagerTest test;
    // Starts the server under the name that connectFromASavedProfile looks up.
    return testing_support::runWindowTests(test, argc, argv, &g_servers,
                                           {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}});
}

#include "sitemanager_test.moc"
