// The operation layer against real servers: pyftpdlib (MLSD, UTF-8) and vsftpd (LIST only),
// both started by this suite on loopback ports with fresh roots.

#include "session/wininet.h"

#include "support/ftp_servers.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unistd.h>

using testing_support::FtpServer;
using testing_support::pattern;
using testing_support::ScriptedServer;

namespace {

// Holds the servers that came up, one for each kind, for the whole run. Tests borrow plain
// pointers from it, so nothing may be removed before the last test is over.
std::map<FtpServer::Kind, std::unique_ptr<FtpServer>> g_servers;

// Google Test calls SetUp before the first test and TearDown after the last, so the cost of
// starting a server is paid once and not for each test.
class ServersEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        for (auto kind : {FtpServer::Kind::Pyftpdlib, FtpServer::Kind::Vsftpd}) {
            auto server = std::make_unique<FtpServer>(kind);
            ASSERT_TRUE(server->start()) << server->error();
            // Stored only after start() succeeded: a kind missing from the map is a server that
            // did not come up.
            g_servers[kind] = std::move(server);
        }
    }
    // Destroys the servers here, while the program is still fully alive, instead of leaving them
    // to the destruction of globals.
    void TearDown() override { g_servers.clear(); }
};

// The variable exists for its initializer, which registers the environment before main runs.
// Google Test takes ownership of the object, so it must not be deleted here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

// One row of the test matrix: each Session test runs once for every pairing of server and
// direction of the data connection.
struct Mode
{
    FtpServer::Kind kind;
    bool passive;
};

std::string modeName(const ::testing::TestParamInfo<Mode>& info)
{
    // Google Test accepts only letters, digits and underscores in these names and needs them to
    // differ, hence "vsftpd_active" and the like.
    return std::string(info.param.kind == FtpServer::Kind::Pyftpdlib ? "pyftpdlib" : "vsftpd") +
           (info.param.passive ? "_passive" : "_active");
}

/// One logged-in session per test, through the operation layer as the windows use it.
class Session : public ::testing::TestWithParam<Mode>
{
  protected:
    void SetUp() override
    {
        // Asked with count() first, since the [] below would quietly insert an empty pointer for a
        // missing kind and the test would then crash on it.
        ASSERT_TRUE(g_servers.count(GetParam().kind)) << "server did not start";
        server = g_servers[GetParam().kind].get();
        hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", INTERNET_FLAG_NO_CACHE_WRITE);
        ASSERT_NE(hOpen, 0u);
        // Bounds the waits on the server, so a stuck session ends in a failed test and not in a
        // run that hangs.
        InternetSetTimeout(hOpen, std::chrono::seconds(10));
        hConnection = connect(server->password());
        ASSERT_NE(hConnection, 0u) << InternetLastError();
        // Each test works in a folder of its own, so tests cannot see each other's files.
        folder = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterized test holds a slash, as in
        // "LargeFileRoundTrip/vsftpd_active". Replaced, it gives one flat folder, and as the mode
        // is part of it, the two modes sharing a server stay apart too.
        std::replace(folder.begin(), folder.end(), '/', '_');
        server->makeFolder(folder);
        // Slashes on both ends, so tests form a remote path by adding a name. The helpers of the
        // server object take paths below its root instead and get folder without them.
        remote = "/" + folder + "/";
    }

    void TearDown() override
    {
        // Runs after a failed SetUp as well; a handle that is still 0 is then merely refused. The
        // connection goes first because it was opened from hOpen.
        InternetCloseHandle(hConnection);
        InternetCloseHandle(hOpen);
    }

    // The password is a parameter so that a test can try a wrong one beside the session that SetUp
    // logged in.
    HINTERNET connect(const std::string& password)
    {
        uint32_t flags = GetParam().passive ? INTERNET_FLAG_PASSIVE : INTERNET_FLAG_EXISTING_CONNECT;
        // The cast keeps the 16 bits of the port but not its value: 40000 becomes -25536, and read
        // as unsigned again it is 40000.
        return InternetConnectA(hOpen, server->host(), static_cast<int16_t>(server->port()), server->user(),
                                password, INTERNET_SERVICE_FTP, flags, 0);
    }

    /// Downloads with the 1024-byte block loop of the transfer engines: a short read ends the file.
    bool download(const std::string& path, std::string& out, int* reads = nullptr)
    {
        HINTERNET hFile = FtpOpenFileA(hConnection, path, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!hFile)
            return false;
        out.clear();
        char block[1024];
        uint32_t got = 0;
        int count = 0;
        // Only a short block ends the loop, so a file whose size is a multiple of 1024 costs one
        // more read that brings nothing: 2048 bytes take three, of 1024, 1024 and 0.
        do {
            // On failure out keeps the blocks that came before, so callers must look at the result
            // before they look at the text.
            if (!InternetReadFile(hFile, block, sizeof block, &got)) {
                InternetCloseHandle(hFile);
                return false;
            }
            ++count;
            out.append(block, got);
        } while (got == sizeof block);
        if (reads)
            *reads = count;
        // The result of the close counts as well: a download that read everything but could not be
        // finished is a failure.
        return InternetCloseHandle(hFile);
    }

    // Writes in blocks of 1024 bytes and counts as done only when the close succeeds too, since
    // the server's verdict on an upload can come as late as that.
    bool upload(const std::string& path, const std::string& data)
    {
        HINTERNET hFile = FtpOpenFileA(hConnection, path, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        if (!hFile)
            return false;
        std::size_t offset = 0;
        // The test stands at the end of the loop so that empty data still makes one write, of 0
        // bytes, before the close.
        do {
            // The last block takes what is left: 2500 bytes go out as 1024, 1024 and 452.
            uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(1024, data.size() - offset));
            uint32_t written = 0;
            if (!InternetWriteFile(hFile, data.data() + offset, n, &written) || written != n) {
                InternetCloseHandle(hFile);
                return false;
            }
            offset += n;
        } while (offset < data.size());
        return InternetCloseHandle(hFile);
    }

