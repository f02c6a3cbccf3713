// Whole folders moved by the folder job against real servers: over several connections, with
// a server that takes fewer, a file it refuses, a link that breaks, and a Cancel mid-way.

#include "session/foldertransfer.h"

#include "support/fault_proxy.h"
#include "support/ftp_servers.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using testing_support::FaultProxy;
using testing_support::FtpServer;
using testing_support::ScriptedServer;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

class ServersEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        add("pyftpdlib", FtpServer::Kind::Pyftpdlib, [](FtpServer& s) {
            s.setUnreadableFolder("site/a/closed");
            s.setNoRenameFolder("norename");
            s.setUnlistableFolder("site/a/shut");
        });
        // Closes a connection idle for a second, as servers do after their idle time.
        add("pyftpdlib-idle", FtpServer::Kind::Pyftpdlib, [](FtpServer& s) { s.setIdleTimeout(1); });
        add("vsftpd", FtpServer::Kind::Vsftpd, [](FtpServer&) {});
        // Slow enough that a Cancel finds every connection in the middle of a file.
        add("pyftpdlib-slow", FtpServer::Kind::Pyftpdlib, [](FtpServer& s) { s.setThrottle(1 << 20); });
        // The main session and one more: a third connection is refused.
        add("vsftpd-two-sessions", FtpServer::Kind::Vsftpd, [](FtpServer& s) { s.setSessionsPerAddress(2); });
    }
    void TearDown() override { g_servers.clear(); }

  private:
    template <typename Setup> void add(const std::string& name, FtpServer::Kind kind, Setup setup)
    {
        auto server = std::make_unique<FtpServer>(kind);
        setup(*server);
        ASSERT_TRUE(server->start()) << name << ": " << server->error();
        g_servers[name] = std::move(server);
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

std::string content(std::size_t size, int seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7 + i / 251) & 0xff);
    return s;
}

std::string readLocal(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeLocal(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// Puts a file on the server, making the folders above it first.
void put(const FtpServer& s, const std::string& path, const std::string& bytes)
{
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        s.makeFolder(path.substr(0, slash));
    s.putFile(path, bytes);
}

Login loginTo(const FtpServer& s, uint16_t port = 0)
{
    Login login;
    login.host = s.host();
    login.port = port != 0 ? port : s.port();
    login.user = s.user();
    login.password = s.password();
    login.options.timeout = 10s;
    return login;
}

/// Waits (bounded) until the job has reached `stage` or ended.
FolderTransfer::Counts waitFor(FolderTransfer& job, FolderTransfer::Stage stage,
                               std::chrono::milliseconds limit = 60s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const FolderTransfer::Counts c = job.counts();
        if (c.stage == stage || c.stage == FolderTransfer::Stage::Done ||
            std::chrono::steady_clock::now() >= until)
            return c;
        std::this_thread::sleep_for(5ms);
    }
}

/// Runs the whole job: walk, every conflict replaced, move.
FolderTransfer::Counts run(FolderTransfer& job)
{
    job.walk();
    EXPECT_EQ(waitFor(job, FolderTransfer::Stage::Planned).stage, FolderTransfer::Stage::Planned);
    job.start();
    return waitFor(job, FolderTransfer::Stage::Done);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

/// Counts the lines of the process's protocol trace holding a text, while it is set.
class TraceCount
{
  public:
    TraceCount()
    {
        setTraceSink([this](ftp::TraceKind kind, std::string_view text) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::string(kind == ftp::TraceKind::Sent ? "> " : "") + std::string(text));
        });
    }
    ~TraceCount() { setTraceSink({}); }
    TraceCount(const TraceCount&) = delete;
    TraceCount& operator=(const TraceCount&) = delete;

    int operator()(const std::string& part) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const std::string& line : m_lines)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

int temporaries(const fs::path& folder)
{
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        n += e.path().filename().string().rfind(TemporaryPrefix, 0) == 0 ? 1 : 0;
    return n;
}

class FolderTransferTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        local = fs::temp_directory_path() / ("foldertransfer-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(local);
        fs::create_directories(local);
    }
    void TearDown() override { fs::remove_all(local); }

    fs::path local;
};

