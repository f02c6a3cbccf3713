// Hostile and broken servers through the real windows, on the offscreen platform. Each case
// must end with a clear message or log line, the program still usable, and nothing written
// where it must not be.

#include "gui/mainwindow/frmmain.h"
#include "gui/sites/frmconnect.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/listrows.h"
#include "session/sessionstate.h"

#include "support/scripted_dialogs.h"
#include "support/scripted_server.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

using testing_support::readFile;
using testing_support::ScriptedDialogs;
using testing_support::ScriptedServer;
namespace fs = std::filesystem;

namespace {

/// A small FTP server over the scripted one: logs anyone in, lists `listing` for every
/// folder, serves `files`, takes uploads, and lets a case take over any command (`fault`
/// returns true when it answered the command itself).
struct FakeFtp
{
    std::string listing;
    // The key is the bare name, without a folder: RETR looks up what follows the last slash.
    std::map<std::string, std::string> files;
    std::string uploaded;
    std::function<bool(ScriptedServer&, const std::string& command)> fault;

    // Answers one command per turn until QUIT, an empty command, or a STOR whose data connection
    // does not come. The limit of 200 commands bounds a client that would go on asking.
    void serve(ScriptedServer& s)
    {
        s.send("220 fake server\r\n");
        for (int n = 0; n < 200; ++n) {
            const std::string command = s.readCommand();
            if (command.empty())
                return;
            // The hook sees a command before the answers below do. By returning false it can also
            // just watch, as the cases that record commands or wait for LIST do.
            if (fault && fault(s, command))
                continue;
            // Without a space, find gives npos and the whole command is the verb; the size check
            // below then leaves the argument empty. "RETR /a.bin" has 11 characters, more than 4 +
            // 1, so its argument is "/a.bin".
            const std::string verb = command.substr(0, command.find(' '));
            const std::string argument =
                command.size() > verb.size() + 1 ? command.substr(verb.size() + 1) : "";
            if (verb == "USER")
                s.send("331 password please\r\n");
            else if (verb == "PASS")
                s.send("230 welcome\r\n");
            else if (verb == "PWD")
                s.send("257 \"/\" is current\r\n");
            else if (verb == "CWD" || verb == "TYPE" || verb == "DELE" || verb == "MKD" || verb == "RMD")
                s.send("250 ok\r\n");
            else if (verb == "EPSV")
                s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) +
                       "|)\r\n");
            else if (verb == "LIST")
                sendData(s, listing);
            else if (verb == "RETR") {
                // Without a slash, npos + 1 wraps to 0 and the whole argument is the name. A
                // backslash does not separate, so "back\slash.txt" is found as one name.
                auto it = files.find(argument.substr(argument.rfind('/') + 1));
                if (it == files.end())
                    s.send("550 No such file\r\n");
                else
                    sendData(s, it->second);
            } else if (verb == "STOR") {
                if (!s.acceptData())
                    return;
                s.send("150 go ahead\r\n");
                uploaded = s.receiveData();
                s.send("226 stored\r\n");
            } else if (verb == "QUIT") {
                s.send("221 bye\r\n");
                return;
            } else {
                // SIZE, RNFR and PASV end here too unless a case answers them, so the size in the
                // listing is the only one this server gives.
                s.send("500 not understood\r\n");
            }
        }
    }

    // Closing the data connection is what marks the end of the bytes in FTP's stream mode, so it
    // comes before the 226. The number of bytes is not compared with the listing, which lets a
    // case send too few or too many and still report success.
    static void sendData(ScriptedServer& s, const std::string& bytes)
    {
        if (!s.acceptData())
            return;
        s.send("150 here it comes\r\n");
        s.sendData(bytes);
        s.closeData();
        s.send("226 done\r\n");
    }
};

// Size and date are text so that a case can list what no number or calendar holds, such as
// 99999999999999999999 or Feb 31.
std::string unixLine(const std::string& name, const std::string& size,
                     const std::string& date = "Mar  1  2021")
{
    return "-rw-r--r--   1 owner group " + size + " " + date + " " + name + "\r\n";
}

} // namespace

