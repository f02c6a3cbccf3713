// Downloads and uploads through the real windows on the offscreen platform, against the suite's
// servers, and the faults that a scripted server produces on demand.

#include "gui/mainwindow/frmmain.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/filelist.h"
#include "session/sessionstate.h"

#include "support/fault_proxy.h"
#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_server.h"
#include "support/server_tls.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

using testing_support::countLogLines;
using testing_support::FtpServer;
using testing_support::pattern;
using testing_support::readFile;
using testing_support::ScriptedDialogs;
using testing_support::ScriptedServer;
using testing_support::selectRows;
using testing_support::writeFile;
using Icon = Dialogs::Icon;
using Tail = testing_support::FaultProxy::Tail;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

/// Leftover temporary files of ours in a folder.
int temporaries(const fs::path& dir)
{
    int n = 0;
    for (auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().rfind(".quillon-", 0) == 0 ? 1 : 0;
    return n;
}

/// The bytes in our temporary files in a folder: what a download has received so far.
uintmax_t temporaryBytes(const fs::path& dir)
{
    uintmax_t n = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(".quillon-", 0) == 0 && e.is_regular_file(ec))
            n += e.file_size(ec);
    return n;
}

} // namespace

class TransferTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;
    fs::path& local = fixture.local;

    void connectTo(const FtpServer& s, uint16_t port = 0)
    {
        testing_support::quickConnect(*window, s, port);
        QVERIFY(SessionState.connected());
    }

    /// Opens a remote folder through its tree node.
    void openRemote(const std::string& key)
    {
        QVERIFY2(testing_support::openRemoteFolder(*window, key), key.c_str());
    }

    /// Connects the session to a scripted server and puts rows into the remote list by hand.
    void connectScripted(uint16_t port, const std::vector<std::pair<std::string, uint64_t>>& rows)
    {
        QVERIFY(testing_support::openScriptedSession(*window, port, rows));
    }

    /// Presses Cancel as soon as a remote file is open, from inside the running engine.
    /// A click on Cancel once a file is open and, for a download, its first kilobyte is in.
    void cancelOnceAFileIsOpen(bool download = false)
    {
        auto* timer = new QTimer(window.get());
        timer->setInterval(0);
        connect(timer, &QTimer::timeout, timer, [this, timer, download] {
            frmProg& progress = window->progressWindow();
            if (progress.hFile != 0 && (!download || temporaryBytes(local) >= 1024)) {
                QTest::mouseClick(progress.Command1, Qt::LeftButton);
                timer->deleteLater();
            }
        });
        timer->start();
    }

  private slots:
    /// A data connection reset in the middle of a file: the file is taken up again where it
    /// broke, and arrives whole, however the break comes.
    void brokenDownloadsResume_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<int>("resets");
        QTest::addColumn<int>("restarts");      ///< REST commands with an offset
        QTest::addColumn<bool>("fromTheStart"); ///< some try started again from the first byte
        QTest::newRow("reset-twice") << "pyftpdlib" << 2 << 2 << false;
        QTest::newRow("vsftpd-reset-once") << "vsftpd" << 1 << 1 << false;
        QTest::newRow("server-without-rest") << "pyftpdlib-no-rest" << 1 << 0 << true;
        // Taken at its word, it would append the file's start to the part received.
        QTest::newRow("server-ignoring-rest") << "pyftpdlib-ignores-rest" << 1 << 1 << true;
    }

    void brokenDownloadsResume()
    {
        QFETCH(QString, serverName);
        QFETCH(int, resets);
        QFETCH(int, restarts);
        QFETCH(bool, fromTheStart);
        FtpServer& s = *g_servers.at(serverName.toStdString());
        const std::string folder = "resume-" + serverName.toStdString();
        const std::size_t size = 6u << 20;
        s.makeFolder(folder);
        s.putFile(folder + "/big", pattern(size, 7));
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=0\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/" + folder + "/");
        proxy.resetData(testing_support::FaultProxy::Direction::Download, 1500000, resets);
        selectRows(window->ListView2, {"big"});
        window->zRemDown->trigger();

        const QString log = window->txtInfo->toPlainText();
        QVERIFY2(readFile(local / "big") == pattern(size, 7), qPrintable(log));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 0);
        QCOMPARE(temporaries(local), 0);
        QCOMPARE(dialogs.boxes.back().text, std::string("Data transfer completed."));
        int rests = 0;
        for (const std::string& command : proxy.commands())
            rests += command.rfind("REST ", 0) == 0 && command != "REST 0" ? 1 : 0;
        QCOMPARE(rests, restarts);
        QCOMPARE(log.contains(" > Starting again from the first byte"), fromTheStart);
        QVERIFY2(log.contains("), trying again in 0 s (1 of 5)"), qPrintable(log));
        // What was received before a break is not fetched again where the server can restart.
        const uint64_t most = (fromTheStart ? 2 * size : size) + 2 * frmProg::BlockSize;
        QVERIFY2(proxy.counters().downloaded <= most, std::to_string(proxy.counters().downloaded).c_str());
    }

    /// The control connection reset in the middle of a file: the session is made again and the
    /// file goes on from where it broke.
    void aControlResetMidFileReconnectsAndResumes()
    {
        FtpServer& s = *g_servers.at("pyftpdlib-slow");
        s.makeFolder("control-reset");
        const std::size_t size = 6u << 20;
        s.putFile("control-reset/f", pattern(size, 4));
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=0\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/control-reset/");
        // Once a good part of the file has come, the control connection goes.
        auto* timer = new QTimer(window.get());
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, timer, [&, timer] {
            if (proxy.counters().downloaded > 2u << 20) {
                proxy.resetControlNow();
                timer->deleteLater();
            }
        });
        timer->start();
        selectRows(window->ListView2, {"f"});
        window->zRemDown->trigger();

        const QString log = window->txtInfo->toPlainText();
        QVERIFY2(readFile(local / "f") == pattern(size, 4), qPrintable(log));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
        QCOMPARE(proxy.counters().controlConnections, 2);
        QVERIFY2(log.contains(" > Reconnected.") && log.contains(" > Resuming at byte "), qPrintable(log));
    }

    /// An upload whose data connection is reset midway sends the server only what it lacks,
    /// and the file arrives whole.
    void brokenUploadsResume_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<int>("resets");
        QTest::addColumn<bool>("appends"); ///< the rest went with APPE, not the whole file again
        QTest::addColumn<int>("mebibytes");
        QTest::addColumn<Tail>("tail");
        QTest::newRow("reset-twice") << "pyftpdlib" << 2 << true << 32 << Tail::Held;
        QTest::newRow("vsftpd-reset-once") << "vsftpd" << 1 << true << 32 << Tail::Held;
        QTest::newRow("server-without-rest") << "pyftpdlib-no-rest" << 1 << false << 32 << Tail::Held;
        QTest::newRow("proftpd-with-digests") << "proftpd" << 1 << true << 32 << Tail::Held;
        // The kernel has taken the whole file before the reset: it breaks the wait for the
        // server's verdict, not a write.
        QTest::newRow("reset-after-the-last-write") << "pyftpdlib" << 1 << true << 2 << Tail::Held;
        // Every byte was acknowledged, and the reset came after the end of the stream: the
        // server (pyftpdlib) takes it for the end of the file and answers 226 for a short file.
        QTest::newRow("reset-after-everything-was-taken") << "pyftpdlib" << 1 << true << 2 << Tail::Swallowed;
        QTest::newRow("vsftpd-reset-after-everything-was-taken")
            << "vsftpd" << 1 << true << 2 << Tail::Swallowed;
    }

    void brokenUploadsResume()
    {
        QFETCH(QString, serverName);
        QFETCH(int, resets);
        QFETCH(bool, appends);
        QFETCH(int, mebibytes);
        QFETCH(Tail, tail);
        FtpServer& s = *g_servers.at(serverName.toStdString());
        const std::string folder = "upresume-" + serverName.toStdString() + "-" + std::to_string(mebibytes);
        const std::size_t size = static_cast<std::size_t>(mebibytes) << 20;
        s.makeFolder(folder);
        writeFile(local / "up.bin", pattern(size, 9));
        window->zLokRef->trigger();
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=0\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/" + folder + "/");
        proxy.resetData(testing_support::FaultProxy::Direction::Upload, 1500000, resets, tail);
        selectRows(window->ListView1, {"up.bin"});
        window->zLokUp->trigger();

        const QString log = window->txtInfo->toPlainText();
        QVERIFY2(s.readFile(folder + "/up.bin") == pattern(size, 9), qPrintable(log));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 0);
        int appes = 0;
        for (const std::string& command : proxy.commands())
            appes += command.rfind("APPE ", 0) == 0 ? 1 : 0;
        QCOMPARE(appes, appends ? resets : 0);
        QCOMPARE(log.contains(" > Starting again from the first byte"), !appends);
        // Where the server computes digests, its part was compared before the rest went.
        QCOMPARE(log.count(" > The server's part of the file matches it (SHA-256)"),
                 serverName == "proftpd" ? resets : 0);
        const uint64_t most = (appends ? size : (resets + 1) * size) + 2 * frmProg::BlockSize;
        QVERIFY2(proxy.counters().uploaded <= most, std::to_string(proxy.counters().uploaded).c_str());
    }

    /// A server whose part of a broken upload is not the start of the file (changed while the
    /// upload waited to go on) gets the whole file again, never the rest added to the wrong start.
    void aServerPartThatDiffersIsReplaced()
    {
        FtpServer& s = *g_servers.at("proftpd");
        s.makeFolder("updiffers");
        const std::size_t size = 8u << 20;
        writeFile(local / "up.bin", pattern(size, 6));
        window->zLokRef->trigger();
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=1\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/updiffers/");
        proxy.resetData(testing_support::FaultProxy::Direction::Upload, 1500000, 1);
        // During the wait before the next try, a byte of what the server holds changes.
        bool changed = false;
        auto* timer = new QTimer(window.get());
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, timer, [&, timer] {
            if (proxy.counters().resets == 0)
                return;
            timer->deleteLater();
            std::string part = s.readFile("updiffers/up.bin");
            if (part.size() < 100)
                return;
            part[99] = static_cast<char>(part[99] ^ 0x55);
            s.putFile("updiffers/up.bin", part);
            changed = true;
        });
        timer->start();
        selectRows(window->ListView1, {"up.bin"});
        window->zLokUp->trigger();

        const QString log = window->txtInfo->toPlainText();
        QVERIFY(changed);
        QVERIFY2(s.readFile("updiffers/up.bin") == pattern(size, 6), qPrintable(log));
        QVERIFY2(log.contains(" > The server's part of the file differs from it (SHA-256)"), qPrintable(log));
        QVERIFY(log.contains(" > Starting again from the first byte"));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
    }

    /// A download that failed for good keeps what came; the next download of the file goes on
    /// from there, unless the file changed meanwhile.
    void aFailedDownloadIsTakenUpByTheNextOne_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged") << false;
        QTest::newRow("changed") << true;
    }

    void aFailedDownloadIsTakenUpByTheNextOne()
    {
        QFETCH(bool, changed);
        FtpServer& s = *g_servers.at("pyftpdlib");
        const std::string folder = changed ? "kept-changed" : "kept";
        const std::size_t size = 4u << 20;
        s.makeFolder(folder);
        s.putFile(folder + "/f", pattern(size, 5));
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/" + folder + "/");
        proxy.resetData(testing_support::FaultProxy::Direction::Download, 1500000, 1);
        selectRows(window->ListView2, {"f"});
        window->zRemDown->trigger(); // retries are off here: it fails for good
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 1);
        QVERIFY(!fs::exists(local / "f"));
        QCOMPARE(temporaries(local), 2); // the part and its record
        QVERIFY(window->txtInfo->toPlainText().contains(" bytes received are kept"));

        // The file's time moves on with the new content, as a real change would.
        const std::string content = changed ? pattern(size + 10, 6) : pattern(size, 5);
        if (changed) {
            s.putFile(folder + "/f", content);
            const fs::path onServer = s.root() / folder / "f";
            fs::last_write_time(onServer, fs::last_write_time(onServer) + std::chrono::hours(1));
        }
        const std::size_t commandsBefore = proxy.commands().size();
        dialogs.clear();
        selectRows(window->ListView2, {"f"});
        window->zRemDown->trigger();
        QVERIFY(readFile(local / "f") == content);
        QCOMPARE(temporaries(local), 0);
        bool restarted = false;
        const auto commands = proxy.commands();
        for (std::size_t i = commandsBefore; i < commands.size(); ++i)
            restarted = restarted || (commands[i].rfind("REST ", 0) == 0 && commands[i] != "REST 0");
        QCOMPARE(restarted, !changed);
        QCOMPARE(window->txtInfo->toPlainText().contains("where an earlier download broke"), !changed);
    }

    /// A file that changed on the server between two tries is received again from its start.
    void aChangedFileIsFetchedAgainWhole()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("changed");
        s.putFile("changed/f", pattern(4u << 20, 1));
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=1\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/changed/");
        proxy.resetData(testing_support::FaultProxy::Direction::Download, 1000000, 1);
        // The new version lands during the wait before the second try.
        auto* timer = new QTimer(window.get());
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, timer, [&, timer] {
            if (window->txtInfo->toPlainText().contains("trying again")) {
                s.putFile("changed/f", pattern(3u << 20, 2));
                timer->deleteLater();
            }
        });
        timer->start();
        selectRows(window->ListView2, {"f"});
        window->zRemDown->trigger();

        QVERIFY(readFile(local / "f") == pattern(3u << 20, 2));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
        QVERIFY(window->txtInfo->toPlainText().contains(" > Starting again from the first byte"));
    }

    /// Data that ends short or runs long is never taken for the file: tried again, the file
    /// arrives whole; broken for good, what came is kept for a later run only when it is no
    /// longer than the file.
    void aBrokenDownloadIsNeverTakenForTheFile_data()
    {
        QTest::addColumn<int>("sent"); ///< bytes the first RETR sends, then 226
        QTest::addColumn<int>("retries");
        QTest::addColumn<QString>("line"); ///< a line the log holds
        QTest::addColumn<bool>("kept");    ///< the part and its record stay for a later run
        QTest::newRow("short-226-then-the-rest") << 40000 << 1 << " > Resuming at byte 40000" << false;
        QTest::newRow("ran-long-then-the-file")
            << 150000 << 1 << " > Starting again from the first byte" << false;
        QTest::newRow("short-226-for-good")
            << 40000 << 0 << "The data ended after 40000 of the 100000 bytes of the file" << true;
        QTest::newRow("ran-long-for-good")
            << 150000 << 0 << "The server sent more than the 100000 bytes of the file" << false;
    }

    void aBrokenDownloadIsNeverTakenForTheFile()
    {
        QFETCH(int, sent);
        QFETCH(int, retries);
        QFETCH(QString, line);
        QFETCH(bool, kept);
        const std::string file = pattern(100000, 8);
        const std::string first = (file + file).substr(0, static_cast<std::size_t>(sent));
        ScriptedServer server(testing_support::serveOne(
            "211-Features:\r\n REST STREAM\r\n SIZE\r\n MDTM\r\n211 End\r\n",
            [](int) { return std::string("100000"); }, [](int) { return std::string("20261201000000"); },
            [&](int n, uint64_t rest) { return testing_support::Retr{n == 0 ? first : file.substr(rest)}; }));
        testing_support::setNetworkPreferences("TransferRetries=" + std::to_string(retries) +
                                               "\nRetryFirstWaitSeconds=0\n");
        writeFile(local / "f", "the old file");
        connectScripted(server.port(), {{"f", 100000}});
        selectRows(window->ListView2, {"f"});
        window->zRemDown_Click();

        const QString log = window->txtInfo->toPlainText();
        QVERIFY2(log.contains(line), qPrintable(log));
        const bool whole = retries > 0;
        QVERIFY(readFile(local / "f") == (whole ? file : std::string("the old file")));
        QCOMPARE(countLogLines(*window, " > OK"), whole ? 1 : 0);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), whole ? 0 : 1);
        QCOMPARE(temporaries(local), kept ? 2 : 0);
        QCOMPARE(log.contains(" bytes received are kept"), kept);
    }

    /// Where the server tells no time of a file, a kept part is gone on from all the same, and
    /// the log says that the file could not be checked.
    void aKeptPartOfAFileWithoutATimeGoesOnUnchecked()
    {
        const std::string file = pattern(100000, 9);
        ScriptedServer server(testing_support::serveOne(
            "211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End\r\n",
            [](int) { return std::string("100000"); }, [](int) { return std::string("20261201000000"); },
            [&](int n, uint64_t rest) {
                return testing_support::Retr{n == 0 ? file.substr(0, 40000) : file.substr(rest)};
            }));
        connectScripted(server.port(), {{"f", 100000}});
        selectRows(window->ListView2, {"f"});
        window->zRemDown_Click(); // retries are off here: it fails for good
        QCOMPARE(temporaries(local), 2);

        selectRows(window->ListView2, {"f"});
        window->zRemDown_Click();
        const QString log = window->txtInfo->toPlainText();
        QVERIFY2(readFile(local / "f") == file, qPrintable(log));
        QVERIFY(
            log.contains(" > Resuming at byte 40000, where an earlier download broke\n > The server tells no "
                         "time of the file: that it is unchanged could not be checked\n"));
        QCOMPARE(temporaries(local), 0);
    }

    /// A server that will not add to a file gets a broken upload whole again.
    void anUploadTheServerCannotAddToIsSentWhole()
    {
        FtpServer& s = *g_servers.at("pyftpdlib-no-appe");
        s.makeFolder("noappe");
        const std::size_t size = 8u << 20;
        writeFile(local / "up.bin", pattern(size, 12));
        window->zLokRef->trigger();
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=0\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/noappe/");
        proxy.resetData(testing_support::FaultProxy::Direction::Upload, 1500000, 1);
        selectRows(window->ListView1, {"up.bin"});
        window->zLokUp->trigger();

        const QString log = window->txtInfo->toPlainText();
        QVERIFY2(s.readFile("noappe/up.bin") == pattern(size, 12), qPrintable(log));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
        QVERIFY2(log.contains(" > Starting again from the first byte"), qPrintable(log));
        QVERIFY(!log.contains(" > Resuming at byte"));
        int stors = 0;
        for (const std::string& command : proxy.commands())
            stors += command.rfind("STOR ", 0) == 0 ? 1 : 0;
        QCOMPARE(stors, 2);
    }

    /// Cancel during the wait before another try ends the run at once and keeps nothing.
    void cancelDuringTheWaitBeforeARetry()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("backoff");
        s.putFile("backoff/f", pattern(3u << 20, 3));
        writeFile(local / "f", "the old file");
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=30\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/backoff/");
        proxy.resetData(testing_support::FaultProxy::Direction::Download, 1000000, 1);
        QElapsedTimer pressed;
        auto* timer = new QTimer(window.get());
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, timer, [&, timer] {
            if (window->txtInfo->toPlainText().contains("trying again in 30 s")) {
                pressed.start();
                QTest::mouseClick(window->progressWindow().Command1, Qt::LeftButton);
                timer->deleteLater();
            }
        });
        timer->start();
        selectRows(window->ListView2, {"f"});
        window->zRemDown->trigger();

        QVERIFY(pressed.isValid());
        QVERIFY2(pressed.elapsed() < 1000, std::to_string(pressed.elapsed()).c_str());
        QCOMPARE(readFile(local / "f"), std::string("the old file"));
        QCOMPARE(temporaries(local), 0);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 1);
        QCOMPARE(dialogs.boxes.front().text, std::string("Opertion Canceled."));
    }

    /// A file that keeps breaking before a byte has come is given up once its retry budget is
    /// spent, with the box of any broken download, not after every retry.
    void aFileIsGivenUpAtItsRetryBudget()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("budget");
        s.putFile("budget/f", pattern(100000, 5));
        // The second wait (2 s) would end past the budget.
        testing_support::setNetworkPreferences("RetryFirstWaitSeconds=1\nRetryBudgetSeconds=2\n");
        testing_support::FaultProxy proxy(s.host(), s.port());
        connectTo(s, proxy.port());
        openRemote("/budget/");
        proxy.resetData(testing_support::FaultProxy::Direction::Download, 0, 10);
        selectRows(window->ListView2, {"f"});
        window->zRemDown->trigger();

        const QString log = window->txtInfo->toPlainText();
        QVERIFY2(log.contains("trying again in 1 s (1 of 5)") && !log.contains("(2 of 5)"), qPrintable(log));
        QCOMPARE(countLogLines(*window, " > Error while receiving data! File not saved!"), 1);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 1);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Error while receiving data!"));
        QVERIFY(!fs::exists(local / "f"));
    }

    void init()
    {
        // Faults show at their first meeting here; the retry tests ask for retries themselves.
        testing_support::setNetworkPreferences("TransferRetries=0\n");
        dialogs.clear();
        QVERIFY(fixture.start(dialogs));
    }

    void cleanup() { fixture.stop(); }

    void downloadAtBlockEdges_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::newRow("pyftpdlib") << "pyftpdlib";
        QTest::newRow("vsftpd") << "vsftpd";
    }

    void downloadAtBlockEdges()
    {
        QFETCH(QString, serverName);
        FtpServer& s = *g_servers.at(serverName.toStdString());
        const std::string folder = "dl-" + serverName.toStdString();
        s.makeFolder(folder);
        for (int size : {0, 1024, 2048, 2500})
            s.putFile(folder + "/f" + std::to_string(size), pattern(size, size));
        writeFile(local / "f0", "a longer local file that the empty one replaces");
        connectTo(s);
        openRemote("/" + folder + "/");
        selectRows(window->ListView2, {"f0", "f1024", "f2048", "f2500"});
        window->zRemDown->trigger();

        for (int size : {0, 1024, 2048, 2500})
            QCOMPARE(readFile(local / ("f" + std::to_string(size))), pattern(size, size));
        QCOMPARE(countLogLines(*window, " > OK"), 4);
        QCOMPARE(countLogLines(*window, " > Accomplishing data transfer..."), 4);
        QVERIFY(window->txtInfo->toPlainText().contains(QString::fromStdString(
            " > Downloading from: /" + folder + "/f2500, to: " + local.string() + "/f2500")));
        QVERIFY(window->txtInfo->toPlainText().contains(
            QRegularExpression("\n[1-4]\\.\\) /" + QString::fromStdString(folder) + "/f2500\n")));
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Data transfer completed."));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Information);
        QVERIFY(window->progressWindow().batch.FileNames.empty()); // closed: a fresh window
        QCOMPARE(testing_support::rowNames(window->ListView1),
                 QStringList({"f0", "f1024", "f2048", "f2500"}));
        QCOMPARE(temporaries(local), 0);
    }

    void uploadAtBlockEdges_data() { downloadAtBlockEdges_data(); }

    void uploadAtBlockEdges()
    {
        QFETCH(QString, serverName);
        FtpServer& s = *g_servers.at(serverName.toStdString());
        const std::string folder = "ul-" + serverName.toStdString();
        s.makeFolder(folder);
        s.putFile(folder + "/u2500", std::string(9000, 'o')); // replaced, though longer
        for (int size : {0, 1024, 2048, 2500})
            writeFile(local / ("u" + std::to_string(size)), pattern(size, size + 1));
        window->zLokRef->trigger();
        connectTo(s);
        openRemote("/" + folder + "/");
        selectRows(window->ListView1, {"u0", "u1024", "u2048", "u2500"});
        window->zLokUp->trigger();

        for (int size : {0, 1024, 2048, 2500})
            QCOMPARE(s.readFile(folder + "/u" + std::to_string(size)), pattern(size, size + 1));
        QCOMPARE(countLogLines(*window, " > OK"), 4);
        QCOMPARE(countLogLines(*window, " > Begining data transfer..."), 4);
        QVERIFY(window->txtInfo->toPlainText().contains(QRegularExpression("\n[1-4]\\.\\) u2048\n")));
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Data transfer completed."));
        QCOMPARE(testing_support::rowNames(window->ListView2),
                 QStringList({"u0", "u1024", "u2048", "u2500"})); // listed again
    }

    void tlsBatchOfDownloadsThenUploads()
    {
        // ProFTPD with TLS on control and data connections insists that each data connection
        // resumes a TLS session it takes.
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        FtpServer& s = *g_servers.at("proftpd-tls");
        s.makeFolder("batch");
        for (int i = 0; i < 3; ++i)
            s.putFile("batch/d" + std::to_string(i), pattern(3000 * i, i));
        for (int i = 0; i < 3; ++i)
            writeFile(local / ("u" + std::to_string(i)), pattern(5000 * i + 1, 10 + i));
        dialogs.answers = {Dialogs::Answer::Trust};
        window->txtserver->setText("ftpes://localhost");
        window->txtuser->setText(QString::fromStdString(s.user()));
        window->txtpass->setText(QString::fromStdString(s.password()));
        window->txtport->setText(QString::number(s.port()));
        window->Command4_Click();
        QVERIFY(SessionState.connected());
        openRemote("/batch/");
        selectRows(window->ListView2, {"d0", "d1", "d2"});
        window->zRemDown->trigger();
        window->zLokRef->trigger();
        selectRows(window->ListView1, {"u0", "u1", "u2"});
        window->zLokUp->trigger();

        for (int i = 0; i < 3; ++i) {
            QCOMPARE(readFile(local / ("d" + std::to_string(i))), pattern(3000 * i, i));
            QCOMPARE(s.readFile("batch/u" + std::to_string(i)), pattern(5000 * i + 1, 10 + i));
        }
        QCOMPARE(countLogLines(*window, " > OK"), 6);
        for (const auto& box : dialogs.boxes)
            QVERIFY2(box.text == "Data transfer completed." || box.buttons == Dialogs::Buttons::TrustCancel,
                     box.text.c_str());
        qunsetenv("XDG_DATA_HOME");
    }

    void aBatchReachesTheLogInBatches()
    {
        // The lines of a collection reach the pane in one insertion, with the heading; all
        // lines of the run are there, in order, once it has ended.
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("batch");
        QStringList names;
        for (int i = 0; i < 60; ++i) {
            names << QString("b%1").arg(i, 2, 10, QChar('0'));
            s.putFile("batch/" + names.last().toStdString(), "x");
        }
        connectTo(s);
        openRemote("/batch/");
        selectRows(window->ListView2, names);
        QString firstInsertion;
        int insertions = 0;
        const QString before = window->txtInfo->toPlainText();
        connect(window->txtInfo->document(), &QTextDocument::contentsChange, window.get(),
                [&](int, int, int added) {
                    if (added > 0 && insertions++ == 0)
                        firstInsertion = window->txtInfo->toPlainText().mid(before.size());
                });
        window->zRemDown->trigger();

        QVERIFY(firstInsertion.contains(" > Colecting informations about files:"));
        for (int i = 0; i < 60; ++i)
            QVERIFY2(firstInsertion.contains(QRegularExpression("\\n\\d+\\.\\) /batch/" + names[i] + "\\n")),
                     qPrintable(names[i]));
        QVERIFY(firstInsertion.contains("\n60.) /batch/"));
        QCOMPARE(countLogLines(*window, " > OK"), 60);
        QCOMPARE(countLogLines(*window, " > Accomplishing data transfer..."), 60);
        QCOMPARE(dialogs.boxes.size(), size_t(1));
    }

    void batchStopsAtAFileThatCannotBeOpened()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("three");
        for (const char* n : {"one", "two", "three"})
            s.putFile(std::string("three/") + n, n);
        connectTo(s);
        openRemote("/three/");
        fs::remove(s.root() / "three" / "two");
        selectRows(window->ListView2, {"one", "two", "three"});
        window->zRemDown_Click();

        QCOMPARE(readFile(local / "one"), std::string("one"));
        QVERIFY(!fs::exists(local / "three"));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
        QCOMPARE(countLogLines(*window, " > Can't open file path! Request canceled!"), 1);
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Can't open file path!"));
        QCOMPARE(dialogs.boxes[0].title, std::string("Probl\u00e9m s URL"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Warning);
        frmProg& progress = window->progressWindow();
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.batch.FileNames.size(), size_t(3));
        QCOMPARE(progress.Command1->isEnabled(), true);

        // Another Download while the window is open appends to its batch; the run goes
        // through all of it, old rows first.
        s.putFile("three/two", "two again");
        selectRows(window->ListView2, {"three"});
        dialogs.clear();
        window->zRemDown_Click();
        QCOMPARE(readFile(local / "two"), std::string("two again"));
        QCOMPARE(readFile(local / "three"), std::string("three"));
        QCOMPARE(progress.Label2->text(), QString("File:             /1"));
        QCOMPARE(dialogs.boxes.back().text, std::string("Data transfer completed."));
    }

    void commandsNeedASessionAndASelection()
    {
        window->zRemDown_Click();
        window->zLokUp_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        QCOMPARE(dialogs.boxes[0].text, std::string("Not connected to any server!"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Error);

        g_servers.at("vsftpd")->putFile("root-file", "r");
        connectTo(*g_servers.at("vsftpd"));
        dialogs.clear();
        window->zRemDown_Click();
        window->zLokUp_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        QCOMPARE(dialogs.boxes[0].text, std::string("No file selected!!"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::None);
        QCOMPARE(dialogs.boxes[1].text, std::string("No files selected!!"));

        // A current row without a marked one: an empty batch runs and completes.
        dialogs.clear();
        testing_support::rowAt(window->ListView2, 0).makeCurrent();
        window->ListView2->clearSelection();
        window->zRemDown_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Data transfer completed."));
        QCOMPARE(countLogLines(*window, " > Colecting informations about files:"), 1);
    }

    void cancelMidFile()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("cancel");
        const std::string big = pattern(8 << 20, 5);
        s.putFile("cancel/big", big);
        writeFile(local / "big", "old");
        writeFile(local / "up", big);
        window->zLokRef->trigger();
        connectTo(s);
        openRemote("/cancel/");

        selectRows(window->ListView2, {"big"});
        cancelOnceAFileIsOpen(true);
        window->zRemDown_Click();
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Opertion Canceled."));
        QCOMPARE(dialogs.boxes.at(0).icon, Icon::Information);
        const std::string got = readFile(local / "big");
        QVERIFY(got.size() >= 1024 && got.size() < big.size());
        QCOMPARE(got, big.substr(0, got.size())); // the bytes received so far
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 1);
        QCOMPARE(countLogLines(*window, " > OK"), 0);
        QCOMPARE(temporaries(local), 0);

        dialogs.clear();
        selectRows(window->ListView1, {"up"});
        cancelOnceAFileIsOpen();
        window->zLokUp_Click();
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Opertion Canceled."));
        QCOMPARE(dialogs.boxes.at(1).text, std::string("OK")); // the next write meets the closed file
        QCOMPARE(countLogLines(*window,
                               " > Nastala chyba p\u00f8i p\u00f8evodu dat! Po\u017eadavek stornov\u00e1n!"),
                 1);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 2);
        const std::string sent = s.readFile("cancel/up");
        QVERIFY(sent.size() < big.size());
        QCOMPARE(sent, big.substr(0, sent.size())); // what was sent stays on the server
    }

    void uploadCancelledBetweenBlocks_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("aborted");  // how the server's log marks the cut upload
        QTest::addColumn<QString>("complete"); // and how it would mark a whole one
        QTest::newRow("pyftpdlib") << "pyftpdlib-slow"
                                   << "completed=0"
                                   << "completed=1";
        QTest::newRow("vsftpd") << "vsftpd"
                                << "FAIL UPLOAD"
                                << "OK UPLOAD";
    }

    void uploadCancelledBetweenBlocks()
    {
        // Cancel between two blocks aborts the upload: the server must not record the part it
        // has as a whole file, as it would after an orderly end of the data.
        QFETCH(QString, serverName);
        QFETCH(QString, aborted);
        QFETCH(QString, complete);
        FtpServer& s = *g_servers.at(serverName.toStdString());
        s.makeFolder("cut");
        const std::string big = pattern(8 << 20, 21);
        writeFile(local / "cut-up", big);
        window->zLokRef->trigger();
        connectTo(s);
        openRemote("/cut/");
        selectRows(window->ListView1, {"cut-up"});
        cancelOnceAFileIsOpen();
        window->zLokUp_Click();

        QCOMPARE(dialogs.boxes.at(0).text, std::string("Opertion Canceled."));
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 1);
        QCOMPARE(countLogLines(*window, " > OK"), 0);
        // The server logs the transfer once it has answered it: give it a moment.
        auto fileLog = [&s] {
            QStringList lines = QString::fromStdString(s.log()).split('\n');
            return lines.filter("cut-up").join('\n');
        };
        QTRY_VERIFY2(fileLog().contains(aborted), qPrintable(fileLog()));
        QVERIFY2(!fileLog().contains(complete), qPrintable(fileLog()));
        const std::string sent = s.readFile("cut/cut-up");
        QVERIFY(sent.size() < big.size());
        QCOMPARE(sent, big.substr(0, sent.size()));
        // The server's own answer is in the log: to the upload (4xx), or to the ABOR (225) where
        // the server had let go of the data connection first.
        QVERIFY2(window->txtInfo->toPlainText().contains(QRegularExpression("\\n(4\\d\\d|225) ")),
                 qPrintable(window->txtInfo->toPlainText()));
        // The session goes on: the list was refreshed after the run.
        QVERIFY(testing_support::rowNames(window->ListView2).contains("cut-up"));
    }

    void cancelWhileTheServerKeepsSendingOnATlsClose()
    {
        // A server that keeps sending once our side of an upload's TLS close is out never lets
        // the close wait: it must still repaint, look at its deadline and take Cancel.
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        testing_support::ServerTls tls;
        SSL_CTX* context = tls.newContext();
        // Under TLS 1.2 what comes after our close_notify is dropped without a word, so the
        // close reads on for as long as the server sends (TLS 1.3 fails it at once).
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        // When the flood began: Cancel is pressed right then, and the box must follow within a
        // second, however long the server would go on.
        std::atomic<bool> flooding{false};
        std::atomic<int64_t> floodStart{0};
        std::atomic<bool> aborted{false};
        ScriptedServer server([&](ScriptedServer& sv) {
            if (!sv.acceptTlsLogin(context))
                return;
            for (int n = 0; n < 40; ++n) {
                const std::string command = sv.readCommand();
                if (command.empty())
                    return;
                const std::string verb = command.substr(0, command.find(' '));
                if (verb == "EPSV") {
                    sv.send("229 Entering Extended Passive Mode (|||" + std::to_string(sv.listenForData()) +
                            "|)\r\n");
                } else if (verb == "STOR") {
                    sv.send("150 go ahead\r\n");
                    if (!sv.acceptData(context))
                        return;
                    sv.receiveData(); // up to our close_notify
                    floodStart = std::chrono::steady_clock::now().time_since_epoch().count();
                    flooding = true;
                    // Bounded: 20 s at most, far past the second the box may take.
                    const std::string chunk(16384, 'k');
                    for (int i = 0; i < 20000 && sv.sendData(chunk); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    sv.closeData();
                } else if (verb == "ABOR") {
                    aborted = true;
                    sv.send("426 Transfer aborted\r\n226 ABOR done\r\n");
                } else if (verb == "QUIT") {
                    sv.send("221 bye\r\n");
                    return;
                } else if (verb == "MLSD" || verb == "LIST") {
                    sv.send("425 no listing here\r\n");
                } else {
                    sv.send("250 ok\r\n");
                }
            }
        });
        writeFile(local / "small", pattern(3000, 3));
        window->zLokRef->trigger();
        dialogs.answers = {Dialogs::Answer::Trust};
        QVERIFY(testing_support::openScriptedSession(*window, server.port(), {}, "ftpes://127.0.0.1",
                                                     std::chrono::seconds(30)));
        dialogs.clear();

        bool pressed = false;
        auto* timer = new QTimer(window.get());
        timer->setInterval(5);
        connect(timer, &QTimer::timeout, timer, [&, timer] {
            frmProg& progress = window->progressWindow();
            if (flooding && progress.hFile != 0) {
                pressed = true;
                QTest::mouseClick(progress.Command1, Qt::LeftButton);
                timer->deleteLater();
            }
        });
        timer->start();
        int64_t boxAfterMs = -1;
        dialogs.whileShown = [&] {
            if (boxAfterMs < 0 && flooding) {
                const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                                   std::chrono::steady_clock::duration(floodStart.load());
                boxAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
            }
        };
        selectRows(window->ListView1, {"small"});
        window->zLokUp_Click();

        QVERIFY(pressed);
        QVERIFY2(boxAfterMs >= 0 && boxAfterMs < 1000, qPrintable(QString::number(boxAfterMs)));
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Opertion Canceled."));
        QVERIFY(aborted);
        QCOMPARE(countLogLines(*window, "426 Transfer aborted"), 1);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 1);
        qunsetenv("XDG_DATA_HOME");
    }

    void fileGrownSinceItWasListed()
    {
        FtpServer& s = *g_servers.at("vsftpd");
        s.makeFolder("grow");
        s.putFile("grow/g", "small");
        connectTo(s);
        openRemote("/grow/");
        s.putFile("grow/g", pattern(5000, 9));
        selectRows(window->ListView2, {"g"});
        window->zRemDown_Click();
        QCOMPARE(readFile(local / "g"), pattern(5000, 9));
        QCOMPARE(countLogLines(*window, " > OK"), 1);
    }

    void droppedConnectionKeepsTheLocalFile()
    {
        ScriptedServer server(testing_support::breaksOffMidFile(std::string(3000, 'n')));
        writeFile(local / "keep.txt", "the good local copy");
        connectScripted(server.port(), {{"keep.txt", 5000}});
        selectRows(window->ListView2, {"keep.txt"});
        window->zRemDown_Click();

        QCOMPARE(readFile(local / "keep.txt"), std::string("the good local copy"));
        QCOMPARE(temporaries(local), 0);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Error while receiving data!"));
        QCOMPARE(dialogs.boxes.at(0).icon, Icon::Warning);
        QCOMPARE(countLogLines(*window, " > Error while receiving data! File not saved!"), 1);
        QCOMPARE(countLogLines(*window, " > Incomplete!"), 1);
        QCOMPARE(countLogLines(*window, " > OK"), 0);
        QCOMPARE(dialogs.boxes.back().text, std::string("Data transfer completed."));
    }

    void unsafeNamesAreNeverWritten()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("names");
        s.putFile("names/fine", "fine");
        connectTo(s);
        openRemote("/names/");
        fs::create_directories(local / "inner");
        QVERIFY(window->setDir1Path((local / "inner").string()));
        for (const char* hostile : {"../evil", ".."})
            testing_support::addRow(window->ListView2, hostile, 4);
        selectRows(window->ListView2, {"../evil", "..", "fine"});
        window->zRemDown_Click();

        QCOMPARE(dialogs.boxes.at(0).text, std::string("Unsafe file name: \"../evil\""));
        QCOMPARE(dialogs.boxes.at(0).icon, Icon::Warning);
        QCOMPARE(dialogs.boxes.at(1).text, std::string("Unsafe file name: \"..\""));
        QCOMPARE(countLogLines(*window, " > Unsafe file name: \"../evil\""), 1);
        QVERIFY(!fs::exists(local / "evil"));
        QCOMPARE(readFile(local / "inner" / "fine"), std::string("fine")); // the next file still comes
        QCOMPARE(countLogLines(*window, " > OK"), 1);
    }

    void localFileErrorsAreReportedAndTheBatchGoesOn()
    {
        FtpServer& s = *g_servers.at("vsftpd");
        s.makeFolder("local");
        s.putFile("local/a", "a");
        s.putFile("local/b", "b");
        writeFile(local / "up1", "1");
        writeFile(local / "up2", "2");
        window->zLokRef->trigger();
        connectTo(s);
        openRemote("/local/");

        // The first upload's source vanished after it was listed; the remote file of that name
        // is left as it was.
        s.putFile("local/up1", "kept!");
        fs::remove(local / "up1");
        selectRows(window->ListView1, {"up1", "up2"});
        window->zLokUp_Click();
        QCOMPARE(dialogs.boxes.at(0).text, (local / "up1").string() + ": No such file or directory");
        QCOMPARE(countLogLines(*window, " > Local file error: No such file or directory"), 1);
        QCOMPARE(s.readFile("local/up1"), std::string("kept!"));
        QCOMPARE(s.readFile("local/up2"), std::string("2"));

        // The local folder is gone: nothing can be created there.
        dialogs.clear();
        fs::create_directories(local / "doomed");
        QVERIFY(window->setDir1Path((local / "doomed").string()));
        fs::remove(local / "doomed");
        selectRows(window->ListView2, {"a", "b"});
        window->zRemDown_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(3));
        QCOMPARE(dialogs.boxes[0].text, (local / "doomed" / "a").string() + ": No such file or directory");
        QCOMPARE(countLogLines(*window, " > Local file error: No such file or directory"), 3);
        QCOMPARE(dialogs.boxes[2].text, std::string("Data transfer completed."));
        QVERIFY(SessionState.connected());
    }

    void progressWindowLayoutAndTotals()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("labels");
        s.putFile("labels/x", pattern(2500));
        connectTo(s);
        openRemote("/labels/");
        selectRows(window->ListView2, {"x"});
        QPointer<frmProg> shown;
        QString total, count, left, file;
        dialogs.whileShown = [&] {
            frmProg& p = window->progressWindow();
            shown = &p;
            total = p.lbCelkem->text();
            count = p.lbCount->text();
            left = p.lbLeft->text();
            file = p.Label1->text();
        };
        window->zRemDown_Click();
        QVERIFY(shown);
        QCOMPARE(shown->windowTitle(), QString("Upload/Download"));
        // The twip size, wider only where the font needs more room for a caption or value.
        QCOMPARE(shown->height(), 169);
        QVERIFY(shown->width() >= 368);
        QCOMPARE(total, QString("  2.44 Kb"));
        QCOMPARE(left, QString("  . Kb"));
        QCOMPARE(count, QString("1"));
        QCOMPARE(file, QString("Downloading File: x / 2500 bytes."));
        QCOMPARE(shown->Label4->text(), QString("Bytes received:"));
        QTRY_VERIFY(shown.isNull()); // closed after the completion message
    }
};