// Three levels, an empty folder, a link back up the tree, a name that cannot be a local file,
// a folder whose files the server will not hand out, one it will not list, and a kept download
// of ours: the rest arrives byte for byte over two connections, nothing is written outside the
// target, and the refused file and folder count in the outcome with the server's reason.
TEST_F(FolderTransferTest, DownloadsATreeAndNamesWhatTheServerRefused)
{
    FtpServer& s = *g_servers.at("pyftpdlib");
    const std::map<std::string, std::string> files = {
        {"site/index.html", content(5000, 1)},   {"site/a/one", content(0, 2)},
        {"site/a/b/two", content(300000, 3)},    {"site/a/b/c/three", content(70000, 4)},
        {"site/img/x.png", content(1 << 20, 5)}, {"site/img/y.png", content(4096, 6)},
    };
    for (const auto& [path, bytes] : files)
        put(s, path, bytes);
    s.makeFolder("site/empty");
    // A link back up the tree, and a name that cannot be a local file.
    fs::create_directory_symlink("..", s.root() / "site/a/loop");
    put(s, "site/bad\x01name", "skipped");
    put(s, "site/a/closed/secret", "not for you");
    // A partial download an earlier crash left in a folder the job writes to.
    const fs::path leftover = local / "site/a" / (TemporaryPrefix + randomSuffix() + ".part");
    writeLocal(leftover, "from a crash");
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(49));
    put(s, "site/a/shut/hidden", "not even listed");
    put(s, "site/.quillon-0123456789ab.part", "a kept part");

    FolderTransfer job(loginTo(s), FolderDirection::Download, "/site", local.string() + "/", {});
    const FolderTransfer::Counts counts = run(job);
    const std::string log = joined(job.takeLog());
    EXPECT_EQ(counts.stage, FolderTransfer::Stage::Done) << log;
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(readLocal(local / path), bytes) << path << "\n" << log;
    EXPECT_TRUE(fs::is_directory(local / "site/empty"));
    EXPECT_EQ(counts.filesFailed, 1u) << log;
    EXPECT_EQ(counts.filesMoved, files.size());
    EXPECT_EQ(counts.connections, 0);
    EXPECT_EQ(temporaries(local), 0);
    EXPECT_NE(log.find("/site/a/loop"), std::string::npos) << log;
    EXPECT_NE(log.find("bad"), std::string::npos) << log;
    EXPECT_NE(log.find(" > Skipped /site/.quillon-0123456789ab.part: one of this program's temporary files"),
              std::string::npos)
        << log;
    // Nothing but the tree, and nothing outside it.
    std::size_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(local))
        written += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, files.size());
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(local), fs::directory_iterator()),
              std::vector<fs::path>{local / "site"});

    const FolderTransfer::Outcome outcome = job.outcome();
    EXPECT_FALSE(outcome.cancelled);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].path, "/site/a/closed/secret");
    EXPECT_NE(outcome.failures[0].why.text().find("550"), std::string::npos)
        << outcome.failures[0].why.text();
    ASSERT_EQ(outcome.foldersLeftOut.size(), 1u) << log;
    EXPECT_EQ(outcome.foldersLeftOut[0].path, "/site/a/shut");
    EXPECT_EQ(outcome.foldersLeftOut[0].why.code, ftp::Error::Refused);
    EXPECT_EQ(outcome.foldersLeftOut[0].why.text().rfind("550", 0), 0u)
        << outcome.foldersLeftOut[0].why.text();
    EXPECT_TRUE(outcome.filesLeftOut.empty());
    EXPECT_EQ(outcome.missing(), 2u);
    EXPECT_FALSE(fs::exists(local / "site/a/shut"));
}

