// Servers that insist that every TLS data connection resumes a session, explicit and implicit,
// through the operation layer: batches of uploads and downloads, as the progress window moves
// them, must all go through. ProFTPD takes each TLS 1.3 session once and hands out new ones only
// on the data connections it writes to, so a run of uploads uses them up; the session then
// falls back to TLS 1.2, once, and keeps to it for that server.

#include "session/login.h"
#include "session/wininet.h"

#include "support/ftp_servers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using testing_support::FtpServer;
using testing_support::pattern;

namespace {

struct Case
{
    const char* name;
    FtpServer::Kind kind;
    bool implicit;
    int fallbacks; ///< how often the session must fall back to TLS 1.2
};

// vsftpd and pure-ftpd resume TLS 1.3 sessions as often as asked; ProFTPD runs out of them at
// once (it refuses the first upload's data connection) and needs the fallback. pure-ftpd has no
// implicit TLS.
constexpr Case cases[] = {
    {"proftpd_explicit", FtpServer::Kind::Proftpd, false, 1},
    {"proftpd_implicit", FtpServer::Kind::Proftpd, true, 1},
    {"vsftpd_explicit", FtpServer::Kind::Vsftpd, false, 0},
    {"vsftpd_implicit", FtpServer::Kind::Vsftpd, true, 0},
    {"pureftpd_explicit", FtpServer::Kind::PureFtpd, false, 0},
};

constexpr int batch = 10;

class TlsReuse : public ::testing::TestWithParam<Case>
{
  protected:
    void SetUp() override
    {
        server = std::make_unique<FtpServer>(GetParam().kind);
        server->setTls(true);
        server->setImplicitTls(GetParam().implicit);
        ASSERT_TRUE(server->start()) << server->error();
        InternetSetCertificateCheck(
            [](const ftp::Certificate&, const std::string&, uint16_t) { return true; });
        InternetSetTrace([this](ftp::TraceKind kind, std::string_view text) {
            if (kind == ftp::TraceKind::Event)
                events.emplace_back(text);
        });
        hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
        InternetSetTimeout(hOpen, std::chrono::seconds(10));
    }

    void TearDown() override
    {
        InternetCloseHandle(hOpen);
        InternetSetTrace({});
        InternetSetCertificateCheck({});
    }

