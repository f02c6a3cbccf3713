// One file moved whole or not at all: against servers that restart from the wrong byte, end
// short, send too much, change the file between tries, refuse to add to a file, or hold a part
// that is not the file's start.

#include "session/filemover.h"
#include "session/ftpfiles.h"

#include "support/fault_proxy.h"
#include "support/ftp_servers.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using testing_support::FaultProxy;
using testing_support::FtpServer;
using testing_support::pattern;
using testing_support::Retr;
using testing_support::ScriptedServer;
using testing_support::serveOne;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Moves single files with FileMover against scripted and real servers that break a transfer in a
// chosen way, then compares the bytes that arrived and the notes made on the way. Mover supplies
// the hooks: it hands out a logged-in connection, makes a new one once the old is dead, and lets a
// test step in between two tries. The fixture gives each test its own folder, where a download
// goes into a part and becomes "got" only after a full move. Uploads start from a local file and
// are read back from the server.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// A logged-in client and a mover over it that makes the client again when a try took it down.
class Mover
{
  public:
    // A test passes 0 retries to get the first failure back as the result. The first wait is cut
    // to 10 ms to keep repeated tries quick.
    Mover(std::string host, uint16_t port, std::string user, std::string password, int retries = 3)
        : m_host(std::move(host)), m_port(port), m_user(std::move(user)), m_password(std::move(password))
    {
        m_policy.retries = retries;
        m_policy.firstWait = 10ms;
    }

    /// Runs between a failed try and the next, for a test to change the server meanwhile.
    std::function<void(int failures)> betweenTries = [](int) {};
    std::vector<std::string> notes;
    // Outlives the FileMover that mover() returns, which records here what it learns of the
    // server. Tests read it after the move.
    ServerQuirks quirks;

    // The hooks hold a pointer to this object, so it must stay in place for as long as the
    // returned FileMover is used.
    FileMover mover()
    {
        FileMover::Hooks hooks;
        hooks.connection = [this](ftp::Failure& failure) -> RemoteFiles* {
            // A client that survived the failed try is used again; one that a reset took down is
            // replaced by a new login. The first call finds no client and takes the same path.
            if (!m_client || !m_client->alive()) {
                ftp::Options options;
                options.timeout = 5s;
                m_client = std::make_unique<ftp::Client>(options);
                if (!m_client->connect(m_host, m_port) || !m_client->login(m_user, m_password)) {
                    // The reason is copied out before the null return, which tells the mover that
                    // there is no connection to work with.
                    failure = m_client->failure();
                    return nullptr;
                }
            }
            // Made afresh on each call, because the client below it may be a new one. The pointer
            // handed out holds only until the next call.
            m_files.emplace(*m_client);
            return &*m_files;
        };
        // Agrees to another try at once, without sleeping. The test's own step runs first, so its
        // change to the server is in place before the next try begins.
        hooks.waitToTryAgain = [this](int failures, const ftp::Failure&) {
            betweenTries(failures);
            return true;
        };
        hooks.progress = [](uint64_t) {};
        hooks.note = [this](const std::string& line) { notes.push_back(line); };
        hooks.opened = [](RemoteFile*) {};
        hooks.cancelled = [] { return false; };
        return FileMover(m_policy, quirks, std::move(hooks));
    }

    bool noted(const std::string& start) const
    {
        // Only the start is compared, since a note may go on with details; rfind from position 0
        // can match nowhere else.
        for (const std::string& n : notes)
            if (n.rfind(start, 0) == 0)
                return true;
        return false;
    }

  private:
    std::string m_host;
    uint16_t m_port;
    std::string m_user;
    std::string m_password;
    RetryPolicy m_policy;
    std::unique_ptr<ftp::Client> m_client;
    // Declared after the client, so it is destroyed before the client it was made from.
    std::optional<FtpFiles> m_files;
};

class FileMoverTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id and the test's name keep runs side by side out of each other's files.
        // Clearing the folder first removes what a run that ended early left under the same name.
        m_dir = fs::temp_directory_path() / ("quillon-mover-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /// Downloads into a part in the test's folder and commits it to "got" when moved.
    FileMover::Result download(Mover& m, const std::string& source, std::optional<uint64_t> size)
    {
        DownloadFile part;
        EXPECT_TRUE(part.create(m_dir.string() + "/"));
        FileMover::Result r = m.mover().download(source, size, part, 0);
        // "got" appears only after a full move, so a test that reads it can't be looking at a
        // part. The checks are EXPECT because a function that returns a value can't use ASSERT.
        if (r.moved) {
            EXPECT_TRUE(part.commit((m_dir / "got").string()));
        }
        return r;
    }
    std::string got() const { return readAll(m_dir / "got"); }
    /// A local file to upload.
    std::string local(const std::string& bytes)
    {
        const fs::path p = m_dir / "local";
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the path is used.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    fs::path m_dir;
};

// --- A scripted server serving one file, for the faults real servers do not make ---

const std::string restFeatures = "211-Features:\r\n REST STREAM\r\n SIZE\r\n MDTM\r\n211 End\r\n";

TEST_F(FileMoverTest, DownloadsNeverTakeAShortOrLongTransferForTheFile)
{
    const std::string file = pattern(100000, 1);
    // As long as the first version, so the size can't tell the two apart; only the changed time
    // can.
    const std::string changed = pattern(100000, 2);
    struct
    {
        const char* what;
        // Gets the number of downloads begun so far, which lets a row change the file's time
        // between two tries. retr gets the number of the try, from 0, and the byte asked for.
        std::function<std::string(int)> time;
        std::function<Retr(int, uint64_t)> retr;
        std::string expected;
        const char* note; ///< a note the mover must have made
    } cases[] = {
        {"a 226 after 40,000 of 100,000 bytes, then the rest",
         [](int) { return std::string("20261201000000"); },
         [&](int n, uint64_t rest) { return n == 0 ? Retr{file.substr(0, 40000)} : Retr{file.substr(rest)}; },
         file, "Resuming at byte 40000"},
        {"150,000 bytes for a file of 100,000, then the file",
         [](int) { return std::string("20261201000000"); },
         [&](int n, uint64_t) { return n == 0 ? Retr{file + file.substr(0, 50000)} : Retr{file}; }, file,
         "Starting again from the first byte"},
        {"the file changed between two tries",
         [](int retrs) { return std::string(retrs < 2 ? "20261201000000" : "20261202000000"); },
         [&](int n, uint64_t rest) {
             // The first try leaves bytes 0 to 39,999. The second adds 20,000 from byte 40,000,
             // and then the time changes, so the 60,000 bytes held belong to the old version.
             if (n == 0)
                 return Retr{file.substr(0, 40000), "426 Broken\r\n"};
             if (n == 1)
                 return Retr{file.substr(rest, 20000), "426 Broken\r\n"};
             // Serves the new version from the byte asked for. If the mover went on from 60,000
             // instead of 0, the result would be a mix of both versions and the comparison with
             // the new one would fail.
             return Retr{changed.substr(rest)};
         },
         changed, "Starting again from the first byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(serveOne(
            restFeatures, [](int) { return std::string("100000"); }, c.time, c.retr));
        Mover m("127.0.0.1", server.port(), "u", "p");
        const FileMover::Result r = download(m, "/f", 100000);
        ASSERT_TRUE(r.moved) << r.failure.text();
        // Compared inside EXPECT_TRUE so that a failure prints the size and not 100,000 raw bytes.
        EXPECT_TRUE(got() == c.expected) << got().size() << " bytes";
        EXPECT_TRUE(m.noted(c.note));
    }
}

TEST_F(FileMoverTest, DataThatRunsLongFailsWhenNotTriedAgain)
{
    const std::string file = pattern(100000, 3);
    ScriptedServer server(serveOne(
        restFeatures, [](int) { return std::string("100000"); },
        [](int) { return std::string("20261201000000"); },
        [&](int, uint64_t) { return Retr{file + "more"}; }));
    // With no retries, the four bytes past the end come back as the failure instead of leading to
    // a second try.
    Mover m("127.0.0.1", server.port(), "u", "p", 0);
    const FileMover::Result r = download(m, "/f", 100000);
    EXPECT_FALSE(r.moved);
    EXPECT_EQ(r.failure.text(), "The server sent more than the 100000 bytes of the file");
}