// An upload into a folder where one file is there already: it is replaced whole, under a name
// of its own first, and the rest arrive over three connections.
TEST_F(FolderTransferTest, UploadsATreeAndReplacesAFileWhole)
{
    FtpServer& s = *g_servers.at("pyftpdlib");
    const std::map<std::string, std::string> files = {
        {"album/cover.jpg", content(200000, 7)},
        {"album/2025/a.jpg", content(3000, 8)},
        {"album/2025/b.jpg", content(0, 9)},
        {"album/2026/deep/c.jpg", content(1 << 20, 10)},
    };
    for (const auto& [path, bytes] : files)
        writeLocal(local / path, bytes);
    fs::create_directories(local / "album/empty");
    fs::create_directory_symlink("..", local / "album/2025/loop");
    s.makeFolder("up/album");
    put(s, "up/album/cover.jpg", "an older cover");

    FolderTransfer job(loginTo(s), FolderDirection::Upload, (local / "album").string(), "/up/",
                       {.connections = 3, .retry = {}});
    job.walk();
    ASSERT_EQ(waitFor(job, FolderTransfer::Stage::Planned).stage, FolderTransfer::Stage::Planned);
    job.start();
    const FolderTransfer::Counts counts = waitFor(job, FolderTransfer::Stage::Done);
    const std::string log = joined(job.takeLog());
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(s.readFile("up/" + path), bytes) << path << "\n" << log;
    EXPECT_TRUE(fs::is_directory(s.root() / "up/album/empty"));
    EXPECT_EQ(counts.filesMoved, files.size());
    EXPECT_EQ(counts.bytesMoved, counts.bytesTotal);
    EXPECT_NE(log.find("loop"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(s.root() / "up/album/2025/loop"));
    for (const auto& e : fs::recursive_directory_iterator(s.root() / "up"))
        EXPECT_NE(e.path().filename().string().rfind(TemporaryPrefix, 0), 0u) << e.path();
}

// A server that takes two sessions from one address, asked for four connections: the walk's
// and one more do all the work.
TEST_F(FolderTransferTest, FallsBackWhenTheServerTakesFewerConnections)
{
    FtpServer& s = *g_servers.at("vsftpd-two-sessions");
    for (int i = 0; i < 12; ++i)
        put(s, "many/f" + std::to_string(i), content(20000 + i, i));

    FolderTransfer job(loginTo(s), FolderDirection::Download, "/many", local.string() + "/",
                       {.connections = 4, .retry = {}});
    const FolderTransfer::Counts counts = run(job);
    const std::string log = joined(job.takeLog());
    EXPECT_EQ(counts.filesMoved, 12u) << log;
    EXPECT_EQ(counts.filesFailed, 0u) << log;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readLocal(local / "many" / ("f" + std::to_string(i))), content(20000 + i, i));
    EXPECT_NE(log.find("going on with fewer"), std::string::npos) << log;
}

// Data connections reset in the middle of files: each file goes on from where it broke.
TEST_F(FolderTransferTest, ABrokenFileGoesOnWhereItBroke)
{
    FtpServer& s = *g_servers.at("pyftpdlib");
    for (int i = 0; i < 3; ++i)
        put(s, "broken/f" + std::to_string(i), content(3 << 20, 20 + i));
    FaultProxy proxy(s.host(), s.port());

    FolderTransfer job(loginTo(s, proxy.port()), FolderDirection::Download, "/broken", local.string() + "/",
                       {.connections = 2, .retry = {.retries = 5, .firstWait = 0ms}});
    job.walk();
    ASSERT_EQ(waitFor(job, FolderTransfer::Stage::Planned).stage, FolderTransfer::Stage::Planned);
    // Armed once the listings are done, so that the resets fall on files.
    proxy.resetData(FaultProxy::Direction::Download, 1 << 20, 2);
    job.start();
    const FolderTransfer::Counts counts = waitFor(job, FolderTransfer::Stage::Done);
    const std::string log = joined(job.takeLog());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readLocal(local / "broken" / ("f" + std::to_string(i))), content(3 << 20, 20 + i)) << log;
    EXPECT_EQ(counts.filesMoved, 3u);
    EXPECT_EQ(proxy.counters().resets, 2u);
    EXPECT_NE(log.find("trying again"), std::string::npos) << log;
    // What came before a break is not fetched again.
    EXPECT_LE(proxy.counters().downloaded, 9u * (1 << 20) + (2u << 20)) << proxy.counters().downloaded;
}