// Apart from the profile case, the tests run a scripted server, drive the window through its own
// handlers, and then check the recorded boxes, the log text and the local folder. Qt Test feeds
// the rows of a slot ending in _data to the slot of the same name without that ending.
class FaultsTest : public QObject
{
    Q_OBJECT

  private:
    // Declared before the fixture, which is handed it in init(), and therefore destroyed after it.
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    // A reference to the fixture's pointer, not to the window, so it follows when the fixture
    // holds another window. It has to stay below the fixture it is bound to.
    std::unique_ptr<frmmain>& window = fixture.window;
    fs::path& local = fixture.local;

    // Takes the user's path: fill in the fields, press the button. The cases check the session or
    // the boxes right after this call, so they rely on the click handler to finish the attempt
    // before it returns.
    void connectTo(const ScriptedServer& server)
    {
        window->txtserver->setText("127.0.0.1");
        window->txtuser->setText("user");
        window->txtpass->setText("password");
        window->txtport->setText(QString::number(server.port()));
        window->Command4_Click();
    }

    QString log() const { return window->txtInfo->toPlainText(); }

    // Searches by the name as shown, so a name with control characters must be given in its
    // escaped form. The result tests false when there is no such row.
    testing_support::ListRow row(const QString& name) const
    {
        return testing_support::findRow(window->ListView2, name);
    }

    // Takes shown names, like row(). A missing name fails the test and leaves this helper before
    // the button is pressed, but the caller still runs on, as QVERIFY2 returns only from the
    // function it stands in.
    void download(const QStringList& names)
    {
        // Rows still selected from before would be downloaded as well.
        window->ListView2->clearSelection();
        for (const QString& name : names) {
            const testing_support::ListRow r = row(name);
            QVERIFY2(r, qPrintable(name));
            r.setSelected(true);
            r.makeCurrent();
        }
        window->zRemDown_Click();
    }

    /// The program is still usable: the local pane lists and the About box opens.
    void stillUsable()
    {
        window->zLokRef_Click();
        window->zAbout_Click();
        QVERIFY(window->isVisible());
    }

  private slots:
    // Hostile servers are not a network that drops: each fault shows at its first meeting.
    void initTestCase() { testing_support::setNetworkPreferences("TransferRetries=0\n"); }

    // Qt Test runs this before every test function and every data row, so no row meets the window
    // or the boxes of the one before. Cases that count files in the local folder rely on it being
    // empty at the start.
    void init()
    {
        dialogs.clear();
        QVERIFY(fixture.start(dialogs));
    }

    // Runs after a failed case too, so the next start does not depend on how the last one ended.
    void cleanup() { fixture.stop(); }

    void connectFaults_data()
    {
        QTest::addColumn<QString>("greeting"); // what the server sends first ("" = nothing)
        QTest::addColumn<QString>("reason");   // the plain line after the failure line
        // With nothing sent, the wait ends at the 800 ms default set in main().
        QTest::addRow("greeting never sent") << ""
                                             << "The server did not answer in time";
        // 2 << 20 is 2,097,152 characters with no line end, so the limit on a single line has to
        // stop the reading.
        QTest::addRow("megabyte reply line")
            << QString(2 << 20, 'x') << "A reply line from the server is too long";
        // 200,000 short lines of 7 bytes make 1.4 MB, and the closing "220 " line never comes. No
        // line is long by itself, so here the limit on the whole reply has to act.
        QTest::addRow("endless multi-line")
            << "220-" + QString("go on\r\n").repeated(200000) << "A reply from the server is too long";
        QTest::addRow("not a reply") << "SSH-2.0-OpenSSH_9.2\r\n"
                                     << "The server sent a malformed reply: SSH-2.0-OpenSSH_9.2";
        // Unlike the other rows this is a well-formed reply, and its own text becomes the reason.
        QTest::addRow("refused") << "421 Too many users\r\n"
                                 << "421 Too many users";
    }

