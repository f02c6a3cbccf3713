// Whole folders down and up through the real windows on the offscreen platform, against
// pyftpdlib: the commands, the questions about files already there, and Cancel.

#include "gui/mainwindow/frmmain.h"
#include "gui/transfer/folderconflicts.h"
#include "gui/transfer/frmfolder.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

using testing_support::countLogLines;
using testing_support::FtpServer;
using testing_support::pattern;
using testing_support::readFile;
using testing_support::ScriptedDialogs;
using testing_support::writeFile;
using Choice = Dialogs::Choice;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

/// A folder's files by relative path, and its folders with a final "/".
using Tree = std::map<std::string, std::string>;

const Tree sample = {
    {"a.txt", pattern(1000, 1)}, {"sub/", ""},         {"sub/b.bin", pattern(300'000, 2)},
    {"sub/deeper/", ""},         {"sub/deeper/c", ""}, {"empty/", ""},
};

Tree readTree(const fs::path& root)
{
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), root).string();
        tree[it->is_directory() ? relative + "/" : relative] = it->is_directory() ? "" : readFile(it->path());
    }
    return tree;
}

void makeLocalTree(const fs::path& root, const Tree& tree)
{
    for (const auto& [path, content] : tree) {
        fs::create_directories(root / fs::path(path).parent_path());
        if (path.back() != '/')
            writeFile(root / path, content);
    }
}

void makeServerTree(const FtpServer& s, const std::string& root, const Tree& tree)
{
    s.makeFolder(root);
    for (const auto& [path, content] : tree)
        if (path.back() == '/')
            s.makeFolder(root + "/" + path.substr(0, path.size() - 1));
    for (const auto& [path, content] : tree)
        if (path.back() != '/')
            s.putFile(root + "/" + path, content);
}

/// Our temporary files anywhere below a folder.
int temporaries(const fs::path& root)
{
    int n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        n += it->path().filename().string().rfind(".quillon-", 0) == 0 ? 1 : 0;
    return n;
}

/// The file a conflict question is about: its path is the text's second line.
std::string fileOf(const std::string& text)
{
    const std::size_t start = text.find('\n') + 1;
    const std::string path = text.substr(start, text.find('\n', start) - start);
    return path.substr(path.rfind('/') + 1);
}

} // namespace

class FolderTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;
    fs::path& local = fixture.local;

    void connectTo(const FtpServer& s)
    {
        testing_support::quickConnect(*window, s);
        QVERIFY(SessionState.connected());
    }

    /// Download: the tree node `key` selected and the focus on the tree, then Download.
    void downloadByCommand(const std::string& key)
    {
        QStandardItem* node = window->findNode(key);
        QVERIFY2(node, key.c_str());
        window->TView1->setCurrentIndex(node->index());
        window->TView1->setFocus();
        window->zRemDown->trigger();
    }

    QString log() const { return window->txtInfo->toPlainText(); }

  private slots:
    void init()
    {
        // Handed to the window as main() hands it the settings file's.
        fixture.preferences.folderConnections = 3;
        fixture.preferences.retryFirstWaitSeconds = 0;
        QVERIFY(fixture.start(dialogs));
    }

    void cleanup()
    {
        dialogs.clear();
        fixture.stop();
    }

    /// A folder's tree comes down whole, byte for byte, with its empty folders, and goes up the
    /// same way; the log sums it up and the box says all went.
    void aFolderGoesDownAndUpWhole()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        makeServerTree(s, "dl", sample);
        makeLocalTree(local / "ul", sample);
        connectTo(s);

        downloadByCommand("/dl/");
        QCOMPARE(readTree(local / "dl"), sample);
        QVERIFY2(countLogLines(*window,
                               " > Folder transfer: 3 files (301000 bytes) moved, 0 skipped, 0 failed.") == 1,
                 qPrintable(log()));
        QCOMPARE(dialogs.boxes.back().text, std::string("Data transfer completed."));
        QVERIFY(!window->findChild<frmFolder*>());

        // Up from the folder list's context menu, into the open remote folder (the root).
        window->RefreshLocalList();
        const QString path = QString::fromStdString((local / "ul").string());
        QListWidgetItem* item = nullptr;
        for (int i = 0; i < window->Dir1->count() && !item; ++i)
            if (window->Dir1->item(i)->data(Qt::UserRole).toByteArray() == path.toUtf8())
                item = window->Dir1->item(i);
        QVERIFY(item);
        window->Dir1->setCurrentItem(item);
        window->zLokUpFolder->trigger();
        QCOMPARE(readTree(s.root() / "ul"), sample);
        QCOMPARE(
            countLogLines(*window, " > Folder transfer: 3 files (301000 bytes) moved, 0 skipped, 0 failed."),
            2);
        QCOMPARE(dialogs.boxes.back().text, std::string("Data transfer completed."));
        QVERIFY(window->findNode("/ul/")); // the remote pane was listed again
        QCOMPARE(dialogs.boxes.size(), std::size_t(2));
    }

    /// Each file already there is asked about once, in its own box, and its answer is done.
    void eachAnswerIsDone()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        makeServerTree(s, "cf",
                       {{"over", pattern(4000, 1)},
                        {"skip", pattern(4000, 2)},
                        {"rename", pattern(4000, 3)},
                        {"resume", pattern(9000, 4)},
                        {"differs", pattern(5000, 5)},
                        {"fresh", pattern(100, 6)}});
        makeLocalTree(local / "cf", {{"over", "old"},
                                     {"skip", "mine"},
                                     {"rename", "mine too"},
                                     {"resume", pattern(9000, 4).substr(0, 3000)},
                                     {"differs", "short"}});
        const std::map<std::string, ConflictAnswer> answers = {
            {"over", ConflictAnswer::Overwrite},
            {"skip", ConflictAnswer::Skip},
            {"rename", ConflictAnswer::Rename},
            {"resume", ConflictAnswer::Resume},
            {"differs", ConflictAnswer::OverwriteIfNewerOrSizeDiffers},
        };
        std::vector<std::string> asked;
        dialogs.chooser = [&](const std::string& text) -> std::optional<Choice> {
            asked.push_back(fileOf(text));
            return Choice{static_cast<std::size_t>(answers.at(asked.back())), false};
        };
        connectTo(s);
        downloadByCommand("/cf/");

        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, std::vector<std::string>({"differs", "over", "rename", "resume", "skip"}));
        const ScriptedDialogs::Box& box = dialogs.boxes.front();
        QCOMPARE(box.title, std::string("File exists"));
        QCOMPARE(box.options, conflictOptions);
        QCOMPARE(box.checkBox, std::string("&Apply to all"));
        const Tree expected = {{"over", pattern(4000, 1)},   {"skip", "mine"},
                               {"rename", "mine too"},       {"rename (1)", pattern(4000, 3)},
                               {"resume", pattern(9000, 4)}, {"differs", pattern(5000, 5)},
                               {"fresh", pattern(100, 6)}};
        QCOMPARE(readTree(local / "cf"), expected);
        QVERIFY2(log().contains(" > Folder transfer: 5 files (") &&
                     log().contains(") moved, 1 skipped, 0 failed."),
                 qPrintable(log()));
        QCOMPARE(dialogs.boxes.back().text, std::string("Data transfer completed."));
    }

    /// "Apply to all" answers the rest unasked; Cancel in the question moves nothing; a new
    /// name for an upload is one the server's folder does not have.
    void applyToAllCancelAndAFreeRemoteName()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        const Tree there = {{"1", "one"}, {"2", "two"}, {"3", "three"}};
        makeServerTree(s, "all", {{"1", "ONE"}, {"2", "TWO"}, {"3", "THREE"}, {"4", "FOUR"}});
        makeLocalTree(local / "all", there);
        connectTo(s);

        dialogs.choices = {Choice{static_cast<std::size_t>(ConflictAnswer::Skip), true}};
        downloadByCommand("/all/");
        QCOMPARE(dialogs.boxes.size(), std::size_t(2)); // one question, then the end
        Tree expected = there;
        expected["4"] = "FOUR";
        QCOMPARE(readTree(local / "all"), expected);

        fs::remove(local / "all" / "4");
        dialogs.clear(); // unanswered: the question is cancelled
        downloadByCommand("/all/");
        QCOMPARE(dialogs.boxes.size(), std::size_t(2));
        QCOMPARE(dialogs.boxes.back().text, std::string("Folder transfer cancelled."));
        QCOMPARE(readTree(local / "all"), there);

        s.makeFolder("ur");
        s.putFile("ur/x.txt", "x");
        s.putFile("ur/x (1).txt", "x1");
        makeLocalTree(local / "ur", {{"x.txt", "new x"}});
        window->RefreshLocalList();
        for (int i = 0; i < window->Dir1->count(); ++i)
            if (window->Dir1->item(i)->text().trimmed() == "ur")
                window->Dir1->setCurrentRow(i);
        window->Dir1->setFocus();
        dialogs.clear();
        dialogs.choices = {Choice{static_cast<std::size_t>(ConflictAnswer::Rename), false}};
        window->zLokUp->trigger();
        QCOMPARE(readTree(s.root() / "ur"),
                 Tree({{"x.txt", "x"}, {"x (1).txt", "x1"}, {"x (2).txt", "new x"}}));
    }

    /// Files the server refuses are named in the log with its reason, and the box counts them.
    void refusedFilesAreNamedAndCounted()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        makeLocalTree(local / "refused", {{"a.txt", "a"}, {"b.txt", "b"}});
        connectTo(s);
        QVERIFY(testing_support::openRemoteFolder(*window, std::string("/") + FtpServer::lockedFolder + "/"));
        window->RefreshLocalList();
        for (int i = 0; i < window->Dir1->count(); ++i)
            if (window->Dir1->item(i)->text().trimmed() == "refused")
                window->Dir1->setCurrentRow(i);
        window->Dir1->setFocus();
        window->zLokUp->trigger();

        QCOMPARE(dialogs.boxes.back().text,
                 std::string("2 files could not be transferred. The log names them."));
        QCOMPARE(dialogs.boxes.back().icon, Dialogs::Icon::Warning);
        QVERIFY2(
            countLogLines(*window, " > Folder transfer: 0 files (0 bytes) moved, 0 skipped, 2 failed.") == 1,
            qPrintable(log()));
        for (const char* name : {"a.txt", "b.txt"})
            QVERIFY2(log().contains(QRegularExpression(QString("\\n   \\S*/refused/%1: \\S").arg(name))),
                     qPrintable(log()));
    }

    /// A subfolder the server will not list, and a file that cannot go where it belongs, did
    /// not arrive: the box is a warning that counts them, and the log names each with its
    /// reason. Our own kept part on the server is left there with a note, as no loss.
    void whatWasLeftOutEndsAtAWarning()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        makeServerTree(s, "part", {{"a.txt", pattern(100, 1)}, {"in-the-way", "x"}});
        s.putFile("part/shut/b.txt", "b");
        s.putFile("part/.quillon-0123456789ab.part", "kept");
        fs::create_directories(local / "part" / "in-the-way");
        connectTo(s);
        downloadByCommand("/part/");

        QCOMPARE(dialogs.boxes.back().text,
                 std::string("1 folder and 1 file could not be transferred. The log names them."));
        QCOMPARE(dialogs.boxes.back().icon, Dialogs::Icon::Warning);
        QVERIFY2(countLogLines(*window,
                               " > Folder transfer: 1 file (100 bytes) moved, 0 skipped, 0 failed, 1 "
                               "folder left out, 1 file left out.") == 1,
                 qPrintable(log()));
        QVERIFY2(log().contains("\n   /part/shut/: 550 "), qPrintable(log()));
        QVERIFY2(log().contains("\n   /part/in-the-way: a local folder of that name is in the way"),
                 qPrintable(log()));
        QVERIFY2(log().contains(
                     " > Skipped /part/.quillon-0123456789ab.part: one of this program's temporary files"),
                 qPrintable(log()));
        QCOMPARE(readFile(local / "part" / "a.txt"), pattern(100, 1));
        QVERIFY(!fs::exists(local / "part" / "shut"));
        QCOMPARE(temporaries(local), 0);
    }

    /// Every control of the progress window is named for a screen reader, the values too.
    void everyControlOfTheProgressWindowIsNamed()
    {
        FolderTransfer job(Login{}, FolderDirection::Upload, "/nowhere", "/", FolderTransfer::Settings{});
        frmFolder progress(window.get(), job, FolderDirection::Upload, window->logPane());
        QCOMPARE(progress.windowTitle(), QString("Upload folder"));
        const QList<QWidget*> controls = progress.findChildren<QWidget*>();
        QVERIFY(controls.size() >= 16);
        for (const QWidget* control : controls)
            QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
    }

    /// Cancel while several connections move files: the job stops, the end is told within a
    /// second, and no half file or temporary file is left.
    void cancelStopsEveryConnectionAtOnce()
    {
        FtpServer& s = *g_servers.at("slow");
        Tree big;
        for (int i = 0; i < 6; ++i)
            big["f" + std::to_string(i)] = pattern(2u << 20, 10 + i);
        makeServerTree(s, "big", big);
        connectTo(s);

        bool pressed = false;
        QElapsedTimer sincePress;
        qint64 untilBox = -1;
        auto* timer = new QTimer(window.get());
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, timer, [&, timer] {
            auto* progress = window->findChild<frmFolder*>();
            // Under way on several connections, with bytes moved.
            if (progress && progress->lbConnections->text().toInt() >= 2 &&
                progress->lbMoved->text().contains(QRegularExpression("[1-9]"))) {
                QTest::mouseClick(progress->Command1, Qt::LeftButton);
                pressed = true;
                sincePress.start();
                timer->deleteLater();
            }
        });
        timer->start();
        dialogs.whileShown = [&] {
            if (pressed && untilBox < 0)
                untilBox = sincePress.elapsed();
        };
        downloadByCommand("/big/");

        QVERIFY2(pressed, qPrintable(log()));
        QCOMPARE(dialogs.boxes.back().text, std::string("Folder transfer cancelled."));
        QVERIFY2(untilBox >= 0 && untilBox < 1000, std::to_string(untilBox).c_str());
        QCOMPARE(temporaries(local), 0);
        // What is there came whole.
        for (const auto& [name, content] : readTree(local / "big"))
            QVERIFY2(content == big.at(name), name.c_str());
        QVERIFY(readTree(local / "big").size() < big.size());
    }
};

int main(int argc, char* argv[])
{
    FolderTest test;
    return testing_support::runWindowTests(
        test, argc, argv, &g_servers,
        {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}, {"slow", FtpServer::Kind::Pyftpdlib}},
        [](const std::string& name, FtpServer& s) {
            if (name == "slow")
                s.setThrottle(1 << 20);
            else
                s.setUnlistableFolder("part/shut");
        });
}

#include "folder_test.moc"
