// The remote folder and file commands through the real windows, against the suite's servers.

#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/listrows.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <map>
#include <memory>

using testing_support::FtpServer;
using testing_support::ScriptedDialogs;
using Answer = Dialogs::Answer;
using Icon = Dialogs::Icon;

namespace {

std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

QStringList childKeys(const QStandardItem* node)
{
    QStringList keys;
    for (int i = 0; i < node->rowCount(); ++i)
        keys << QString::fromUtf8(node->child(i)->data(KeyRole).toByteArray());
    keys.sort();
    return keys;
}

/// The log's lines without their times.
QStringList messages(const frmmain& w)
{
    QStringList out;
    for (QString line : w.txtInfo->toPlainText().split('\n', Qt::SkipEmptyParts))
        out << (line.size() > 8 && line[2] == ':' && line[5] == ':' ? line.mid(8) : line);
    return out;
}

} // namespace

class RemoteOpsTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;
    FtpServer* server = nullptr;
    std::string folder; ///< a fresh folder of each test under the server's root

    void open(const std::string& key)
    {
        QVERIFY2(testing_support::openRemoteFolder(*window, key), key.c_str());
    }

    void select(const QStringList& wanted) { testing_support::selectRows(window->ListView2, wanted); }

    /// Renames a row through the in-place editor.
    void renameRow(const QString& from, const QString& to)
    {
        select({from});
        window->zRemRS->trigger();
        auto* editor = window->ListView2->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(to);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::newRow("pyftpdlib") << "pyftpdlib";
        QTest::newRow("vsftpd") << "vsftpd";
    }

    void init()
    {
        QFETCH_GLOBAL(QString, serverName);
        dialogs.clear();
        server = g_servers.at(serverName.toStdString()).get();
        folder = std::string(QTest::currentTestFunction());
        server->makeFolder(folder);
        QVERIFY(fixture.start(dialogs, {.openLocal = false}));
        testing_support::quickConnect(*window, *server);
        QVERIFY(SessionState.connected());
        window->txtInfo->clear();
    }

    void cleanup()
    {
        fixture.stop();
        std::error_code ec;
        std::filesystem::remove_all(server->root() / folder, ec);
    }

    void createFolders()
    {
        // In the root, then in a subfolder.
        dialogs.inputs = {std::string(folder + "-new")};
        window->zRemNF->trigger();
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Type name for the new folder"));
        QCOMPARE(dialogs.boxes.at(0).title, std::string("New Folder"));
        QVERIFY(server->exists(folder + "-new"));
        QCOMPARE(messages(*window).at(0),
                 QString::fromStdString(" > Sending request to create folder: \"/" + folder + "-new\""));
        QCOMPARE(messages(*window).at(1), QString(" > Folder created."));
        QVERIFY(window->findNode("/" + folder + "-new/"));
        std::filesystem::remove(server->root() / (folder + "-new"));

        open("/" + folder + "/");
        window->txtInfo->clear();
        dialogs.clear();
        dialogs.inputs = {std::string("inner")};
        window->Toolbar1_ButtonClick("DelFolder2"); // the toolbar's "Add folder"
        QVERIFY(server->exists(folder + "/inner"));
        QCOMPARE(childKeys(window->findNode("/" + folder + "/")),
                 QStringList(QString::fromStdString("/" + folder + "/inner/")));

        // Cancelled or empty: nothing sent, nothing logged.
        window->txtInfo->clear();
        dialogs.clear();
        dialogs.inputs = {std::nullopt, std::string()};
        window->zRemNF_Click();
        window->zRemNF_Click();
        QVERIFY(window->txtInfo->toPlainText().isEmpty());

        // A name with a line break is refused before anything is sent.
        dialogs.clear();
        dialogs.inputs = {std::string("x\r\nDELE /victim")};
        window->zRemNF_Click();
        QCOMPARE(dialogs.boxes.at(1).text, std::string("Invalid name!"));
        QVERIFY(window->txtInfo->toPlainText().isEmpty());

        // Refused by the server: its words follow the failure line.
        dialogs.clear();
        dialogs.inputs = {std::string("inner")};
        window->zRemNF_Click();
        QCOMPARE(dialogs.boxes.at(1).text, std::string("An error osccured while creating folder!"));
        QCOMPARE(dialogs.boxes.at(1).icon, Icon::Warning);
        const QStringList lines = messages(*window);
        QCOMPARE(lines.at(1), QString(" > An error osccured while creating folder!"));
        QVERIFY2(lines.at(2).startsWith("550") || lines.at(2).startsWith("521"), qPrintable(lines.at(2)));
    }

    void removeFolders()
    {
        server->makeFolder(folder + "/full");
        server->putFile(folder + "/full/file", "f");
        server->makeFolder(folder + "/empty");

        window->TView1->setCurrentIndex(window->folders().index(0, 0));
        window->zRemDF_Click();
        QCOMPARE(dialogs.boxes.at(0).text, std::string("This is the root folder that can not be removed!"));

        open("/" + folder + "/");
        open("/" + folder + "/full/");
        dialogs.clear();
        dialogs.answers = {Answer::Yes};
        QTest::keyClick(window->TView1, Qt::Key_Delete); // acts on release, like the menu item
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Are you sure to remove this folder: \"full\"?\n"));
        QCOMPARE(dialogs.boxes.at(1).text,
                 std::string("An error occured! Make sure that folder contains no files"));
        QVERIFY(server->exists(folder + "/full"));
        QVERIFY(window->findNode("/" + folder + "/full/"));

        open("/" + folder + "/empty/");
        window->txtInfo->clear();
        dialogs.clear();
        dialogs.answers = {Answer::Yes};
        window->zRemDF->trigger();
        QVERIFY(!server->exists(folder + "/empty"));
        const QStringList lines = messages(*window);
        QCOMPARE(lines.at(0), QString::fromStdString(" > Sending request to remove folder: \"..\\" + folder +
                                                     "\\empty\""));
        QCOMPARE(lines.at(1), QString(" > Request accomplished successfuly."));
        QCOMPARE(window->TView1->currentIndex().data(KeyRole).toByteArray().toStdString(),
                 "/" + folder + "/");
        QCOMPARE(SessionState.RemotePath, "/" + folder + "/");
        QVERIFY(!window->findNode("/" + folder + "/empty/"));

        // A node selected without being opened (as the arrow keys do): the folder the question
        // names is the one removed, not the open one.
        server->makeFolder(folder + "/open");
        server->makeFolder(folder + "/picked");
        open("/" + folder + "/");
        open("/" + folder + "/open/");
        window->TView1->setCurrentIndex(window->findNode("/" + folder + "/picked/")->index());
        dialogs.clear();
        dialogs.answers = {Answer::Yes};
        QTest::keyClick(window->TView1, Qt::Key_Delete);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Are you sure to remove this folder: \"picked\"?\n"));
        QVERIFY(!server->exists(folder + "/picked"));
        QVERIFY(server->exists(folder + "/open"));
    }

    void deleteFiles()
    {
        for (const char* n : {"one", "two", "three"})
            server->putFile(folder + "/" + n, n);
        open("/" + folder + "/");
        window->txtInfo->clear();
        // The rows in the order the server listed them; the second is removed behind the
        // list's back, so the server refuses it and the third is not tried.
        QStringList order;
        for (int i = 0; i < 3; ++i)
            order << window->ListView2->rows().text(i, 0);
        std::filesystem::remove(server->root() / folder / order[1].toStdString());
        select(order);
        dialogs.answers = {Answer::Yes};
        QTest::keyClick(window->ListView2, Qt::Key_Delete);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Are you sure to delete all of these files?"));
        QCOMPARE(dialogs.boxes.at(1).text, std::string("An error occured while deleting file!"));
        const QString remote = QString::fromStdString("/" + folder + "/");
        QVERIFY(!server->exists(folder + "/" + order[0].toStdString()));
        QVERIFY(server->exists(folder + "/" + order[2].toStdString()));
        QCOMPARE(testing_support::rowNames(window->ListView2),
                 QStringList({"one", "three", "two"})); // not listed again
        const QStringList lines = messages(*window);
        QCOMPARE(lines.mid(0, 5),
                 QStringList({" > Sending request.", " > Deleting: \"" + remote + order[0] + "\"", " > OK",
                              " > Deleting: \"" + remote + order[1] + "\"",
                              " > An error occured while deleting file!"}));
        QVERIFY(lines.at(5).startsWith("550"));
        QCOMPARE(lines.size(), 6);

        // A current row with none marked: asked, nothing deleted, listed again.
        window->zRemRef_Click();
        dialogs.clear();
        testing_support::rowAt(window->ListView2, 0).makeCurrent();
        window->ListView2->clearSelection();
        dialogs.answers = {Answer::Yes};
        window->Toolbar1_ButtonClick("Rename2"); // the toolbar's "Delete file"
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QVERIFY(server->exists(folder + "/" + order[2].toStdString()));
        QCOMPARE(testing_support::rowNames(window->ListView2), QStringList(order[2]));
    }

    void commandsNeedASession()
    {
        InternetCloseHandle(SessionState.hConnection);
        SessionState.hConnection = 0;
        window->zRemNF_Click();
        window->zRemDF_Click();
        window->zRemDS_Click();
        window->zRemRS_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(4));
        QCOMPARE(dialogs.boxes[0].text, std::string("Not connected to any server"));
        QCOMPARE(dialogs.boxes[1].text, std::string("Not connected to any Server!"));
        QCOMPARE(dialogs.boxes[2].text, std::string("Not connected to any server!"));
        QCOMPARE(dialogs.boxes[3].text, std::string("Not connected to any server!"));
        for (const auto& box : dialogs.boxes)
            QCOMPARE(box.icon, Icon::Error);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("after");
        QTest::addRow("same extension") << "a.txt"
                                        << "b.txt"
                                        << "" << true << QStringList({"b.txt"});
        QTest::addRow("other extension, no")
            << "a.txt"
            << "a.doc"
            << "Are you sure to exchange the file extension from: \"txt\" to: \"doc\"" << false
            << QStringList({"a.txt"});
        QTest::addRow("letter case, yes")
            << "a.TXT"
            << "a.txt"
            << "Are you sure to exchange the file extension from: \"TXT\" to: \"txt\"" << true
            << QStringList({"a.txt"});
        QTest::addRow("no dot")
            << "README"
            << "README2"
            << "Are you sure to exchange the file extension from: \"README\" to: \"README2\"" << true
            << QStringList({"README2"});
        QTest::addRow("last dot only")
            << "archive.tar.gz"
            << "archive.tgz"
            << "Are you sure to exchange the file extension from: \"gz\" to: \"tgz\"" << true
            << QStringList({"archive.tgz"});
    }

    void rename()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        QFETCH(QStringList, after);
        server->putFile(folder + "/" + from.toStdString(), "r");
        open("/" + folder + "/");
        window->txtInfo->clear();
        dialogs.answers = {yes ? Answer::Yes : Answer::No};
        renameRow(from, to);
        if (question.isEmpty())
            QVERIFY(dialogs.boxes.empty());
        else
            QCOMPARE(dialogs.boxes.at(0).text, question.toStdString());
        QCOMPARE(testing_support::rowNames(window->ListView2), after);
        QVERIFY(server->exists(folder + "/" + after[0].toStdString()));
        if (after[0] != from) {
            const std::string remote = "/" + folder + "/";
            QCOMPARE(messages(*window).mid(0, 2),
                     QStringList({QString::fromStdString(" > Sending request to rename file: \"" + remote +
                                                         from.toStdString() + "\""),
                                  QString::fromStdString(" > File renamed to: \"" + remote +
                                                         to.toStdString() + "\"")}));
        } else {
            QVERIFY(window->txtInfo->toPlainText().isEmpty()); // declined: nothing sent
        }
    }

    /// A rename onto a name the folder has would replace that file with this one: refused,
    /// whether the name was listed or came on the server since.
    void renameOntoAnExistingFileIsRefused_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addRow("listed") << true;
        QTest::addRow("came since the listing") << false;
    }

    void renameOntoAnExistingFileIsRefused()
    {
        QFETCH(bool, listed);
        server->putFile(folder + "/mine.txt", "mine");
        if (listed)
            server->putFile(folder + "/theirs.txt", "theirs");
        open("/" + folder + "/");
        if (!listed)
            server->putFile(folder + "/theirs.txt", "theirs");
        window->txtInfo->clear();
        renameRow("mine.txt", "theirs.txt");
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text,
                 std::string("More than one file with the same name in one folder? no way!"));
        QCOMPARE(server->readFile(folder + "/mine.txt"), std::string("mine"));
        QCOMPARE(server->readFile(folder + "/theirs.txt"), std::string("theirs"));
        QVERIFY(!window->txtInfo->toPlainText().contains("Sending request to rename"));
    }

    void refusedRenameShowsTheOldName()
    {
        server->putFile(folder + "/gone.txt", "g");
        open("/" + folder + "/");
        std::filesystem::remove(server->root() / folder / "gone.txt");
        window->txtInfo->clear();
        renameRow("gone.txt", "new.txt");
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Can't accomplishe request!"));
        QCOMPARE(messages(*window).at(1), QString(" > request accomplished with no success at all!"));
        QVERIFY(messages(*window).at(2).startsWith("550"));
        QCOMPARE(testing_support::rowNames(window->ListView2), QStringList("gone.txt"));
    }
};

int main(int argc, char* argv[])
{
    RemoteOpsTest test;
    return testing_support::runWindowTests(
        test, argc, argv, &g_servers,
        {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}, {"vsftpd", FtpServer::Kind::Vsftpd}});
}

#include "remoteops_test.moc"