// Cancel while every connection is in the middle of a file, both ways: the job ends within a
// second, its connections closed, and no temporary or partial file stays behind.
TEST_F(FolderTransferTest, CancelStopsEveryConnectionAndLeavesNothingHalfWritten)
{
    FtpServer& s = *g_servers.at("pyftpdlib-slow");
    for (int i = 0; i < 4; ++i) {
        put(s, "slow/f" + std::to_string(i), content(8 << 20, i));
        writeLocal(local / "out" / ("g" + std::to_string(i)), content(8 << 20, i));
    }
    s.makeFolder("in");
    for (FolderDirection direction : {FolderDirection::Download, FolderDirection::Upload}) {
        const bool down = direction == FolderDirection::Download;
        const fs::path into = local / "into";
        fs::create_directories(into);
        FolderTransfer job(loginTo(s), direction, down ? "/slow" : (local / "out").string(),
                           down ? into.string() + "/" : "/in/", {.connections = 3, .retry = {}});
        job.walk();
        ASSERT_EQ(waitFor(job, FolderTransfer::Stage::Planned).stage, FolderTransfer::Stage::Planned);
        job.start();
        const auto until = std::chrono::steady_clock::now() + 20s;
        while ((job.counts().connections < 3 || job.counts().bytesMoved < (1u << 20)) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_EQ(job.counts().connections, 3);
        const auto asked = std::chrono::steady_clock::now();
        job.cancel();
        const FolderTransfer::Counts counts = waitFor(job, FolderTransfer::Stage::Done, 5s);
        EXPECT_EQ(counts.stage, FolderTransfer::Stage::Done);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
        EXPECT_EQ(counts.connections, 0);
        EXPECT_TRUE(job.outcome().cancelled);
        EXPECT_TRUE(job.outcome().failures.empty());
        if (down) {
            EXPECT_EQ(temporaries(into), 0);
            for (int i = 0; i < 4; ++i)
                EXPECT_FALSE(fs::exists(into / "slow" / ("f" + std::to_string(i))));
        } else {
            // No file cut short stands on the server.
            for (const auto& e : fs::recursive_directory_iterator(s.root() / "in")) {
                if (e.is_regular_file()) {
                    EXPECT_EQ(fs::file_size(e.path()), 8u << 20) << e.path();
                }
            }
        }
    }
}

// Connections left idle past the server's idle time while the user answered the questions
// about files already there: they are made again, and the folders and files all arrive.
TEST_F(FolderTransferTest, ConnectionsTheServerClosedWhileIdleAreMadeAgain)
{
    FtpServer& s = *g_servers.at("pyftpdlib-idle");
    for (int i = 0; i < 4; ++i)
        writeLocal(local / "idle/sub" / ("f" + std::to_string(i)), content(10000 + i, 30 + i));
    FolderTransfer job(loginTo(s), FolderDirection::Upload, (local / "idle").string(), "/",
                       {.connections = 2, .retry = {.retries = 2, .firstWait = 0ms}});
    job.walk();
    ASSERT_EQ(waitFor(job, FolderTransfer::Stage::Planned).stage, FolderTransfer::Stage::Planned);
    std::this_thread::sleep_for(2500ms);
    job.start();
    const FolderTransfer::Counts counts = waitFor(job, FolderTransfer::Stage::Done);
    const std::string log = joined(job.takeLog());
    EXPECT_EQ(counts.filesMoved, 4u) << log;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.readFile("idle/sub/f" + std::to_string(i)), content(10000 + i, 30 + i)) << log;
}

// A server that stores files but renames none: a file there already is never deleted for a
// new one that cannot take its place, and a new file still arrives under its own name.
TEST_F(FolderTransferTest, ARefusedRenameNeverDeletesTheOldFile)
{
    FtpServer& s = *g_servers.at("pyftpdlib");
    writeLocal(local / "docs/old.txt", content(3000, 40));
    writeLocal(local / "docs/new.txt", content(4000, 41));
    put(s, "norename/docs/old.txt", "the user's old file");

    FolderTransfer job(loginTo(s), FolderDirection::Upload, (local / "docs").string(), "/norename/", {});
    const FolderTransfer::Counts counts = run(job);
    const std::string log = joined(job.takeLog());
    EXPECT_EQ(s.readFile("norename/docs/old.txt"), "the user's old file") << log;
    EXPECT_EQ(s.readFile("norename/docs/new.txt"), content(4000, 41)) << log;
    EXPECT_EQ(counts.filesMoved, 1u) << log;
    ASSERT_EQ(job.outcome().failures.size(), 1u) << log;
    EXPECT_NE(job.outcome().failures[0].why.text().find("it is kept as"), std::string::npos)
        << job.outcome().failures[0].why.text();
}

