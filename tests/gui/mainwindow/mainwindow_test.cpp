// The main window in-process on the offscreen platform, against real servers: the connect
// sequence, the first listing, the remote tree, the commands of the window and its boxes.

#include "core/filerow.h"
#include "gui/mainwindow/form1.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/sites/frmconnect.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <map>
#include <memory>

using testing_support::addRow;
using testing_support::findRow;
using testing_support::FtpServer;
using testing_support::ListRow;
using testing_support::rowNames;
using testing_support::ScriptedDialogs;
using Icon = Dialogs::Icon;

namespace {

// Connects the main window to real FTP servers and checks the log, the remote tree, the file list,
// the session state and the boxes after each command. The servers are made once by the runner that
// main calls, filled by fillRoot and looked up by name, while init and cleanup start and stop a
// window around each test. Most tests go through quickConnect, which fills the connection bar and
// clicks Connect; the outcome is examined as soon as the click returns. Tests on refusals put
// something in the log or list first, to show that it is left alone.
std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

// Using at() makes an unknown name throw, where the index operator would add an empty pointer and
// then dereference it.
FtpServer& server(const std::string& name)
{
    return *g_servers.at(name);
}

// The sizes are picked for the size column: 2500 gives two decimals, 1536 gives 1.5 and the empty
// file gives no digits. The folder inside pub shows whether a listing goes deeper than one level.
void fillRoot(FtpServer& s)
{
    s.putFile("readme.txt", std::string(2500, 'r'));
    s.putFile("photo.JPG", std::string(1536, 'p'));
    s.putFile("noext", "");
    s.makeFolder("pub");
    s.putFile("pub/inside.zip", "zip");
    s.makeFolder("pub/deeper");
}

// Empty lines are dropped, so sizes and indexes count the lines that hold text, and a line break
// at the end adds none.
QStringList logLines(const frmmain& w)
{
    return w.txtInfo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Collects the keys of the direct children, not of deeper nodes. They are sorted, so the
// comparison does not depend on the order in the tree.
QStringList childKeys(const QStandardItem* node)
{
    QStringList keys;
    for (int i = 0; i < node->rowCount(); ++i)
        keys << QString::fromUtf8(node->child(i)->data(KeyRole).toByteArray());
    keys.sort();
    return keys;
}

// Log times change from run to run, so expected lines match their shape.
const QString timeRx = R"(\d\d:\d\d:\d\d)";

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    // A reference into the fixture, so it follows the window that each start creates.
    std::unique_ptr<frmmain>& window = fixture.window;

    void quickConnect(const FtpServer& s, const QString& host = {}, const QString& password = {})
    {
        // The bar is filled from the server first and then overridden. An empty host or password
        // leaves the server's own in place.
        testing_support::fillQuickConnect(*window, s);
        if (!host.isEmpty())
            window->txtserver->setText(host);
        if (!password.isEmpty())
            window->txtpass->setText(password);
        QTest::mouseClick(window->Command4, Qt::LeftButton);
    }

    // The tree has no item before the first connect, and then this is null, so tests use it after
    // connecting.
    QStandardItem* root() const { return window->folders().item(0); }

  private slots:
    void init()
    {
        dialogs.clear();
        QVERIFY(fixture.start(dialogs, {.openLocal = false}));
    }

    void cleanup() { fixture.stop(); }

    void windowLayout()
    {
        QCOMPARE(window->windowTitle(), QString("Quillon 2.1"));
        QCOMPARE(window->centralWidget()->size(), QSize(640, 456));
        // (Its width is what the bar leaves it in the font: the clipping test sees to that.)
        QCOMPARE(window->txtserver->geometry().topLeft(), QPoint(40, 48));
        QCOMPARE(window->txtserver->height(), 19);
        QCOMPARE(window->ListView2->geometry(), QRect(216, 184, 417, 168));
        QCOMPARE(window->txtport->text(), QString("21"));
        QCOMPARE(window->txtpass->echoMode(), QLineEdit::Password);
        QCOMPARE(window->Toolbar1->actions().size(), 8);
        QStringList keys;
        // The key is what Toolbar1_ButtonClick expects, and several keys do not match their
        // labels: "Reconnect" carries Reload2 and "Download" carries NewFolder2.
        for (QAction* a : window->Toolbar1->actions())
            keys << a->text() + "=" + a->data().toString();
        QCOMPARE(keys.join(","),
                 QString("Connect=Connect,Disconnect=Disconnect,Reconnect=Reload2,Upload=Upload,"
                         "Download=NewFolder2,Add folder=DelFolder2,Delete file=Rename2,About=DelFile2"));
        QVERIFY(!window->zProperties->isEnabled());
        QCOMPARE(window->ListView2->model()->headerData(0, Qt::Horizontal).toString(), QString("Name"));
        // The last column holds the exact byte count. Its width of 0 keeps it out of sight, but
        // its text can still be read.
        QCOMPARE(window->ListView2->columnWidth(3), 0);
        for (auto [widget, name] : {std::pair<QWidget*, const char*>{window->txtserver, "Server"},
                                    {window->txtuser, "Username"},
                                    {window->txtpass, "Password"},
                                    {window->txtport, "Port"},
                                    {window->txtInfo, "Log"},
                                    {window->TView1, "Remote folders"},
                                    {window->ListView2, "Remote files"},
                                    {window->ListView1, "Local files"}})
            QCOMPARE(widget->accessibleName(), QString(name));
        // Setting this variable to a file name saves a picture of the window there. Nothing is
        // checked against it.
        if (qEnvironmentVariableIsSet("QUILLON_SCREENSHOT"))
            window->grab().save(qEnvironmentVariable("QUILLON_SCREENSHOT"));
    }

    void connectListsTheLoginFolder_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<bool>("passive");
        for (const char* name : {"pyftpdlib", "vsftpd"}) {
            QTest::addRow("%s-passive", name) << QString(name) << true;
            QTest::addRow("%s-active", name) << QString(name) << false;
        }
    }