    void connectFaults()
    {
        QFETCH(QString, greeting);
        QFETCH(QString, reason);
        const std::string first = greeting.toStdString();
        ScriptedServer server([first](ScriptedServer& s) {
            if (!first.empty())
                s.send(first);
            // The connection is held open, so the client has to give up by its own limits and not
            // because the socket closed.
            s.waitForClose();
        });
        QElapsedTimer clock;
        clock.start();
        connectTo(server);
        // Several times the 800 ms deadline, so a slow machine passes and a hang does not.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Connection to server failed"));
        // The reason has to follow the failure line directly; found elsewhere in the log it would
        // not count.
        QVERIFY2(log().contains(" > Connection to server failed.\n" + reason + "\n"), qPrintable(log()));
        QVERIFY(!SessionState.connected());
        stillUsable();
    }

    // The message depends on how far the transfer got: the three faults that strike before a 150
    // reply cannot open the file, and the one after it is an error while receiving.
    void downloadFaults_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("faultKind");
        QTest::addColumn<QString>("message");
        QTest::addRow("stall after EPSV") << "a.bin" << 0 << "Can't open file path!";
        QTest::addRow("stall mid-file") << "a.bin" << 1 << "Error while receiving data!";
        QTest::addRow("malformed 227") << "a.bin" << 2 << "Can't open file path!";
        QTest::addRow("421 mid-session") << "a.bin" << 3 << "Can't open file path!";
    }

    void downloadFaults()
    {
        QFETCH(QString, name);
        QFETCH(int, faultKind);
        QFETCH(QString, message);
        // A file of the same name is already there, and the failed download must leave its content
        // alone.
        std::ofstream(local / "a.bin") << "the good copy";
        FakeFtp fake;
        fake.listing = unixLine("a.bin", "5000");
        fake.files["a.bin"] = std::string(5000, 'n');
        // Connecting lists the root folder, which needs an EPSV of its own. The faults wait until
        // LIST has been seen, so that first EPSV gets its normal answer and only the one for the
        // download is hit.
        bool listed = false;
        fake.fault = [&](ScriptedServer& s, const std::string& command) {
            if (command == "LIST") {
                listed = true;
                return false;
            }
            if (!listed)
                return false;
            switch (faultKind) {
            case 0: // the data port is offered but nothing answers RETR
                if (command.rfind("RETR", 0) == 0) {
                    // Longer than the 800 ms deadline, so the client gives up first. Returning
                    // true then keeps serve() from answering the RETR after all.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    return true;
                }
                return false;
            case 1: // a part of the file, then silence
                if (command.rfind("RETR", 0) == 0 && s.acceptData()) {
                    s.send("150 here it comes\r\n");
                    // 3000 of the 5000 listed bytes. The data connection is not closed, so the
                    // client meets silence and not an early end of the file.
                    s.sendData(std::string(3000, 'n'));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    return true;
                }
                return false;
            case 2: // EPSV refused, then a 227 that does not parse
                // Refusing EPSV makes the client fall back to PASV, whose reply should carry six
                // numbers, four for the address and two for the port. Three are sent.
                if (command == "EPSV") {
                    s.send("500 no EPSV\r\n");
                    return true;
                }
                if (command == "PASV") {
                    s.send("227 Entering Passive Mode (1,2,3)\r\n");
                    return true;
                }
                return false;
            default: // the server goes away
                if (command == "EPSV") {
                    s.send("421 Service not available, closing control connection\r\n");
                    return true;
                }
                return false;
            }
        };
        ScriptedServer server([&fake](ScriptedServer& s) { fake.serve(s); });
        connectTo(server);
        QVERIFY(SessionState.connected());
        // Drops what connecting may have recorded, so that the first box below belongs to the
        // download.
        dialogs.clear();
        QElapsedTimer clock;
        clock.start();
        download({name});
        QVERIFY(clock.elapsed() < 6000);
        QCOMPARE(QString::fromStdString(dialogs.boxes.at(0).text), message);
        QCOMPARE(readFile(local / "a.bin"), std::string("the good copy"));
        // No file whose name begins with .quillon- may be left beside the good copy by a failed
        // download.
        for (auto& e : fs::directory_iterator(local))
            QVERIFY2(e.path().filename().string().rfind(".quillon-", 0) != 0, e.path().c_str());
        if (faultKind == 3) {
            // The session is gone: the next command says so at once.
            dialogs.clear();
            clock.restart();
            // The refresh works on the current folder, so the root is chosen first.
            window->TView1->setCurrentIndex(window->folders().index(0, 0));
            window->zRemRef_Click();
            QVERIFY(clock.elapsed() < 1000);
            QVERIFY2(log().contains("The connection to the server is gone"), qPrintable(log()));
        }
        stillUsable();
    }

    // Both rows end with a 226, so the server's word alone must not make a download count as
    // complete: 50,000 bytes are half of the listed 100,000, and 4 << 20 is 4,194,304.
    void downloadNotOfTheListedSize_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("reason");
        QTest::addRow("half, then 226")
            << 50000 << "The data ended after 50000 of the 100000 bytes of the file";
        QTest::addRow("far more, then 226")
            << (4 << 20) << "The server sent more than the 100000 bytes of the file";
    }

    void downloadNotOfTheListedSize()
    {
        QFETCH(int, sent);
        QFETCH(QString, reason);
        std::ofstream(local / "a.bin") << "the good copy";
        FakeFtp fake;
        fake.listing = unixLine("a.bin", "100000");
        fake.files["a.bin"] = std::string(static_cast<std::size_t>(sent), 'n');
        // The script holds only a reference to the fake server's data, so `fake` is declared first
        // and destroyed last.
        ScriptedServer server([&fake](ScriptedServer& s) { fake.serve(s); });
        connectTo(server);
        QVERIFY(SessionState.connected());
        dialogs.clear();
        download({"a.bin"});
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Error while receiving data!"));
        QCOMPARE(readFile(local / "a.bin"), std::string("the good copy"));
        // The box has only the general message; the byte counts are in the log.
        QVERIFY2(log().contains(reason), qPrintable(log()));
        QVERIFY(log().contains(" > Incomplete!"));
        QVERIFY(!log().contains(" > OK"));
        stillUsable();
    }

    void droppedMidUpload()
    {
        std::ofstream(local / "up.bin") << std::string(200000, 'u');
        // The file was made after the window started, so the local pane has to list again before
        // its row can be found.
        window->zLokRef_Click();
        FakeFtp fake;
        fake.fault = [](ScriptedServer& s, const std::string& command) {
            // The data connection is accepted only for STOR, as the test on the verb comes first
            // and cuts the condition short.
            if (command.rfind("STOR", 0) != 0 || !s.acceptData())
                return false;
            s.send("150 go ahead\r\n");
            // Closed without reading a byte, and the 426 follows in place of the 226 that would
            // confirm the upload.
            s.closeData();
            s.send("426 Connection closed; transfer aborted\r\n");
            return true;
        };
        ScriptedServer server([&fake](ScriptedServer& s) { fake.serve(s); });
        connectTo(server);
        QVERIFY(SessionState.connected());
        dialogs.clear();
        const testing_support::ListRow r = testing_support::findRow(window->ListView1, "up.bin");
        QVERIFY(r);
        r.setSelected(true);
        r.makeCurrent();
        window->zLokUp_Click();
        QCOMPARE(dialogs.boxes.at(0).text, std::string("OK"));
        QVERIFY(log().contains(" > Incomplete!"));
        QVERIFY(!log().contains(" > OK\n"));
        QCOMPARE(readFile(local / "up.bin").size(), size_t(200000)); // the source is untouched
        stillUsable();
    }

    void hostileListing()
    {
        FakeFtp fake;
        // The byte e9 is an accented letter in Latin-1 but not valid UTF-8 here, so the name
        // cannot pass through decoded text and come back unchanged.
        const std::string latin1 = "caf\xe9.txt";
        // The explicit length of 5 keeps the zero byte inside the name; a plain literal would end
        // at "nul".
        fake.listing =
            unixLine("../escape.txt", "10") + unixLine("a/b", "10") + unixLine("back\\slash.txt", "7") +
            "-rw-r--r-- 1 u g 10 Mar  1  2021 cr\rname\r\n" + unixLine(std::string("nul\0x", 5), "10") +
            unixLine("big.iso", "5000000000") + unixLine("huge.bin", "99999999999999999999") +
            unixLine("future.txt", "1", "Dec 20 08:00") + unixLine("bad-date.txt", "1", "Feb 31  2021") +
            unixLine(latin1, "13") + unixLine("grown.txt", "4") + "garbage line\r\n";
        fake.files["back\\slash.txt"] = "content";
        // 13 bytes, as listed, just as "content" has its 7. A different length would be refused
        // like grown.txt.
        fake.files[latin1] = "non-utf8 name";
        fake.files["grown.txt"] = std::string(9000, 'g'); // more than listed, and no SIZE to say why
        ScriptedServer server([&fake](ScriptedServer& s) { fake.serve(s); });
        connectTo(server);
        QVERIFY(SessionState.connected());

        QStringList shown;
        for (int i = 0; i < window->ListView2->rows().rowCount(); ++i)
            shown << window->ListView2->rows().text(i, 0);
        // A name with a slash would lead into another folder and is left out, while a backslash is
        // an ordinary character in a file name on this platform.
        QVERIFY(!shown.contains("../escape.txt") && !shown.contains("a/b"));
        QVERIFY(shown.contains("back\\slash.txt"));
        // 5,000,000,000 / 1024 is 4,882,812.5; the size does not fit in 32 bits. Column 3 holds
        // the exact byte count.
        QCOMPARE(row("big.iso").text(1), QString("4 882 812.5Kb")); // 5 GB, not wrapped
        QCOMPARE(row("big.iso").text(3), QString("5000000000"));
        QCOMPARE(row("huge.bin").text(1), QString()); // beyond 2^63: unknown, not a wrong number
        // February has no 31st, so the date stays empty but the row is kept.
        QCOMPARE(row("bad-date.txt").text(2), QString());
        // The listing gives a time and no year, so the date shown depends on the day of the run,
        // and the test asks only that there is one.
        QVERIFY(!row("future.txt").text(2).isEmpty());
        // Found by the raw bytes kept with the row, because the shown text cannot be compared with
        // a name that is not UTF-8.
        testing_support::ListRow latin;
        for (int i = 0; i < window->ListView2->rows().rowCount(); ++i)
            if (testing_support::rowAt(window->ListView2, i).data(RawNameRole).toByteArray().toStdString() ==
                latin1)
                latin = testing_support::rowAt(window->ListView2, i);
        QVERIFY(latin);

        dialogs.clear();
        window->ListView2->clearSelection();
        for (const testing_support::ListRow& r : {latin, row("back\\slash.txt"), row("grown.txt")})
            r.setSelected(true);
        latin.makeCurrent();
        window->zRemDown_Click();
        QCOMPARE(readFile(local / "back\\slash.txt"), std::string("content"));
        QVERIFY(!fs::exists(local / "grown.txt"));                        // not the file that was listed
        QCOMPARE(readFile(local / latin1), std::string("non-utf8 name")); // the raw name, unchanged
        // The refused grown.txt does not stop the rest: the last box is still that of a finished
        // transfer.
        QCOMPARE(dialogs.boxes.back().text, std::string("Data transfer completed."));
        // The two good files and nothing else, so grown.txt left no partial file under another
        // name either.
        QCOMPARE(std::distance(fs::directory_iterator(local), fs::directory_iterator{}), 2);
    }

    void hostileNamesAreShownEscapedAndUsedRaw()
    {
        FakeFtp fake;
        // The first name holds an escape sequence that would turn a terminal's text red. The
        // second holds U+202E, which reverses the text after it, so "txt.exe" would be read as
        // "exe.txt".
        const std::string esc = "esc\x1b[31mred.txt", bidi = "bidi-\xe2\x80\xaetxt.exe";
        fake.listing = unixLine(esc, "3") + unixLine(bidi, "4");
        std::vector<std::string> commands;
        // Only records; returning false leaves the answer to serve().
        fake.fault = [&commands](ScriptedServer&, const std::string& command) {
            commands.push_back(command);
            return false;
        };
        ScriptedServer server([&fake](ScriptedServer& s) { fake.serve(s); });
        connectTo(server);
        QVERIFY(SessionState.connected());
        QVERIFY(row("esc\\x1b[31mred.txt"));
        QVERIFY(row("bidi-<U+202E>txt.exe"));

        // Never requested, never written: the box and the log name it escaped.
        dialogs.clear();
        // The shown name is passed, where \x1b is four plain characters and not the escape byte.
        download({"esc\\x1b[31mred.txt"});
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Unsafe file name: \"esc\\x1b[31mred.txt\""));
        QVERIFY(log().contains(" > Unsafe file name: \"esc\\x1b[31mred.txt\""));
        QVERIFY(std::none_of(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.rfind("RETR", 0) == 0; }));
        QCOMPARE(std::distance(fs::directory_iterator(local), fs::directory_iterator{}), 0);

        // Deleted and renamed by the raw bytes kept beside the rows.
        dialogs.clear();
        // Answers the question that comes before deleting.
        dialogs.answers = {Dialogs::Answer::Yes};
        window->ListView2->clearSelection();
        row("esc\\x1b[31mred.txt").setSelected(true);
        window->zRemDS_Click();
        // The command carries the real escape byte, while the log line checked below has the
        // escaped form.
        QVERIFY(std::count(commands.begin(), commands.end(), "DELE /" + esc) == 1);
        QVERIFY(log().contains(" > Deleting: \"/esc\\x1b[31mred.txt\""));
        // Called directly, as when editing a row's name ends. The fake server answers RNFR with
        // 500, so only the command sent is checked, not a finished rename.
        window->ListView2_AfterLabelEdit(row("bidi-<U+202E>txt.exe").modelIndex(), "plain.exe");
        QVERIFY(std::count(commands.begin(), commands.end(), "RNFR /" + bidi) == 1);
        // Neither the reversing character nor a bare escape byte may reach the log by any of the
        // three actions.
        QVERIFY(!log().contains(QString::fromStdString(bidi)) && !log().contains("\x1b"));
    }

    void hugeListingStaysUsable()
    {
        FakeFtp fake;
        std::string listing;
        listing.reserve(200000 * 60);
        // The longest lines have 62 bytes, so the listing comes to a little over 12 MB.
        for (int i = 0; i < 200000; ++i)
            listing += unixLine("file-" + std::to_string(i) + ".txt", "1234");
        fake.listing = std::move(listing);
        ScriptedServer server([&fake](ScriptedServer& s) { fake.serve(s); });
        QElapsedTimer clock;
        clock.start();
        connectTo(server);
        // The exact count shows that no line was dropped and no limit cut the listing short. The
        // time is only reported, not checked.
        QCOMPARE(window->ListView2->rows().rowCount(), 200000);
        qInfo("200,000 rows listed in %lld ms", static_cast<long long>(clock.elapsed()));
        stillUsable();
    }

    void profileFolderThatCannotBeWritten()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // A plain file in the folder's place makes the save fail even for root, whom permission
        // bits would not stop.
        std::ofstream(config.filePath("quillon").toStdString()) << "a file where the folder should be";
        window->zConnect_Click();
        FrmConnect& site = window->siteManager();
        site.txtSiteName->setText("home");
        site.txtServer->setText("ftp.example.org");
        dialogs.clear();
        site.Command1_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        // Only the beginning is compared; the reason after the colon is left open.
        QVERIFY2(dialogs.boxes[0].text.rfind("Profile could not be saved: ", 0) == 0,
                 dialogs.boxes[0].text.c_str());
        qunsetenv("XDG_CONFIG_HOME");
    }
};

// The timeout is set before any window connects, and the cases depend on its value: the 1500 ms
// stalls must stay longer than these 800 ms, and the time limits they check must stay well above
// them.
int main(int argc, char* argv[])
{
    // Stalls end at a deadline short enough for a test.
    InternetSetDefaultTimeout(std::chrono::milliseconds(800));
    FaultsTest test;
    return testing_support::runWindowTests(test, argc, argv);
}

#include "faults_test.moc"