    // Collects a listing by name. An empty map stands for an empty folder and for a failure alike;
    // callers that care ask for the last error. A name listed twice would count once.
    std::map<std::string, WIN32_FIND_DATAA> list(const std::string& pattern)
    {
        std::map<std::string, WIN32_FIND_DATAA> entries;
        WIN32_FIND_DATAA data;
        HINTERNET hFind = FtpFindFirstFileA(hConnection, pattern, &data, INTERNET_FLAG_RELOAD, 0);
        if (!hFind)
            return entries;
        // The opening call has already filled data with the first entry, so it is stored before
        // the next one is fetched.
        do
            entries[data.cFileName] = data;
        while (InternetFindNextFileA(hFind, &data));
        InternetCloseHandle(hFind);
        return entries;
    }

    FtpServer* server = nullptr;
    HINTERNET hOpen = 0;
    HINTERNET hConnection = 0;
    std::string folder;
    std::string remote;
};

INSTANTIATE_TEST_SUITE_P(Servers, Session,
                         ::testing::Values(Mode{FtpServer::Kind::Pyftpdlib, true},
                                           Mode{FtpServer::Kind::Pyftpdlib, false},
                                           Mode{FtpServer::Kind::Vsftpd, true},
                                           Mode{FtpServer::Kind::Vsftpd, false}),
                         modeName);

// A second login on the same hOpen, while the session from SetUp stays open. The code must say
// what kind of failure it was, and the text must carry the server's own 530.
TEST_P(Session, WrongPasswordIsRefusedWithTheServersWords)
{
    EXPECT_EQ(connect("not-the-password"), 0u);
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::LoginFailed);
    EXPECT_NE(InternetLastError().find("530"), std::string::npos) << InternetLastError();
}

TEST_P(Session, CurrentFolderIsTheRootAndMustFitTheBuffer)
{
    char buffer[MAX_PATH];
    // Goes in as the size of the buffer and comes back as a length, so it has to be set again
    // before the second call.
    uint32_t length = MAX_PATH;
    ASSERT_TRUE(FtpGetCurrentDirectoryA(hConnection, buffer, &length)) << InternetLastError();
    EXPECT_STREQ(buffer, "/");

    ASSERT_TRUE(FtpSetCurrentDirectoryA(hConnection, remote));
    char tiny[2];
    length = sizeof tiny;
    // Two bytes hold "/" and its NUL but not the name of this folder. The call must fail and
    // report the size it would have needed.
    EXPECT_FALSE(FtpGetCurrentDirectoryA(hConnection, tiny, &length));
    EXPECT_EQ(length, remote.size()); // "/name" plus the NUL; the trailing slash is not echoed
}

TEST_P(Session, ListsFilesAndFoldersWithSizesAndDates)
{
    // Written as bytes, so the name does not depend on the encoding of this source. It is looked
    // up below with the same bytes, which shows that the listing neither converts nor cuts them.
    const std::string utf8Name = "\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88.txt";
    server->putFile(folder + "/empty.bin", "");
    server->putFile(folder + "/k1024.bin", pattern(1024));
    server->putFile(folder + "/k2500.bin", pattern(2500));
    // The two spaces in a row would be lost if a LIST line were simply split at white space and
    // joined again.
    server->putFile(folder + "/name with  spaces.txt", "x");
    server->putFile(folder + "/" + utf8Name, "xyz");
    server->makeFolder(folder + "/sub");

    auto entries = list(remote + "*.*");
    // Five files and one folder, so entries for "." and ".." must not appear. Checked before the
    // lookups, because [] on the map makes up a blank entry for a name that is missing.
    ASSERT_EQ(entries.size(), 6u) << InternetLastError();
    EXPECT_EQ(entries["sub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(entries["k1024.bin"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(entries["empty.bin"].nFileSizeLow, 0u);
    // Tells a size of 0 that the server reported from a size that was never learned.
    EXPECT_TRUE(entries["empty.bin"].sizeKnown);
    EXPECT_EQ(entries["k1024.bin"].nFileSizeLow, 1024u);
    EXPECT_EQ(entries["k2500.bin"].nFileSizeLow, 2500u);
    EXPECT_EQ(entries["name with  spaces.txt"].nFileSizeLow, 1u);
    EXPECT_EQ(entries[utf8Name].nFileSizeLow, 3u);
    // Written moments ago: the date must be today's, whatever the listing format.
    const auto& t = entries["k1024.bin"].ftLastWriteTime;
    ASSERT_TRUE(entries["k1024.bin"].timeKnown);
    // Two days in seconds: wide enough for a server clock in any time zone, narrow enough to catch
    // a wrong year or month.
    EXPECT_LT(std::llabs(unixSecondsOf(t) - static_cast<int64_t>(time(nullptr))), 2 * 86400);
}

// Both searches return 0, so only the error code separates an empty folder, NoMoreFiles, from a
// missing one, which the server refuses with 550.
TEST_P(Session, EmptyOrMissingFolderListsNothing)
{
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FtpFindFirstFileA(hConnection, remote + "*.*", &data, INTERNET_FLAG_RELOAD, 0), 0u);
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::NoMoreFiles) << InternetLastError();
    EXPECT_EQ(FtpFindFirstFileA(hConnection, remote + "missing/*.*", &data, INTERNET_FLAG_RELOAD, 0), 0u);
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::Refused);
    EXPECT_NE(InternetLastError().find("550"), std::string::npos) << InternetLastError();
}