    void connectListsTheLoginFolder()
    {
        QFETCH(QString, serverName);
        QFETCH(bool, passive);
        FtpServer& s = server(serverName.toStdString());
        // Option4 selects active mode, so it is checked when passive is false. It must be set
        // before the connect, which reads it.
        window->siteManager().Option4->setChecked(!passive);
        quickConnect(s);

        // The first box's text helps to explain a failure, but it may be read only when there is a
        // box.
        QVERIFY2(dialogs.boxes.empty(), dialogs.boxes.empty() ? "" : dialogs.boxes[0].text.c_str());
        QVERIFY(SessionState.connected());
        QCOMPARE(window->zPassive->isChecked(), passive);
        QCOMPARE(window->Label6->text(), QString::fromStdString(s.host()));
        QCOMPARE(window->Label7->text(), QString::number(s.port()));
        QCOMPARE(window->Label8->text(), QString::fromStdString(s.user()));
        const QStringList lines = logLines(*window);
        // The count is checked before the loop below, which indexes the lines up to 6.
        QCOMPARE(lines.size(), 7);
        // These are all the lines that one connect with its first listing writes, in order. The
        // spellings are the window's own and must match letter for letter.
        const QString expected[] = {
            R"(^\d\d/\d\d/\d\d, )" + timeRx + R"( \*\*\* QUILLON \*\*\*$)",
            "^" + timeRx + R"( > Connecting to: 127\.0\.0\.1\.\.\.$)",
            "^" + timeRx + " > Connected to servise, looking for host\\.$",
            "^" + timeRx + " > Connected to server\\.$",
            "^" + timeRx + " > Transfering data\\.\\.\\.$",
            "^" + timeRx + R"( > Opening folder: "/\*\.\*"$)",
            "^" + timeRx + " > Data transfer completed succesfully\\.$",
        };
        for (int i = 0; i < 7; ++i)
            QVERIFY2(QRegularExpression(expected[i]).match(lines[i]).hasMatch(), qPrintable(lines[i]));

        QCOMPARE(window->folders().rowCount(), 1);
        QCOMPARE(root()->text(), QString(".."));
        QCOMPARE(root()->data(IconRole).toInt(), int(IconServer));
        QVERIFY(window->TView1->isExpanded(root()->index()));
        // Just the first level is known after connecting: /pub/deeper/ is not in the tree before
        // pub has been opened.
        QCOMPARE(childKeys(root()), QStringList({"/locked/", "/pub/"}));
        QCOMPARE(SessionState.RemotePath, std::string("/"));

        QCOMPARE(rowNames(window->ListView2), QStringList({"noext", "photo.JPG", "readme.txt"}));
        const ListRow readme = findRow(window->ListView2, "readme.txt");
        // Remote sizes are divided by 1024, unlike those of the local list: 2500 / 1024 = 2.441,
        // shown as 2.44, and 1536 / 1024 = 1.5 exactly.
        QCOMPARE(readme.text(1), QString("  2.44Kb"));
        QCOMPARE(readme.text(3), QString("2500"));
        // Day, month and hour may have one digit or two, and the year is written in full.
        QVERIFY2(
            QRegularExpression(R"(^\d{1,2}\.\d{1,2}\.20\d\d \d{1,2}:\d\d$)").match(readme.text(2)).hasMatch(),
            qPrintable(readme.text(2)));
        QCOMPARE(readme.data(IconRole).toInt(), int(IconText));
        const ListRow photo = findRow(window->ListView2, "photo.JPG");
        QCOMPARE(photo.text(1), QString("  1.5Kb"));
        QCOMPARE(photo.data(IconRole).toInt(), int(IconPicture));
        const ListRow empty = findRow(window->ListView2, "noext");
        // As in the local list, a size of zero leaves just the point.
        QCOMPARE(empty.text(1), QString("  .Kb"));
        QCOMPARE(empty.data(IconRole).toInt(), int(IconFile));
        QVERIFY(!window->ListView2->selectionModel()->hasSelection());
    }