// Cancel over a slow link in the middle of an upload: the files cut short stand under hidden
// names only, and those are removed.
TEST_F(FolderTransferTest, AnUploadCancelledOverASlowLinkLeavesNoCutFile)
{
    FtpServer& s = *g_servers.at("vsftpd");
    for (int i = 0; i < 2; ++i)
        writeLocal(local / "slowup" / ("g" + std::to_string(i)), content(8 << 20, 50 + i));
    FaultProxy proxy(s.host(), s.port());
    proxy.setRoundTrip(150ms);
    FolderTransfer job(loginTo(s, proxy.port()), FolderDirection::Upload, (local / "slowup").string(), "/",
                       {.connections = 2, .retry = {}});
    job.walk();
    ASSERT_EQ(waitFor(job, FolderTransfer::Stage::Planned, 30s).stage, FolderTransfer::Stage::Planned);
    job.start();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (job.counts().bytesMoved < (2u << 20) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    const auto asked = std::chrono::steady_clock::now();
    job.cancel();
    const FolderTransfer::Counts counts = waitFor(job, FolderTransfer::Stage::Done, 10s);
    const std::string log = joined(job.takeLog());
    EXPECT_EQ(counts.stage, FolderTransfer::Stage::Done);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    for (const auto& e : fs::recursive_directory_iterator(s.root() / "slowup")) {
        if (e.is_regular_file()) {
            EXPECT_EQ(fs::file_size(e.path()), 8u << 20) << e.path() << "\n" << log;
        }
    }
}

// ProFTPD insists that each TLS data connection resumes a session, and under TLS 1.3 runs out
// of sessions to resume on a run of uploads: each of the job's connections goes over to
// TLS 1.2, traced as the session's are, and every file arrives.
TEST_F(FolderTransferTest, ConnectionsTraceAndFallBackToTls12)
{
    FtpServer s(FtpServer::Kind::Proftpd);
    s.setTls(true);
    ASSERT_TRUE(s.start()) << s.error();
    for (int i = 0; i < 6; ++i)
        writeLocal(local / "tls" / ("f" + std::to_string(i)), content(40000 + 999 * i, 30 + i));
    s.makeFolder("up");
    Login login = loginTo(s);
    login.options.security = ftp::Security::Explicit;
    login.options.trustCertificate = [](const ftp::Certificate&) { return true; };
    const TraceCount trace;

    FolderTransfer job(login, FolderDirection::Upload, (local / "tls").string(), "/up/",
                       {.connections = 2, .retry = {.retries = 5, .firstWait = 0ms}});
    const FolderTransfer::Counts counts = run(job);
    const std::string log = joined(job.takeLog());
    EXPECT_EQ(counts.filesFailed, 0u) << log;
    EXPECT_EQ(counts.filesMoved, 6u) << log;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.readFile("up/tls/f" + std::to_string(i)), content(40000 + 999 * i, 30 + i)) << i << "\n"
                                                                                                << log;
    // Both connections logged in, in the trace; each fell back at most once.
    EXPECT_GE(trace("> USER " + s.user()), 2);
    const int fallbacks = trace("Connecting again with TLS 1.2");
    EXPECT_GE(fallbacks, 1);
    EXPECT_LE(fallbacks, 2);
    EXPECT_GE(trace("TLS on the control connection: TLSv1.2"), fallbacks);
}

// A server that never greets, on the walk's connection or on the ones made beside it: Cancel
// ends the job within a second, and the job is gone within another.
TEST_F(FolderTransferTest, CancelEndsAConnectAtOnce)
{
    writeLocal(local / "src" / "a", "a");
    struct Case
    {
        const char* name;
        bool walkLogsIn; ///< the walk's connection is let in; the others are never greeted
    };
    for (const Case c : {Case{"walk", false}, Case{"spares", true}}) {
        std::atomic<bool> accepted{false};
        ScriptedServer server([&accepted, &c](ScriptedServer& s) {
            accepted = true;
            if (!c.walkLogsIn)
                return;
            s.acceptLogin();
            // Every command refused: the walk finds nothing on the server, the folders are not made.
            for (int i = 0; i < 100; ++i) {
                const std::string command = s.readCommand();
                if (command.empty() || command == "QUIT")
                    return;
                s.send("550 Not here\r\n");
            }
        });
        Login login;
        login.host = "127.0.0.1";
        login.port = server.port();
        login.options.timeout = 10s;
        auto job =
            std::make_unique<FolderTransfer>(login, FolderDirection::Upload, (local / "src").string(), "/up/",
                                             FolderTransfer::Settings{.connections = 3, .retry = {}});
        job->walk();
        if (c.walkLogsIn) {
            ASSERT_EQ(waitFor(*job, FolderTransfer::Stage::Planned, 5s).stage, FolderTransfer::Stage::Planned)
                << c.name << "\n"
                << joined(job->takeLog());
            job->start();
        }
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!accepted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(accepted) << c.name;
        std::this_thread::sleep_for(100ms);
        ASSERT_NE(job->counts().stage, FolderTransfer::Stage::Done) << c.name;

        auto asked = std::chrono::steady_clock::now();
        job->cancel();
        const FolderTransfer::Counts counts = waitFor(*job, FolderTransfer::Stage::Done, 5s);
        EXPECT_EQ(counts.stage, FolderTransfer::Stage::Done) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << c.name;
        EXPECT_TRUE(job->outcome().cancelled) << c.name;
        EXPECT_FALSE(job->outcome().walkFailed) << c.name;
        asked = std::chrono::steady_clock::now();
        job.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << c.name;
    }
}

} // namespace