TEST_F(FileMoverTest, AListedSizeStandsWhereTheServerTellsNone)
{
    // The features leave out SIZE and the size reply is empty, so the 100,000 passed to download()
    // is the only measure that shows 40,000 bytes to be too few.
    const std::string file = pattern(100000, 7);
    ScriptedServer server(serveOne(
        "211-Features:\r\n REST STREAM\r\n211 End\r\n", [](int) { return std::string(); },
        [](int) { return std::string("20261201000000"); },
        [&](int, uint64_t) { return Retr{file.substr(0, 40000)}; }));
    Mover m("127.0.0.1", server.port(), "u", "p", 0);
    const FileMover::Result r = download(m, "/f", 100000);
    EXPECT_FALSE(r.moved);
    EXPECT_EQ(r.failure.text(), "The data ended after 40000 of the 100000 bytes of the file");
}

// --- Real servers behind the fault proxy ---

TEST_F(FileMoverTest, ARestartTheServerIgnoresStartsTheFileAgain)
{
    FtpServer server(FtpServer::Kind::Pyftpdlib);
    server.setRestart(FtpServer::Restart::Ignored);
    ASSERT_TRUE(server.start()) << server.error();
    const std::string file = pattern(3 << 20, 4);
    server.putFile("big", file);
    FaultProxy proxy(server.host(), server.port());
    // The connection breaks after 1 MiB of 3 MiB, so the mover holds a part and has a reason to
    // ask for a restart, which this server then ignores.
    proxy.resetData(FaultProxy::Direction::Download, 1 << 20);
    Mover m("127.0.0.1", proxy.port(), server.user(), server.password());
    const FileMover::Result r = download(m, "/big", file.size());
    ASSERT_TRUE(r.moved) << r.failure.text();
    EXPECT_TRUE(got() == file) << got().size() << " bytes";
    EXPECT_TRUE(m.quirks.restartIgnored);
    EXPECT_TRUE(m.noted("Starting again from the first byte"));
}

TEST_F(FileMoverTest, AnUploadTheServerCannotAddToIsSentWhole)
{
    FtpServer server(FtpServer::Kind::Pyftpdlib);
    // The break after 1 MiB leaves a part on the server that can't be added to. The upload
    // succeeds only if the next try sends the file from its first byte.
    server.setAppendMissing(true);
    ASSERT_TRUE(server.start()) << server.error();
    const std::string file = pattern(3 << 20, 5);
    FaultProxy proxy(server.host(), server.port());
    proxy.resetData(FaultProxy::Direction::Upload, 1 << 20);
    Mover m("127.0.0.1", proxy.port(), server.user(), server.password());
    UploadSource source;
    ASSERT_TRUE(source.open(local(file)));
    const FileMover::Result r = m.mover().upload(source, "/up", 0);
    ASSERT_TRUE(r.moved) << r.failure.text();
    EXPECT_TRUE(server.readFile("up") == file);
    EXPECT_TRUE(m.quirks.appendRefused);
}

TEST_F(FileMoverTest, AServerPartThatIsNotTheFilesStartIsReplaced)
{
    FtpServer server(FtpServer::Kind::Proftpd);
    ASSERT_TRUE(server.start()) << server.error();
    const std::string file = pattern(3 << 20, 6);
    FaultProxy proxy(server.host(), server.port());
    proxy.resetData(FaultProxy::Direction::Upload, 1 << 20);
    Mover m("127.0.0.1", proxy.port(), server.user(), server.password());
    // Between the tries, the server's part is spoilt: its digest no longer matches the file's.
    m.betweenTries = [&](int) {
        std::string part = server.readFile("up");
        // Turning over every bit changes each byte but keeps the length, so the size of the part
        // gives no hint and only its content can show the difference.
        for (char& b : part)
            b = static_cast<char>(~b);
        server.putFile("up", part);
    };
    UploadSource source;
    ASSERT_TRUE(source.open(local(file)));
    const FileMover::Result r = m.mover().upload(source, "/up", 0);
    ASSERT_TRUE(r.moved) << r.failure.text();
    EXPECT_TRUE(server.readFile("up") == file);
    // Both notes are needed: the first shows that the part was compared, the second that the
    // upload then began anew instead of adding to it.
    EXPECT_TRUE(m.noted("The server's part of the file differs from it"));
    EXPECT_TRUE(m.noted("Starting again from the first byte"));
}

} // namespace