    void connectFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("reason");
        // An empty password and a port of 0 mean the server's own values, so each row has a single
        // thing wrong with it.
        QTest::addRow("wrong-password") << "wrong" << 0 << "530 Authentication failed.";
        QTest::addRow("nothing-listening") << "" << 1 << "Cannot connect to 127.0.0.1: Connection refused";
    }

    void connectFailures()
    {
        QFETCH(QString, password);
        QFETCH(int, port);
        QFETCH(QString, reason);
        FtpServer& s = server("pyftpdlib");
        // This row and the old log tell apart what a failed connect keeps from what it replaces.
        addRow(window->ListView2, "from before");
        window->txtInfo->setPlainText("old log");
        window->txtserver->setText("127.0.0.1");
        window->txtuser->setText(QString::fromStdString(s.user()));
        window->txtpass->setText(password.isEmpty() ? QString::fromStdString(s.password()) : password);
        window->txtport->setText(QString::number(port ? port : s.port()));
        QTest::mouseClick(window->Command4, Qt::LeftButton);

        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Connection to server failed"));
        QCOMPARE(dialogs.boxes[0].title, std::string("Quillon"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Warning);
        const QStringList lines = logLines(*window);
        // Four lines in all mean that the old log was cleared at the start: the heading, the
        // connecting line, the failure and its reason.
        QCOMPARE(lines.size(), 4);
        QVERIFY(QRegularExpression("^" + timeRx + " > Connection to server failed\\.$")
                    .match(lines[2])
                    .hasMatch());
        QCOMPARE(lines[3], reason); // the server's words, or the system's when there are none
        QCOMPARE(window->folders().rowCount(), 0);
        // The list is not emptied when the connect fails, so the earlier row is still there.
        QCOMPARE(rowNames(window->ListView2), QStringList("from before"));
        QVERIFY(!SessionState.connected());
    }

    void serverTextOfSixCharactersIsRefused()
    {
        // This text must survive, which shows that the address is checked before the log is
        // cleared.
        window->txtInfo->setPlainText("kept");
        window->txtserver->setText("abcdef");
        QTest::mouseClick(window->Command4, Qt::LeftButton);
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Wrong adress!"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::None);
        QCOMPARE(window->txtInfo->toPlainText(), QString("kept"));

        // The check counts the host, not a scheme in front of it.
        dialogs.clear();
        // The whole text is 14 characters long, yet the host is still 6, so it is refused as
        // before.
        window->txtserver->setText("ftpes://abcdef");
        QTest::mouseClick(window->Command4, Qt::LeftButton);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Wrong adress!"));

        // Seven characters go on: "127.0.1" is the loopback address in short form.
        dialogs.clear();
        quickConnect(server("pyftpdlib"), "127.0.1");
        QVERIFY(dialogs.boxes.empty());
        QVERIFY(SessionState.connected());
    }

    void portMustBeAWholeNumberInRange_data()
    {
        QTest::addColumn<QString>("port");
        // 0 and 65536 lie just outside the range, and "21x" and " 21" contain a number but are not
        // wholly one.
        for (const char* p : {"", "0", "65536", "abc", "-1", "21x", " 21"})
            QTest::addRow("'%s'", p) << QString(p);
    }

    void portMustBeAWholeNumberInRange()
    {
        QFETCH(QString, port);
        // The host is acceptable, so the port is the one thing left to object to.
        window->txtserver->setText("127.0.0.1");
        window->txtport->setText(port);
        QTest::mouseClick(window->Command4, Qt::LeftButton);
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Wrong port!"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::None);
        // An empty log shows that the refusal comes before the connect writes its first line.
        QVERIFY(window->txtInfo->toPlainText().isEmpty());
    }

    void nodeClicksWalkTheTree()
    {
        quickConnect(server("vsftpd"));
        QStandardItem* pub = window->findNode("/pub/");
        QVERIFY(pub);
        // A real click at the middle of the node's row is used, so the path from the mouse to the
        // node handler is covered too.
        QTest::mouseClick(window->TView1->viewport(), Qt::LeftButton, {},
                          window->TView1->visualRect(pub->index()).center());
        QCOMPARE(SessionState.RemotePath, std::string("/pub/"));
        // The search pattern is the folder's path with *.* added to it.
        QCOMPARE(SessionState.SearchPattern, std::string("/pub/*.*"));
        QCOMPARE(rowNames(window->ListView2), QStringList("inside.zip"));
        QCOMPARE(childKeys(pub), QStringList("/pub/deeper/"));
        QVERIFY(logLines(*window).last().endsWith(" > Data transfer completed succesfully."));
        QVERIFY(logLines(*window).indexOf(QRegularExpression(R"(^.* > Opening folder: "/pub/\*\.\*"$)")) >=
                0);

        // Twice gives the same children.
        window->TView1_NodeClick(pub);
        QCOMPARE(childKeys(pub), QStringList("/pub/deeper/"));

        // The root lists "/" and drops every deeper node.
        window->TView1->setCurrentIndex(root()->index());
        // A direct call does not move the current node as a click would, so that was done in the
        // line before.
        window->TView1_NodeClick(root());
        QCOMPARE(SessionState.RemotePath, std::string("/"));
        QCOMPARE(childKeys(root()), QStringList({"/locked/", "/pub/"}));
        // The pub node is still there but has no children again, as after the first connect.
        QVERIFY(!window->findNode("/pub/deeper/"));
        QCOMPARE(rowNames(window->ListView2), QStringList({"noext", "photo.JPG", "readme.txt"}));
    }

    void refreshNeedsASessionAndASelectedNode()
    {
        window->zRemRef->trigger();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Not connected to any server!"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Error);

        dialogs.clear();
        quickConnect(server("pyftpdlib"));
        // This removes the selection but leaves the current index in place, so it shows that the
        // refresh goes by the selection.
        window->TView1->clearSelection();
        const int before = logLines(*window).size();
        window->zRemRef->trigger();
        QCOMPARE(logLines(*window).size(), before); // nothing selected: nothing done

        // The toolbar's "Reconnect" lists again and keeps the session.
        window->TView1->setCurrentIndex(root()->index());
        const HINTERNET session = SessionState.hConnection;
        window->Toolbar1_ButtonClick("Reload2");
        // One listing adds three lines. A new connect would also have written the heading and the
        // connecting lines.
        QCOMPARE(logLines(*window).size(), before + 3);
        // The same handle as before means that the session was not closed and opened again.
        QCOMPARE(SessionState.hConnection, session);
        QVERIFY(dialogs.boxes.empty());
    }

    void listingWithoutASessionChangesNothing()
    {
        addRow(window->ListView2, "row");
        window->List();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("You are not connected to any server"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Error);
        // The row is still there, so the session is checked before the list is cleared.
        QCOMPARE(window->ListView2->rows().rowCount(), 1);
        QVERIFY(window->txtInfo->toPlainText().isEmpty());
    }

    void disconnectLogsEvenWithoutASession()
    {
        window->zDisconnect->trigger();
        // The value() call gives an empty string when nothing was logged, so that case fails the
        // match instead of reading out of range.
        QVERIFY(QRegularExpression("^" + timeRx + " > Server disconnected\\.$")
                    .match(logLines(*window).value(0))
                    .hasMatch());
        quickConnect(server("pyftpdlib"));
        QVERIFY(SessionState.connected());
        // Taken while connected, to be compared after the disconnect.
        const int nodes = root()->rowCount();
        window->Toolbar1_ButtonClick("Disconnect");
        QVERIFY(!SessionState.connected());
        QCOMPARE(root()->rowCount(), nodes); // tree and lists stay
    }

    void enterInTheBarConnects()
    {
        FtpServer& s = server("pyftpdlib");
        window->txtserver->setText("127.0.0.1");
        window->txtuser->setText(QString::fromStdString(s.user()));
        window->txtpass->setText(QString::fromStdString(s.password()));
        window->txtport->setText(QString::number(s.port()));
        // Enter in the password field must start the same connect as the button, which is not
        // clicked here.
        QTest::keyClick(window->txtpass, Qt::Key_Return);
        QVERIFY(SessionState.connected());
    }

    void connectingAgainClosesTheEarlierSession()
    {
        quickConnect(server("pyftpdlib"));
        // The handle's value is kept so that it can be tried again after the second connect has
        // replaced it.
        const HINTERNET first = SessionState.hConnection;
        quickConnect(server("vsftpd"));
        QVERIFY(SessionState.connected());
        QVERIFY(SessionState.hConnection != first);
        // Closing a handle that is no longer open reports failure, so a false result proves that
        // the second connect closed the first session.
        QVERIFY(!InternetCloseHandle(first)); // already closed
    }

    void loginFolderBelowTheRoot()
    {
        FtpServer& s = server("vsftpd-home");
        quickConnect(s);
        QVERIFY(dialogs.boxes.empty());
        // This server reports the login folder by its full path. The window keeps it with a slash
        // at the end, while the server's root has none.
        const std::string home = s.root().string() + "/";
        QCOMPARE(QString::fromStdString(SessionState.RemotePath), QString::fromStdString(home));
        QCOMPARE(SessionState.SearchPattern, home + "*.*");
        // The node of the login folder must be the current one, not the root of the tree.
        QStandardItem* current = window->folders().itemFromIndex(window->TView1->currentIndex());
        QVERIFY(current);
        QCOMPARE(current->data(KeyRole).toByteArray().toStdString(), home);
        QCOMPARE(current->text(), QString::fromStdString(s.root().filename().string()));
        // Every folder from the root down has its node.
        for (QStandardItem* n = current; n; n = n->parent()) {
            // The key of each node on the way up must be a leading part of the login folder. For a
            // home of /srv/ftp/ that would be /srv/ftp/, then /srv/ and then /.
            const std::string key = n->data(KeyRole).toByteArray().toStdString();
            QVERIFY2(home.rfind(key, 0) == 0, key.c_str());
        }
        QCOMPARE(rowNames(window->ListView2), QStringList({"noext", "photo.JPG", "readme.txt"}));
        QCOMPARE(childKeys(current), QStringList({QString::fromStdString(home + "locked/"),
                                                  QString::fromStdString(home + "pub/")}));
        QVERIFY(window->TView1->isExpanded(current->index())); // its subfolders show, as the root's do
        QVERIFY(window->siteManager().Label3->text() == QString::fromStdString(s.root().string()));
    }

    void siteManagerClosesItselfAfterTheConnect()
    {
        quickConnect(server("pyftpdlib"));
        // QPointer turns null when the dialog is deleted, which is how the test notices the
        // closing without touching a dead object.
        QPointer<FrmConnect> site = &window->siteManager();
        // The connect leaves a timer running, and the dialog goes away when it fires, so the last
        // check waits for up to four seconds.
        QVERIFY(site->Timer1->isActive());
        QVERIFY(!site->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(site.isNull(), 4000);
    }

    void siteManagerNeverClosesUnderItsOwnMessageBox()
    {
        // Taken before the connect, while the dialog is sure to exist.
        QPointer<FrmConnect> site = &window->siteManager();
        bool aliveWhileShown = false;
        dialogs.whileShown = [&] {
            // qWait runs the event loop while the box is up, so the timer can really fire inside
            // the connect that is still using the dialog.
            QTest::qWait(2300); // the close timer falls due meanwhile
            aliveWhileShown = !site.isNull();
        };
        // The wrong password makes the connect fail, which is what brings up the box.
        quickConnect(server("pyftpdlib"), {}, "wrong password");
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QVERIFY(aliveWhileShown);
        QTRY_VERIFY_WITH_TIMEOUT(site.isNull(), 1000); // closed once the sequence returned
    }

    void aboutBoxIsKeptBetweenShowings()
    {
        window->Toolbar1_ButtonClick("DelFile2");
        // The address is kept, and the later comparison shows that the second showing uses the
        // same object.
        Form1* first = &window->aboutBox();
        QVERIFY(first->isVisible());
        QCOMPARE(first->windowTitle(), QString("About : Quillon 2.1"));
        QCOMPARE(first->lblPlatform->text(), QString("Platform : Linux"));
        QTest::mouseClick(first->Command1, Qt::LeftButton);
        QVERIFY(!first->isVisible());
        window->zAbout->trigger();
        QCOMPARE(&window->aboutBox(), first);
        QVERIFY(first->isVisible());
        window->Toolbar1_ButtonClick("NoSuchKey"); // nothing happens
        QVERIFY(dialogs.boxes.empty());
    }

    void tlsCertificatesAreAskedRememberedAndChecked()
    {
        QTemporaryDir data;
        // Trusted certificates are stored below this folder. A temporary one starts with none
        // remembered and leaves the user's own untouched.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        FtpServer& s = server("vsftpd-tls");
        auto connectTls = [&] {
            // The session is closed before each attempt, so that connected() afterwards speaks for
            // this attempt and not for an earlier one.
            testing_support::closeSession();
            // The host is given by name, because the certificate is issued to localhost and the
            // stored entry uses the name as well.
            window->txtserver->setText("ftpes://localhost");
            window->txtuser->setText(QString::fromStdString(s.user()));
            window->txtpass->setText(QString::fromStdString(s.password()));
            window->txtport->setText(QString::number(s.port()));
            window->Command4_Click();
        };

        // Cancelling gives two boxes: the question about the certificate and then the ordinary
        // connection failure.
        dialogs.answers = {Dialogs::Answer::Cancel};
        connectTls();
        QCOMPARE(dialogs.boxes.at(0).buttons, Dialogs::Buttons::TrustCancel);
        QCOMPARE(dialogs.boxes.at(0).icon, Icon::Warning);
        QVERIFY2(dialogs.boxes[0].text.find("SHA-256: ") != std::string::npos, dialogs.boxes[0].text.c_str());
        QVERIFY(dialogs.boxes[0].text.find("Subject: CN=localhost") != std::string::npos);
        QCOMPARE(dialogs.boxes.at(1).text, std::string("Connection to server failed"));
        QVERIFY(!SessionState.connected());

        dialogs.clear();
        dialogs.answers = {Dialogs::Answer::Trust};
        connectTls();
        // The question is the one box this time, as the connect goes on after Trust.
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QVERIFY(SessionState.connected());
        QCOMPARE(rowNames(window->ListView2), QStringList({"noext", "photo.JPG", "readme.txt"}));

        // Remembered: no question the next time.
        dialogs.clear();
        // No answer is queued here, and the check for no boxes shows that the stored entry was
        // enough.
        connectTls();
        QVERIFY(dialogs.boxes.empty());
        QVERIFY(SessionState.connected());

        // Another certificate for the same host and port is refused, never silently taken.
        QFile file(data.filePath("quillon/certificates"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An entry holds the host, the port and the fingerprint. Truncating the file leaves this
        // one entry, whose fingerprint cannot match the server's certificate.
        file.write(QString("localhost %1 00:11:22\n").arg(s.port()).toUtf8());
        file.close();
        dialogs.clear();
        connectTls();
        QVERIFY2(dialogs.boxes.at(0).text.find("has changed since you trusted it") != std::string::npos,
                 dialogs.boxes[0].text.c_str());
        QVERIFY(!SessionState.connected());
        // The temporary folder is deleted when the test ends, so the variable must not go on
        // pointing to it.
        qunsetenv("XDG_DATA_HOME");
    }

    void logInsertsAtTheCaretReplacingTheSelection()
    {
        window->txtInfo->setPlainText("AAA\nBBB\nCCC");
        QTextCursor c = window->txtInfo->textCursor();
        // AAA and its line break take positions 0 to 3, so BBB lies from 4 to 7. KeepAnchor makes
        // the second move select it.
        c.setPosition(4);
        c.setPosition(7, QTextCursor::KeepAnchor);
        // textCursor returned a copy, so the selection does not reach the log until it is set
        // back.
        window->txtInfo->setTextCursor(c);
        window->logPane().insert("X");
        // X has replaced the selection and left the caret behind it, so Y is added there and the
        // line reads XY.
        window->logPane().insert("Y");
        QCOMPARE(window->txtInfo->toPlainText(), QString("AAA\nXY\nCCC"));
    }
};

int main(int argc, char* argv[])
{
    MainWindowTest test;
    return testing_support::runWindowTests(test, argc, argv, &g_servers,
                                           {{"pyftpdlib", FtpServer::Kind::Pyftpdlib},
                                            {"vsftpd", FtpServer::Kind::Vsftpd},
                                            {"vsftpd-home", FtpServer::Kind::Vsftpd},
                                            {"vsftpd-tls", FtpServer::Kind::Vsftpd}},
                                           [](const std::string& name, FtpServer& s) {
                                               // This runs for each server in turn, so both
                                               // settings are given every time and are true just
                                               // for the server named. All four get the same files.
                                               s.setLoginAtFullPath(name == "vsftpd-home");
                                               s.setTls(name == "vsftpd-tls");
                                               fillRoot(s);
                                           });
}

#include "mainwindow_test.moc"