TEST_P(Session, DownloadsByteForByteAtBlockEdges)
{
    // Sizes on, just below and just above one block, where a loop that mistakes a full block for
    // the last one, or the reverse, would go wrong.
    for (std::size_t size : {0, 1, 1023, 1024, 1025, 2048, 2500}) {
        const std::string name = "d" + std::to_string(size);
        server->putFile(folder + "/" + name, pattern(size, static_cast<unsigned>(size)));
        std::string got;
        int reads = 0;
        ASSERT_TRUE(download(remote + name, got, &reads)) << size << ": " << InternetLastError();
        EXPECT_EQ(got, pattern(size, static_cast<unsigned>(size))) << size;
        // With whole-number division 1023 gives 1 read, 1024 gives 2 and 2500 gives 3.
        EXPECT_EQ(reads, static_cast<int>(size / 1024 + 1)) << size; // a short read ends the file
    }
}

TEST_P(Session, DownloadsKnowTheSizeOfEachFile)
{
    // vsftpd names the size in its answer to RETR, pyftpdlib does not: once that answer has
    // agreed with SIZE, SIZE is not asked again.
    std::vector<std::string> sizeCommands;
    // Counts the SIZE commands as they are sent. The hook refers to the local vector, so it is
    // taken out again before the vector is gone.
    InternetSetTrace([&sizeCommands](ftp::TraceKind kind, std::string_view text) {
        if (kind == ftp::TraceKind::Sent && text.rfind("SIZE ", 0) == 0)
            sizeCommands.emplace_back(text);
    });
    for (std::size_t size : {3000, 0, 1, 70000}) {
        const std::string name = "s" + std::to_string(size);
        server->putFile(folder + "/" + name, pattern(size, 3));
        HINTERNET hFile = FtpOpenFileA(hConnection, remote + name, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(hFile, 0u) << name << ": " << InternetLastError();
        // An empty file must give a known size of 0, which differs from an optional without a
        // value.
        EXPECT_EQ(FtpGetFileSize(hFile), std::optional<uint64_t>(size)) << name;
        InternetCloseHandle(hFile); // before the end: the session goes on
    }
    InternetSetTrace({});
    // Four files are opened: with vsftpd only the first costs a SIZE command, with pyftpdlib each
    // of them does.
    EXPECT_EQ(sizeCommands.size(), GetParam().kind == FtpServer::Kind::Vsftpd ? 1u : 4u);
    std::string got;
    ASSERT_TRUE(download(remote + "s3000", got)) << InternetLastError(); // the session goes on
    EXPECT_EQ(got, pattern(3000, 3));
}

TEST_P(Session, UploadsByteForByteAtBlockEdges)
{
    // Size 0 matters here as well: the file must come into being on the server although no byte is
    // sent for it.
    for (std::size_t size : {0, 1, 1023, 1024, 1025, 2048, 2500}) {
        const std::string name = "u" + std::to_string(size);
        ASSERT_TRUE(upload(remote + name, pattern(size, 7))) << size << ": " << InternetLastError();
        EXPECT_EQ(server->readFile(folder + "/" + name), pattern(size, 7)) << size;
    }
    // Replacing an existing, longer file leaves exactly the new bytes.
    ASSERT_TRUE(upload(remote + "u2500", "short"));
    EXPECT_EQ(server->readFile(folder + "/u2500"), "short");
}

TEST_P(Session, LargeFileRoundTrip)
{
    // 64 MiB, which the helpers move in 65536 blocks of 1024 bytes; far more than one buffer on
    // the way can hold, so both sides have to wait for each other.
    const std::string data = pattern(64u << 20, 3);
    ASSERT_TRUE(upload(remote + "big.bin", data)) << InternetLastError();
    ASSERT_EQ(server->readFile(folder + "/big.bin").size(), data.size());
    std::string back;
    ASSERT_TRUE(download(remote + "big.bin", back)) << InternetLastError();
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of 64 MiB if they
    // differed.
    EXPECT_TRUE(back == data);
}

/// A file of our own, gone when the test ends.
struct LocalFile
{
    // tmpfile() gives a file that vanishes once closed. Members are set up in the order of their
    // declaration, so file must stay declared before fd, which is taken from it.
    LocalFile() : file(std::tmpfile()), fd(file ? fileno(file) : -1) {}
    ~LocalFile()
    {
        // Closes the descriptor too, as fd belongs to the stream; nobody may close it separately.
        if (file)
            std::fclose(file);
    }
    std::string contents() const
    {
        // Finds the size by seeking to the end, which moves the file position. Call it only when
        // nothing more is to be written through fd; the pread that follows names its own position
        // and is not affected.
        std::string out(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
        EXPECT_EQ(::pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
        return out;
    }
    std::FILE* file;
    int fd;
};

TEST_P(Session, BulkCallsMoveFilesByteForByteInBlocksOfTheSizeAsked)
{
    // Sizes at the block edges of both block sizes, and one passing the pipe's depth.
    for (uint32_t block : {1000u, 1u << 20}) {
        // The largest size is 3145735 bytes: at least 3146 calls with blocks of 1000 and at least
        // 4 with blocks of 1 MiB, the last one for the 7 odd bytes.
        for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(999), std::size_t(1000),
                                 std::size_t(2500), (std::size_t(3) << 20) + 7}) {
            const std::string name = "b" + std::to_string(block) + "-" + std::to_string(size);
            const std::string data = pattern(size, static_cast<unsigned>(size + block));

            LocalFile source;
            // pwrite leaves the position of the descriptor at 0, and the upload below says through
            // offset where to read.
            ASSERT_EQ(::pwrite(source.fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
            HINTERNET up =
                FtpOpenFileA(hConnection, remote + name, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
            ASSERT_NE(up, 0u) << InternetLastError();
            // The write call itself moves offset forward; the loop never adds to it and relies on
            // that to come to an end.
            uint64_t offset = 0;
            uint32_t moved = 0;
            int localError = 0;
            int calls = 0;
            do {
                // Never asks for more than the file still holds: 2500 bytes in blocks of 1000 end
                // with a request for 500. A call may move less than asked, so the rest is worked
                // out anew each time.
                const auto want = static_cast<uint32_t>(std::min<uint64_t>(size - offset, block));
                ASSERT_TRUE(InternetWriteFileFrom(up, source.fd, &offset, want, &moved, &localError))
                    << name << ": " << InternetLastError();
                EXPECT_LE(moved, want) << name;
                // A call that succeeds without moving anything would make the loop spin; only the
                // empty file may do so, and it leaves after one round.
                ASSERT_TRUE(moved > 0 || size == 0) << name;
            } while (offset < size && ++calls < 100000);
            EXPECT_EQ(offset, size) << name;
            // Closed before the server's copy is read, because the upload is complete only once
            // the close has succeeded.
            ASSERT_TRUE(InternetCloseHandle(up)) << name << ": " << InternetLastError();
            EXPECT_TRUE(server->readFile(folder + "/" + name) == data) << name;

            LocalFile target;
            HINTERNET down =
                FtpOpenFileA(hConnection, remote + name, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
            ASSERT_NE(down, 0u) << InternetLastError();
            calls = 0;
            // Unlike InternetReadFile, a short count does not mean the end here, so the loop goes
            // on until a call moves nothing.
            do {
                ASSERT_TRUE(InternetReadFileInto(down, target.fd, block, &moved, &localError))
                    << name << ": " << InternetLastError();
                EXPECT_LE(moved, block) << name;
            } while (moved != 0 && ++calls < 100000); // only the end of the file moves nothing
            ASSERT_TRUE(InternetCloseHandle(down)) << name;
            EXPECT_TRUE(target.contents() == data) << name;
        }
    }
}

TEST_P(Session, BulkCallsTellALocalFailureFromTheNetworksAndTheSessionGoesOn)
{
    server->putFile(folder + "/full", pattern(100000, 5));
    // Each row opens a device that makes one side of the local copy fail: writing to /dev/full
    // reports a full disk, and a descriptor opened for the wrong direction reports EBADF.
    struct
    {
        const char* what;
        bool download;
        const char* localPath;
        int flags;
        int error;
    } cases[] = {
        {"a full disk", true, "/dev/full", O_WRONLY, ENOSPC},
        {"a file not open for writing", true, "/dev/null", O_RDONLY, EBADF},
        {"a file not open for reading", false, "/dev/null", O_WRONLY, EBADF},
    };
    for (const auto& c : cases) {
        const int fd = ::open(c.localPath, c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.what;
        HINTERNET hFile =
            FtpOpenFileA(hConnection, remote + (c.download ? "full" : "up"),
                         c.download ? GENERIC_READ : GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(hFile, 0u) << c.what << ": " << InternetLastError();
        uint32_t moved = 0;
        int localError = 0;
        uint64_t offset = 0;
        // The first call may still succeed, for example while bytes are only on their way to the
        // local file; the loop after it repeats the call until the failure shows, at most 1000
        // times.
        bool ok = c.download ? InternetReadFileInto(hFile, fd, 1u << 20, &moved, &localError)
                             : InternetWriteFileFrom(hFile, fd, &offset, 1000, &moved, &localError);
        // A local file that takes some bytes fails at a later block.
        for (int i = 0; ok && moved > 0 && i < 1000; ++i)
            ok = c.download ? InternetReadFileInto(hFile, fd, 1u << 20, &moved, &localError)
                            : InternetWriteFileFrom(hFile, fd, &offset, 1000, &moved, &localError);
        ::close(fd);
        EXPECT_FALSE(ok) << c.what;
        // The errno value must come through unchanged, with the system's text for it and the code
        // Local, so that a caller can tell a full disk from a broken connection.
        EXPECT_EQ(localError, c.error) << c.what;
        EXPECT_EQ(InternetLastError(), std::strerror(c.error)) << c.what;
        EXPECT_EQ(InternetLastErrorCode(), ftp::Error::Local) << c.what;
        // The result is not checked, as the transfer was broken off. What counts is that the next
        // download finds the session in order.
        InternetCloseHandle(hFile);
        // The session goes on.
        std::string got;
        server->putFile(folder + "/after", "after");
        ASSERT_TRUE(download(remote + "after", got)) << c.what << ": " << InternetLastError();
        EXPECT_EQ(got, "after") << c.what;
    }
}

TEST_P(Session, MissingFileCannotBeOpened)
{
    // The failure has to show at the opening, with the server's 550, and not only at the first
    // read.
    EXPECT_EQ(FtpOpenFileA(hConnection, remote + "nope", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0), 0u);
    EXPECT_NE(InternetLastError().find("550"), std::string::npos) << InternetLastError();
    // The session goes on.
    std::string got;
    server->putFile(folder + "/yes", "ok");
    ASSERT_TRUE(download(remote + "yes", got)) << InternetLastError();
    EXPECT_EQ(got, "ok");
}

TEST_P(Session, ClosingADownloadEarlyLeavesTheSessionUsable)
{
    // At 8 MiB the file is far from read when the handle is closed after one block, so the close
    // has to break off a transfer.
    server->putFile(folder + "/long", pattern(8u << 20));
    HINTERNET hFile = FtpOpenFileA(hConnection, remote + "long", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(hFile, 0u) << InternetLastError();
    char block[1024];
    uint32_t got = 0;
    ASSERT_TRUE(InternetReadFile(hFile, block, sizeof block, &got));
    InternetCloseHandle(hFile);
    // The cancelled handle is gone: a read on it fails instead of reading anything.
    EXPECT_FALSE(InternetReadFile(hFile, block, sizeof block, &got));
    // The successful read before left its own count in got, so the 0 shows that the failed call
    // reset it.
    EXPECT_EQ(got, 0u);
    std::string small;
    server->putFile(folder + "/after", "after");
    ASSERT_TRUE(download(remote + "after", small)) << InternetLastError();
    EXPECT_EQ(small, "after");
}

TEST_P(Session, FolderAndFileCommands)
{
    server->putFile(folder + "/a.txt", "a");
    server->putFile(folder + "/b.txt", "b");
    EXPECT_TRUE(FtpCreateDirectoryA(hConnection, remote + "new")) << InternetLastError();
    EXPECT_TRUE(server->exists(folder + "/new"));
    // The same call a second time: the server's refusal must come back as false, not pass as
    // success because the folder exists.
    EXPECT_FALSE(FtpCreateDirectoryA(hConnection, remote + "new")); // already there

    EXPECT_TRUE(FtpRenameFileA(hConnection, remote + "a.txt", remote + "renamed.txt")) << InternetLastError();
    EXPECT_EQ(server->readFile(folder + "/renamed.txt"), "a");
    // A rename takes two commands, RNFR and RNTO; here the source is missing, and the commands
    // after it show that the session stays in step.
    EXPECT_FALSE(FtpRenameFileA(hConnection, remote + "gone.txt", remote + "x.txt"));

    EXPECT_TRUE(FtpDeleteFileA(hConnection, remote + "b.txt")) << InternetLastError();
    EXPECT_FALSE(server->exists(folder + "/b.txt"));
    EXPECT_FALSE(FtpDeleteFileA(hConnection, remote + "b.txt"));

    server->putFile(folder + "/new/inside", "i");
    // A folder with something in it must be refused, not emptied. Once the file inside is deleted,
    // the same call has to succeed.
    EXPECT_FALSE(FtpRemoveDirectoryA(hConnection, remote + "new")); // not empty
    EXPECT_NE(InternetLastError().find("550"), std::string::npos) << InternetLastError();
    EXPECT_TRUE(FtpDeleteFileA(hConnection, remote + "new/inside"));
    EXPECT_TRUE(FtpRemoveDirectoryA(hConnection, remote + "new")) << InternetLastError();
    EXPECT_FALSE(server->exists(folder + "/new"));
}

TEST_P(Session, ChangesInALockedFolderAreRefused)
{
    const std::string locked = std::string("/") + FtpServer::lockedFolder + "/";
    // The locked folder serves all tests on this server, so the file is named after the test's own
    // folder to keep the modes apart.
    const std::string name = folder + ".txt";
    server->putFile(std::string(FtpServer::lockedFolder) + "/" + name, "keep");
    server->lock();
    EXPECT_FALSE(FtpDeleteFileA(hConnection, locked + name));
    EXPECT_FALSE(FtpRenameFileA(hConnection, locked + name, locked + "other"));
    EXPECT_FALSE(FtpCreateDirectoryA(hConnection, locked + "sub" + folder));
    EXPECT_EQ(FtpOpenFileA(hConnection, locked + "new" + folder, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0),
              0u);
    // After the refused delete and rename the file must still be there, under its old name and
    // with its old text.
    EXPECT_EQ(server->readFile(std::string(FtpServer::lockedFolder) + "/" + name), "keep");
}

TEST_P(Session, NamesWithLineBreaksAreNeverSent)
{
    server->putFile(folder + "/victim", "v");
    // Sent as it stands, this name would end the first command at the line break and start a
    // second one that deletes the victim.
    EXPECT_FALSE(FtpDeleteFileA(hConnection, remote + "x\r\nDELE " + remote + "victim"));
    EXPECT_FALSE(FtpCreateDirectoryA(hConnection, remote + "a\nb"));
    // The length of 3 keeps the NUL inside the name; built from the bare literal, the string would
    // be just "v".
    EXPECT_FALSE(FtpRenameFileA(hConnection, remote + "victim", remote + std::string("v\0x", 3)));
    EXPECT_TRUE(server->exists(folder + "/victim"));
    // Nothing reached the server, so the session is still in step.
    EXPECT_TRUE(FtpDeleteFileA(hConnection, remote + "victim")) << InternetLastError();
}

TEST(Addresses, Ipv6AndHostNamesInBothModes)
{
    // A server of its own on the IPv6 loopback address. PASV and PORT can carry only IPv4
    // addresses, so this one needs the extended commands in both modes.
    FtpServer v6(FtpServer::Kind::Pyftpdlib, "::1");
    ASSERT_TRUE(v6.start()) << v6.error();
    v6.putFile("six.txt", "over IPv6");
    const FtpServer& v4 = *g_servers[FtpServer::Kind::Pyftpdlib];
    v4.putFile("four.txt", "by name");
    struct
    {
        // A reference, so the table borrows both servers: v6 lives in this test and v4 in the map
        // of the environment.
        const FtpServer& server;
        std::string host;
        const char* file;
        const char* content;
    } cases[] = {{v6, "::1", "/six.txt", "over IPv6"}, {v4, "localhost", "/four.txt", "by name"}};
    for (const auto& c : cases) {
        for (uint32_t mode : {INTERNET_FLAG_PASSIVE, INTERNET_FLAG_EXISTING_CONNECT}) {
            HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
            InternetSetTimeout(hOpen, std::chrono::seconds(10));
            HINTERNET hConnection =
                InternetConnectA(hOpen, c.host, static_cast<int16_t>(c.server.port()), c.server.user(),
                                 c.server.password(), INTERNET_SERVICE_FTP, mode, 0);
            ASSERT_NE(hConnection, 0u) << c.host << ": " << InternetLastError();
            HINTERNET hFile = FtpOpenFileA(hConnection, c.file, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
            ASSERT_NE(hFile, 0u) << c.host << " mode " << mode << ": " << InternetLastError();
            char block[1024];
            uint32_t n = 0;
            // One block of 1024 bytes holds either text whole, 9 and 7 bytes, so a single read
            // also meets the end of the file.
            EXPECT_TRUE(InternetReadFile(hFile, block, sizeof block, &n)) << InternetLastError();
            EXPECT_EQ(std::string(block, n), c.content) << c.host << " mode " << mode;
            InternetCloseHandle(hFile);
            InternetCloseHandle(hConnection);
            InternetCloseHandle(hOpen);
        }
    }
}

TEST(Addresses, UnknownHostFailsWithAReason)
{
    HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    InternetSetTimeout(hOpen, std::chrono::seconds(5));
    // The top-level name "invalid" is reserved and never resolves, so the lookup fails wherever
    // the test runs.
    EXPECT_EQ(InternetConnectA(hOpen, "no-such-host.invalid", 21, "u", "p", INTERNET_SERVICE_FTP, 0, 0), 0u);
    // Only asks for some text, because the wording for an unknown host can differ between systems.
    EXPECT_FALSE(InternetLastError().empty());
    InternetCloseHandle(hOpen);
}

TEST(Handles, UnknownAndClosedHandlesFailSafely)
{
    EXPECT_FALSE(InternetCloseHandle(0));
    EXPECT_FALSE(InternetCloseHandle(987654321));
    char buffer[16];
    // Starts at a value no failed read would give, so the check for 0 proves that the call wrote
    // to it.
    uint32_t n = 99;
    EXPECT_FALSE(InternetReadFile(0, buffer, sizeof buffer, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(FtpDeleteFileA(0, "/x"));
    HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    ASSERT_NE(hOpen, 0u);
    EXPECT_TRUE(InternetCloseHandle(hOpen));
    // A closed handle must stay unknown: the second close fails, and so does a connect through it,
    // without anyone having to listen on that port.
    EXPECT_FALSE(InternetCloseHandle(hOpen));
    EXPECT_EQ(InternetConnectA(hOpen, "127.0.0.1", 21, "u", "p", INTERNET_SERVICE_FTP, 0, 0), 0u);
}

/// A session with a scripted server, for faults no real server produces on demand.
class Faults : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
        // Kept to half a second because several of these tests wait until the deadline passes. The
        // scripts that stall must outlast it.
        InternetSetTimeout(hOpen, std::chrono::milliseconds(500));
    }
    void TearDown() override { InternetCloseHandle(hOpen); }

    HINTERNET connect(uint16_t port)
    {
        return InternetConnectA(hOpen, "127.0.0.1", static_cast<int16_t>(port), "u", "p",
                                INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    }

    HINTERNET hOpen = 0;
};

TEST_F(Faults, SilentServerFailsAtTheDeadline)
{
    // The script sends nothing, not even a greeting, so the client is left waiting for its first
    // reply.
    ScriptedServer server([](ScriptedServer& s) { s.waitForClose(); });
    int idleCalls = 0;
    InternetSetWaitHook([&idleCalls] { ++idleCalls; });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect(server.port()), 0u);
    auto took = std::chrono::steady_clock::now() - start;
    // Taken out at once, since the hook refers to a local counter and would otherwise still be
    // called by later tests.
    InternetSetWaitHook({});
    EXPECT_GE(idleCalls, 5); // the window gets to repaint while the wait lasts
    // Slightly less than the 500 ms set in SetUp, to allow for coarse timers; the upper bound is
    // loose so that a busy machine does not fail the test.
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::Timeout);
    EXPECT_NE(InternetLastError().find("in time"), std::string::npos) << InternetLastError();
}

TEST_F(Faults, DrippedReplyCannotOutlastTheDeadline)
{
    ScriptedServer server([](ScriptedServer& s) {
        // One byte every 100 ms: each read sees progress, but the reply as a whole is late.
        for (char c : std::string("220 a greeting that takes far too long to arrive\r\n")) {
            // Sending fails once the client has given up, which ends the script early. In full the
            // 50 bytes would take 5 seconds, well past the 2 allowed below.
            if (!s.send(std::string(1, c)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect(server.port()), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Faults, Reply421EndsTheSession)
{
    ScriptedServer server([](ScriptedServer& s) {
        s.acceptLogin();
        s.readCommand(); // MKD
        s.send("421 Service closing, too many users\r\n");
        s.waitForClose();
    });
    HINTERNET hConnection = connect(server.port());
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    EXPECT_FALSE(FtpCreateDirectoryA(hConnection, "/a"));
    EXPECT_NE(InternetLastError().find("421"), std::string::npos) << InternetLastError();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(FtpDeleteFileA(hConnection, "/b"));
    // Far less than the timeout of 500 ms: the second command must fail from what is already known
    // about the session, without waiting for a server that will not answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)); // at once
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::SessionDead);
    EXPECT_NE(InternetLastError().find("gone"), std::string::npos) << InternetLastError();
    InternetCloseHandle(hConnection);
}

TEST_F(Faults, UnsolicitedReplyIsDroppedAnd421WhileIdleEndsTheSession)
{
    ScriptedServer server([](ScriptedServer& s) {
        s.acceptLogin();
        // Arrives before any command. Taken as the answer to the first MKD, it would leave the 257
        // over for the second one, which would then succeed and fail the test.
        s.send("200 nobody asked\r\n");
        s.readCommand(); // MKD /a
        s.send("257 \"/a\" created\r\n");
        s.send("421 Idle timeout\r\n");
        s.waitForClose();
    });
    HINTERNET hConnection = connect(server.port());
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    // Gives the stray reply time to arrive before the command goes out; the pause further down
    // does the same for the 421.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(FtpCreateDirectoryA(hConnection, "/a")) << InternetLastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(FtpCreateDirectoryA(hConnection, "/b"));
    // The 421 came while no command was pending, and still it must be the reason given when the
    // next one fails.
    EXPECT_NE(InternetLastError().find("421"), std::string::npos) << InternetLastError();
    InternetCloseHandle(hConnection);
}

TEST_F(Faults, MalformedReplyCodeIsAProtocolError)
{
    ScriptedServer server([](ScriptedServer& s) {
        // Four digits whose first three look like a valid 220 greeting, so a client that read only
        // three would wrongly go on.
        s.send("2200 not a code\r\n");
        s.waitForClose();
    });
    EXPECT_EQ(connect(server.port()), 0u);
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::Protocol);
    EXPECT_NE(InternetLastError().find("malformed"), std::string::npos) << InternetLastError();
}

} // namespace

namespace {

/// Answers EPSV with the scripted data port, the way a passive server does.
void offerPassive(ScriptedServer& s)
{
    s.readCommand(); // EPSV
    // listenForData() is called while the reply is being built, so the port is open before the
    // client learns of it. The reply names no host: with EPSV the client uses the one it is
    // already connected to.
    s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) + "|)\r\n");
}

// One way a download can end. The script plays it after the opening reply, and the two last fields
// say what the reading side must make of it.
struct DataFault
{
    const char* id;
    std::function<void(ScriptedServer&)> afterRetr; ///< the server's side once RETR came
    bool readSucceeds;
    std::string expectedBytes; ///< when the read succeeds
};

} // namespace

TEST_F(Faults, ReadTellsTheEndOfAFileFromAFailure)
{
    const std::vector<DataFault> cases = {
        {"complete",
         [](ScriptedServer& s) {
             s.sendData("hello");
             s.closeData();
             s.send("226 Transfer complete\r\n");
         },
         true, "hello"},
        {"final-reply-before-data-ends",
         [](ScriptedServer& s) {
             // The two connections are independent, so the final reply may overtake the data. The
             // client must still read the data to its end.
             s.send("226 Transfer complete\r\n");
             s.sendData("early");
             s.closeData();
         },
         true, "early"},
        {"error-reply-after-data",
         [](ScriptedServer& s) {
             // The data ends in an orderly way after three bytes; only the reply on the control
             // connection tells that the file is not whole.
             s.sendData("hel");
             s.closeData();
             s.send("451 Local error in processing\r\n");
         },
         false, ""},
        {"dropped-mid-file",
         [](ScriptedServer& s) {
             // 3000 bytes fill two blocks and leave 952 for a third. That short block looks like
             // the end of the file, and the 426 must turn it into a failure.
             s.sendData(std::string(3000, 'x'));
             s.closeData();
             s.send("426 Connection closed; transfer aborted\r\n");
         },
         false, ""},
        {"data-stalls-mid-file",
         [](ScriptedServer& s) {
             // The data connection stays open and silent for 1500 ms, three times the timeout, so
             // the read has to give up by itself.
             s.sendData(std::string(3000, 'x'));
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         },
         false, ""},
        {"final-reply-never-comes",
         [](ScriptedServer& s) {
             s.sendData("abc");
             s.closeData();
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         },
         false, ""},
        {"control-connection-drops",
         [](ScriptedServer& s) {
             // The script ends without a final reply, so the three bytes cannot be taken for a
             // complete file.
             s.sendData("abc");
             s.closeData();
         },
         false, ""},
    };
    for (const auto& c : cases) {
        // Server and client sides run at the same time, the script holding a reference to the row
        // c, which outlives the server of this round.
        ScriptedServer server([&c](ScriptedServer& s) {
            s.acceptLogin();
            offerPassive(s);
            if (s.readCommand().rfind("RETR", 0) != 0 || !s.acceptData())
                return;
            s.send("150 Opening data connection\r\n");
            c.afterRetr(s);
        });
        HINTERNET hConnection = connect(server.port());
        ASSERT_NE(hConnection, 0u) << c.id << ": " << InternetLastError();
        HINTERNET hFile = FtpOpenFileA(hConnection, "/f", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        ASSERT_NE(hFile, 0u) << c.id << ": " << InternetLastError();
        auto start = std::chrono::steady_clock::now();
        std::string got;
        char block[1024];
        uint32_t n = 0;
        bool ok = true;
        // The same loop as in the transfers: stop at a failure or at a short block. Text gathered
        // before a failure is not judged, as got is compared only where the read should succeed.
        do {
            ok = InternetReadFile(hFile, block, sizeof block, &n);
            got.append(block, n);
        } while (ok && n == sizeof block);
        EXPECT_EQ(ok, c.readSucceeds) << c.id << ": " << InternetLastError();
        if (c.readSucceeds) {
            EXPECT_EQ(got, c.expectedBytes) << c.id;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.id;
        InternetCloseHandle(hFile);
        InternetCloseHandle(hConnection);
    }
}

TEST_F(Faults, PassiveReplyNamingAnotherHostStillConnectsToTheServer)
{
    ScriptedServer server([](ScriptedServer& s) {
        s.acceptLogin();
        s.readCommand(); // EPSV
        // Refusing EPSV makes the client fall back to PASV, whose reply does carry an address.
        s.send("500 EPSV not understood\r\n");
        s.readCommand(); // PASV
        uint16_t port = s.listenForData();
        // The port travels as two numbers: 50000 is sent as 195 and 80, since 195 * 256 + 80 =
        // 50000. The address is not the server's, so the data can arrive only if the client
        // ignores it and takes just the port.
        s.send("227 Entering Passive Mode (10,99,88,77," + std::to_string(port / 256) + "," +
               std::to_string(port % 256) + ")\r\n");
        if (s.readCommand().rfind("RETR", 0) != 0 || !s.acceptData())
            return;
        s.send("150 Here it comes\r\n");
        s.sendData("from the server itself");
        s.closeData();
        s.send("226 Done\r\n");
        s.waitForClose();
    });
    HINTERNET hConnection = connect(server.port());
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    HINTERNET hFile = FtpOpenFileA(hConnection, "/f", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(hFile, 0u) << InternetLastError();
    char block[1024];
    uint32_t n = 0;
    ASSERT_TRUE(InternetReadFile(hFile, block, sizeof block, &n)) << InternetLastError();
    EXPECT_EQ(std::string(block, n), "from the server itself");
    EXPECT_TRUE(InternetCloseHandle(hFile));
    InternetCloseHandle(hConnection);
}

TEST_F(Faults, SizeFromTheAnswerToRetrOnlyAfterItAgreedWithSizeAndElseAskedAgain)
{
    // Declared outside the block below because the script writes to it until the server object is
    // gone.
    std::vector<std::string> commands;
    {
        ScriptedServer server([&commands](ScriptedServer& s) {
            s.send("220 scripted\r\n");
            for (;;) {
                const std::string command = s.readCommand();
                if (command.empty())
                    return;
                commands.push_back(command);
                const std::string verb = command.substr(0, command.find(' '));
                // A command without an argument has no character after its verb. For "QUIT" the
                // start would be 5, past the length of 4, and substr would throw; the smaller
                // value gives an empty name.
                const std::string name = command.substr(std::min(command.size(), verb.size() + 1));
                if (verb == "USER")
                    s.send("331 password please\r\n");
                else if (verb == "PASS")
                    s.send("230 in\r\n");
                else if (verb == "FEAT")
                    s.send("211-Features:\r\n SIZE\r\n211 End\r\n");
                else if (verb == "TYPE")
                    s.send("200 binary\r\n");
                else if (verb == "SIZE")
                    s.send(name == "/c" ? "213 4\r\n" : "213 5\r\n");
                else if (verb == "EPSV")
                    s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) +
                           "|)\r\n");
                else if (verb == "RETR") {
                    if (!s.acceptData())
                        return;
                    // /a and /b name their size in the answer; /c does not.
                    s.send(name == "/c"
                               ? "150 Opening data connection\r\n"
                               : "150 Opening BINARY mode data connection for " + name + " (5 bytes).\r\n");
                    // The lengths agree with the sizes the script reports, 4 bytes for /c and 5
                    // for the others.
                    s.sendData(name == "/c" ? "four" : "hello");
                    s.closeData();
                    s.send("226 Transfer complete\r\n");
                } else if (verb == "QUIT") {
                    s.send("221 bye\r\n");
                    return;
                } else {
                    s.send("500 not understood\r\n");
                }
            }
        });
        HINTERNET hConnection = connect(server.port());
        ASSERT_NE(hConnection, 0u) << InternetLastError();
        // The order matters: /a lets the client compare both sources of the size, /b relies on
        // that agreement, and /c breaks the habit by naming no size.
        for (const auto& [name, size, content] :
             {std::tuple<std::string, uint64_t, std::string>{"/a", 5, "hello"},
              {"/b", 5, "hello"},
              {"/c", 4, "four"}}) {
            HINTERNET hFile = FtpOpenFileA(hConnection, name, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
            ASSERT_NE(hFile, 0u) << name << ": " << InternetLastError();
            EXPECT_EQ(FtpGetFileSize(hFile), std::optional<uint64_t>(size)) << name;
            char block[1024];
            uint32_t n = 0;
            ASSERT_TRUE(InternetReadFile(hFile, block, sizeof block, &n))
                << name << ": " << InternetLastError();
            EXPECT_EQ(std::string(block, n), content) << name;
            EXPECT_TRUE(InternetCloseHandle(hFile)) << name << ": " << InternetLastError();
        }
        InternetCloseHandle(hConnection);
    } // the script has ended
    std::vector<std::string> transfers;
    // Keeps only the commands this test is about, in the order they came; logging in and opening
    // data connections add others that would make the comparison brittle.
    std::copy_if(commands.begin(), commands.end(), std::back_inserter(transfers),
                 [](const std::string& c) { return c.rfind("SIZE", 0) == 0 || c.rfind("RETR", 0) == 0; });
    // The answer to the third RETR named no size: that opening was dropped and SIZE asked.
    const std::vector<std::string> expected = {"SIZE /a", "RETR /a", "RETR /b",
                                               "RETR /c", "SIZE /c", "RETR /c"};
    EXPECT_EQ(transfers, expected);
}

TEST_F(Faults, UploadRefusedAtTheEndFailsTheClose)
{
    std::string received;
    ScriptedServer server([&received](ScriptedServer& s) {
        s.acceptLogin();
        offerPassive(s);
        if (s.readCommand().rfind("STOR", 0) != 0 || !s.acceptData())
            return;
        s.send("150 Send it\r\n");
        // Returns once the client has ended its data connection, so the refusal that follows comes
        // after everything was sent.
        received = s.receiveData();
        s.send("552 Exceeded storage allocation\r\n");
        s.waitForClose();
    });
    HINTERNET hConnection = connect(server.port());
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    HINTERNET hFile = FtpOpenFileA(hConnection, "/f", GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(hFile, 0u) << InternetLastError();
    uint32_t written = 0;
    // The write itself can only tell that the bytes were passed on. The 552 comes after the end of
    // the data, so the close is the first call able to report it.
    EXPECT_TRUE(InternetWriteFile(hFile, "data", 4, &written));
    EXPECT_FALSE(InternetCloseHandle(hFile));
    EXPECT_NE(InternetLastError().find("552"), std::string::npos) << InternetLastError();
    InternetCloseHandle(hConnection);
    // The bytes did arrive as sent, so the failure of the close stems from the server's reply
    // alone.
    EXPECT_EQ(received, "data");
}