    HINTERNET connect()
    {
        const std::string name = std::string(GetParam().implicit ? "ftps" : "ftpes") + "://localhost";
        return InternetConnectA(hOpen, name, static_cast<int16_t>(server->port()), server->user(),
                                server->password(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    }

    int count(const std::string& part) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    /// Sends a local file as the upload engine does: bulk writes in blocks, the local file open
    /// until the remote one is closed.
    ::testing::AssertionResult upload(HINTERNET hConnection, const std::string& remote,
                                      const std::string& content)
    {
        const std::string localPath = ::testing::TempDir() + "quillon-reuse-" + std::to_string(::getpid());
        std::ofstream(localPath, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        const int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
        HINTERNET hFile = FtpOpenFileA(hConnection, remote, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        if (hFile == 0) {
            ::close(fd);
            return ::testing::AssertionFailure() << "open " << remote << ": " << InternetLastError();
        }
        uint64_t offset = 0;
        bool ok = true;
        while (ok && offset < content.size()) {
            uint32_t moved = 0;
            int localError = 0;
            ok = InternetWriteFileFrom(hFile, fd, &offset, 1024, &moved, &localError) && moved > 0;
        }
        const std::string writeError = ok ? std::string() : InternetLastError();
        const bool closed = InternetCloseHandle(hFile);
        ::close(fd);
        std::remove(localPath.c_str());
        if (!ok || !closed)
            return ::testing::AssertionFailure()
                   << "upload " << remote << ": " << (ok ? InternetLastError() : writeError);
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult download(HINTERNET hConnection, const std::string& remote,
                                        std::string& content)
    {
        HINTERNET hFile = FtpOpenFileA(hConnection, remote, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (hFile == 0)
            return ::testing::AssertionFailure() << "open " << remote << ": " << InternetLastError();
        content.clear();
        char block[1024];
        for (int i = 0; i < 1000; ++i) {
            uint32_t n = 0;
            if (!InternetReadFile(hFile, block, sizeof block, &n)) {
                const std::string why = InternetLastError();
                InternetCloseHandle(hFile);
                return ::testing::AssertionFailure() << "read " << remote << ": " << why;
            }
            content.append(block, n);
            if (n < sizeof block)
                break;
        }
        InternetCloseHandle(hFile);
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<FtpServer> server;
    HINTERNET hOpen = 0;
    std::vector<std::string> events;
};

INSTANTIATE_TEST_SUITE_P(Servers, TlsReuse, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TlsReuse, BatchesOfUploadsAndDownloadsAllGoThrough)
{
    server->makeFolder("batch");
    for (int i = 0; i < batch; ++i)
        server->putFile("batch/d" + std::to_string(i), pattern(3000 + 700 * i, i));
    HINTERNET hConnection = connect();
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    // Uploads first: they are what uses the sessions up.
    for (int i = 0; i < batch; ++i)
        ASSERT_TRUE(upload(hConnection, "/batch/u" + std::to_string(i), pattern(2500 + 900 * i, 50 + i)));
    for (int i = 0; i < batch; ++i) {
        std::string got;
        ASSERT_TRUE(download(hConnection, "/batch/d" + std::to_string(i), got));
        EXPECT_EQ(got, pattern(3000 + 700 * i, i)) << i;
    }
    for (int i = 0; i < batch; ++i)
        EXPECT_EQ(server->readFile("batch/u" + std::to_string(i)), pattern(2500 + 900 * i, 50 + i)) << i;
    WIN32_FIND_DATAA found;
    HINTERNET hFind = FtpFindFirstFileA(hConnection, "/batch/*.*", &found, INTERNET_FLAG_RELOAD, 0);
    ASSERT_NE(hFind, 0u) << InternetLastError();
    int listed = 1;
    while (InternetFindNextFileA(hFind, &found) && listed < 100)
        ++listed;
    EXPECT_EQ(listed, 2 * batch);
    InternetCloseHandle(hFind);
    // One fallback at most, and only after a refusal.
    const int fallbacks = count("Connecting again with TLS 1.2");
    EXPECT_EQ(fallbacks, GetParam().fallbacks);
    EXPECT_EQ(fallbacks, count("refused a data connection whose TLS session was not resumed") > 0 ? 1 : 0);
    InternetCloseHandle(hConnection);

    // The server is remembered for the rest of the run: the next session starts on TLS 1.2.
    if (fallbacks == 1) {
        events.clear();
        hConnection = connect();
        ASSERT_NE(hConnection, 0u) << InternetLastError();
        EXPECT_EQ(count("TLS on the control connection: TLSv1.2"), 1);
        ASSERT_TRUE(upload(hConnection, "/batch/again", pattern(1500, 7)));
        EXPECT_EQ(count("Connecting again"), 0);
        InternetCloseHandle(hConnection);
    }
}

// A folder transfer's connections are made with the session's login and options, and take the
// certificate the user accepted for this session without asking anyone again; any other
// certificate is refused, never asked about from the job's threads.
TEST(Login, CopiesTheSessionAndTakesOnlyItsOwnCertificate)
{
    FtpServer server(FtpServer::Kind::Vsftpd);
    server.setTls(true);
    ASSERT_TRUE(server.start()) << server.error();
    int asked = 0;
    InternetSetCertificateCheck([&asked](const ftp::Certificate&, const std::string&, uint16_t) {
        ++asked;
        return true;
    });
    HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    HINTERNET hConnection =
        InternetConnectA(hOpen, "ftpes://localhost", static_cast<int16_t>(server.port()), server.user(),
                         server.password(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    ASSERT_EQ(asked, 1);

    Login login;
    ASSERT_TRUE(FtpGetLogin(hConnection, login));
    EXPECT_EQ(login.host, "localhost");
    EXPECT_EQ(login.port, server.port());
    EXPECT_EQ(login.user, server.user());
    EXPECT_EQ(login.password, server.password());
    EXPECT_EQ(login.options.security, ftp::Security::Explicit);
    EXPECT_TRUE(login.options.passive);
    EXPECT_FALSE(login.options.trustCertificate);
    ftp::Failure failure;
    auto client = login.open(failure);
    ASSERT_TRUE(client) << failure.text();
    EXPECT_EQ(client->certificate().sha256, login.certificate);
    client->quit();
    EXPECT_EQ(asked, 1);
    // Another certificate than the one accepted is refused, and nobody is asked.
    Login other = login;
    other.certificate = "00:11";
    EXPECT_FALSE(other.open(failure));
    EXPECT_EQ(failure.code, ftp::Error::Untrusted) << failure.text();
    EXPECT_EQ(asked, 1);

    InternetCloseHandle(hConnection);
    EXPECT_FALSE(FtpGetLogin(hConnection, login));
    InternetCloseHandle(hOpen);
    InternetSetCertificateCheck({});
}

} // namespace