int main(int argc, char* argv[])
{
    TransferTest test;
    return testing_support::runWindowTests(test, argc, argv, &g_servers,
                                           {{"pyftpdlib", FtpServer::Kind::Pyftpdlib},
                                            {"pyftpdlib-no-rest", FtpServer::Kind::Pyftpdlib},
                                            {"pyftpdlib-ignores-rest", FtpServer::Kind::Pyftpdlib},
                                            {"pyftpdlib-slow", FtpServer::Kind::Pyftpdlib},
                                            {"pyftpdlib-no-appe", FtpServer::Kind::Pyftpdlib},
                                            {"vsftpd", FtpServer::Kind::Vsftpd},
                                            {"proftpd", FtpServer::Kind::Proftpd},
                                            {"proftpd-tls", FtpServer::Kind::Proftpd}},
                                           [](const std::string& name, FtpServer& s) {
                                               s.setTls(name == "proftpd-tls");
                                               if (name == "pyftpdlib-no-rest")
                                                   s.setRestart(FtpServer::Restart::Missing);
                                               if (name == "pyftpdlib-ignores-rest")
                                                   s.setRestart(FtpServer::Restart::Ignored);
                                               s.setAppendMissing(name == "pyftpdlib-no-appe");
                                               // Uploads of a few megabytes take seconds: Cancel always comes
                                               // between two blocks.
                                               if (name == "pyftpdlib-slow")
                                                   s.setThrottle(2 << 20);
                                           });
}

#include "transfer_test.moc"
