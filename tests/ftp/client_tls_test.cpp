// The engine over TLS against pyftpdlib, vsftpd and ProFTPD with a self-signed certificate
// made by the suite.

#include "ftp/client.h"

#include "support/ftp_servers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using testing_support::FtpServer;
using testing_support::pattern;

namespace {

// Each kind also serves as an index into `servers` once cast to int. The enumerators used here
// must therefore have the values 0 to 2, each once, because that array has just as many slots as
// this list has entries.
constexpr FtpServer::Kind tlsServers[] = {FtpServer::Kind::Pyftpdlib, FtpServer::Kind::Vsftpd,
                                          FtpServer::Kind::Proftpd};

// The servers are static and shared by the whole suite, since starting one per test would be slow.
// `asked` and `questions` belong to the object, which gtest builds anew for each test, so counts
// start at zero every time. Tests share the servers' files and so use distinct names.
class Tls : public ::testing::TestWithParam<FtpServer::Kind>
{
  protected:
    static void SetUpTestSuite()
    {
        for (auto kind : tlsServers) {
            auto* s = new FtpServer(kind);
            s->setTls(true);
            ASSERT_TRUE(s->start()) << s->error();
            servers[static_cast<int>(kind)] = s;
        }
        plain = new FtpServer(FtpServer::Kind::Pyftpdlib);
        ASSERT_TRUE(plain->start()) << plain->error();
    }
    // The loop takes each pointer by reference, so that the array slot itself is cleared and not a
    // copy of it. Deleting a slot that was never filled does nothing.
    static void TearDownTestSuite()
    {
        for (auto*& s : servers) {
            delete s;
            s = nullptr;
        }
        delete plain;
    }

    void SetUp() override { server = servers[static_cast<int>(GetParam())]; }

    // Builds options that require explicit TLS and answer the certificate question with `trust`.
    // The callback writes into the fixture through `this`, so a client built from these options
    // must not outlive the test.
    ftp::Options options(bool trust)
    {
        ftp::Options o;
        o.timeout = std::chrono::seconds(10);
        o.security = ftp::Security::Explicit;
        // ProFTPD resumes TLS 1.3 sessions too seldom for a run of uploads. The operation layer
        // moves to TLS 1.2 once it refuses one (tests/session/tlsreuse_test.cpp); the engine
        // keeps to what it is given.
        o.tls12Only = GetParam() == FtpServer::Kind::Proftpd;
        // Keeps the certificate and counts the question before answering, so a test can check what
        // was shown even when the answer is no.
        o.trustCertificate = [this, trust](const ftp::Certificate& c) {
            asked = c;
            ++questions;
            return trust;
        };
        return o;
    }

    static FtpServer* servers[std::size(tlsServers)];
    static FtpServer* plain;
    FtpServer* server = nullptr;
    ftp::Certificate asked;
    int questions = 0;
};

FtpServer* Tls::servers[std::size(tlsServers)] = {};
FtpServer* Tls::plain = nullptr;

// gtest needs unique test name suffixes made of letters, digits and underscores, so what `nameOf`
// returns has to keep to that.
INSTANTIATE_TEST_SUITE_P(Servers, Tls, ::testing::ValuesIn(tlsServers),
                         [](const auto& info) { return std::string(FtpServer::nameOf(info.param)); });

TEST_P(Tls, AnUntrustedCertificateIsShownAndRefused)
{
    ftp::Client client(options(false));
    // "localhost" so that the certificate's name matches: only the unknown issuer is at fault.
    EXPECT_FALSE(client.connect("localhost", server->port()));
    // Exactly one question: a refusal must end the attempt, not lead to a second try that asks
    // again.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(asked.subject, "CN=localhost");
    // A SHA-256 digest has 32 bytes. Two characters for each and one separator between neighbours
    // make 64 + 31 = 95 characters.
    EXPECT_EQ(asked.sha256.size(), 32u * 3 - 1);
    EXPECT_FALSE(asked.trusted);
    EXPECT_NE(asked.problem.find("self-signed"), std::string::npos) << asked.problem;
    // The code tells a refused certificate from a network failure, which would make connect()
    // return false as well.
    EXPECT_EQ(client.failure().code, ftp::Error::Untrusted) << client.failure().text();
}

TEST_P(Tls, TrustedByTheUserItCarriesListingsAndManyTransfersBothWays)
{
    ftp::Client client(options(true));
    ASSERT_TRUE(client.connect("localhost", server->port())) << client.failure().text();
    ASSERT_TRUE(client.login(server->user(), server->password())) << client.failure().text();
    server->makeFolder("tls");
    // Several transfers in a row: each data connection resumes the newest session.
    for (int round = 0; round < 4; ++round) {
        const std::string name = "/tls/f" + std::to_string(round);
        // Size and content change with the round, from 100000 bytes in round 0 to 103000 in round
        // 3, so data left over from an earlier round cannot pass for the current file.
        const std::string data = pattern(100000 + round * 1000, static_cast<unsigned>(round));
        auto up = client.openWrite(name);
        ASSERT_TRUE(up) << client.failure().text();
        ASSERT_TRUE(up->write(data.data(), data.size()));
        ASSERT_TRUE(up->close()) << up->failure().text();
        // Compared only after close() has succeeded, because until then the server may not have
        // written everything.
        EXPECT_EQ(server->readFile("tls/f" + std::to_string(round)), data);

        auto down = client.openRead(name);
        ASSERT_TRUE(down) << client.failure().text();
        // Ten bytes more than the file holds, so that surplus data would show in `got`. The test
        // also relies on a single read going on to the end of the file: round 0 asks for 100010
        // bytes and must get 100000.
        std::string back(data.size() + 10, '\0');
        std::size_t got = 0;
        ASSERT_TRUE(down->read(back.data(), back.size(), got))
            << down->failure().text() << " round " << round;
        back.resize(got);
        EXPECT_TRUE(back == data);
        ASSERT_TRUE(down->close());
    }
    std::vector<ftp::Entry> entries;
    ASSERT_TRUE(client.list("/tls/", entries)) << client.failure().text();
    // Just f0 to f3: the listing must not report entries for the folder itself or its parent.
    EXPECT_EQ(entries.size(), 4u);
    client.quit();
}

TEST_P(Tls, EveryDataConnectionOfABatchResumesASessionTheServerTakes)
{
    // Downloads, then uploads, then both in turn, as a batch of the progress window runs
    // them: under TLS 1.3 a server may take each ticket once (ProFTPD), and an upload reads
    // nothing unless its close reads the tickets the server sent after the handshake.
    ftp::Client client(options(true));
    ASSERT_TRUE(client.connect("localhost", server->port())) << client.failure().text();
    ASSERT_TRUE(client.login(server->user(), server->password())) << client.failure().text();
    server->makeFolder("batch");
    std::vector<std::string> files;
    for (unsigned i = 0; i < 3; ++i) {
        // The sizes are 0, 70001 and 4194305 bytes: an empty file, a middling one, and one a
        // single byte over 4 MiB, so the larger two do not end on a round block boundary.
        files.push_back(pattern(i == 0 ? 0 : i == 1 ? 70001 : (4u << 20) + 1, 20 + i));
        server->putFile("batch/down" + std::to_string(i), files.back());
    }
    // False is a download, true an upload. The step number modulo 3 picks the data, so step 3
    // uploads the empty file, step 4 the 70001 bytes, and step 5 downloads the 4 MiB file.
    const bool steps[] = {false, false, false, true, true, false, true, false, true, true};
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        const std::string& data = files[step % files.size()];
        // Uploads are named after the step and downloads after the file: step 8 writes batch/up8
        // while step 5 reads batch/down2. No upload overwrites another or touches a file that a
        // later step downloads.
        const std::string name = "batch/" + std::string(steps[step] ? "up" : "down") +
                                 std::to_string(steps[step] ? step : step % files.size());
        if (steps[step]) {
            auto up = client.openWrite("/" + name);
            ASSERT_TRUE(up) << "step " << step << ": " << client.failure().text();
            ASSERT_TRUE(up->write(data.data(), data.size())) << "step " << step;
            ASSERT_TRUE(up->close()) << "step " << step << ": " << up->failure().text();
            EXPECT_TRUE(server->readFile(name) == data) << "step " << step;
        } else {
            auto down = client.openRead("/" + name);
            ASSERT_TRUE(down) << "step " << step << ": " << client.failure().text();
            // The spare byte keeps the buffer from being empty for the empty file, and lets a
            // download that is too long be noticed.
            std::string back(data.size() + 1, '\0');
            std::size_t got = 0;
            ASSERT_TRUE(down->read(back.data(), back.size(), got)) << "step " << step;
            EXPECT_TRUE(back.substr(0, got) == data) << "step " << step;
            ASSERT_TRUE(down->close()) << "step " << step;
        }
    }
}

TEST_P(Tls, TheBulkCallsCarryFilesThroughTlsByteForByte)
{
    // TLS cannot leave the bytes to the kernel: the bulk calls copy them through OpenSSL.
    ftp::Client client(options(true));
    ASSERT_TRUE(client.connect("localhost", server->port())) << client.failure().text();
    ASSERT_TRUE(client.login(server->user(), server->password())) << client.failure().text();
    const std::string data = pattern(700000, 11);
    std::FILE* source = std::tmpfile();
    std::FILE* target = std::tmpfile();
    ASSERT_TRUE(source && target);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), source), data.size());
    // The upload reads through the descriptor, which does not see bytes still held in the stdio
    // buffer, so they must be flushed first.
    ASSERT_EQ(std::fflush(source), 0);

    auto up = client.openWrite("/bulk.bin");
    ASSERT_TRUE(up) << client.failure().text();
    uint64_t offset = 0;
    std::size_t moved = 0;
    int localError = 0;
    // Only sendFrom() can advance `offset`, and the loop has no other measure of progress. Full
    // blocks of 4096 need 171 calls for 700000 bytes; the limit of 10000 stops a run of calls that
    // succeed without moving anything.
    for (int calls = 0; offset < data.size() && calls < 10000; ++calls)
        ASSERT_TRUE(up->sendFrom(fileno(source), offset, 4096, moved, localError)) << up->failure().text();
    ASSERT_TRUE(up->close()) << up->failure().text();
    EXPECT_TRUE(server->readFile("bulk.bin") == data);

    auto down = client.openRead("/bulk.bin");
    ASSERT_TRUE(down) << client.failure().text();
    int calls = 0;
    // The end of the file shows as a successful call that moved nothing, so the loop needs one
    // call more than those that carry data. The limit again prevents an endless loop.
    do
        ASSERT_TRUE(down->receiveInto(fileno(target), 4096, moved, localError)) << down->failure().text();
    while (moved != 0 && ++calls < 10000);
    ASSERT_TRUE(down->close());
    std::string back(data.size() + 10, '\0');
    // pread() takes its own offset, so the file needs no rewinding after the download. The ten
    // extra bytes would reveal surplus data at the end of the file.
    back.resize(::pread(fileno(target), back.data(), back.size(), 0));
    EXPECT_TRUE(back == data);
    std::fclose(source);
    std::fclose(target);
    client.quit();
}

TEST_P(Tls, AServerWithoutTlsIsNotUsedInTheClear)
{
    // The callback would accept any certificate, so the failure can only come from the missing TLS
    // and not from a refusal by the user.
    ftp::Client client(options(true));
    EXPECT_FALSE(client.connect("127.0.0.1", plain->port()));
    EXPECT_NE(client.failure().text().find("refused TLS"), std::string::npos) << client.failure().text();
    // The control connection must be finished, not merely reported as failed, or a caller could go
    // on to send the password unencrypted.
    EXPECT_EQ(client.state(), ftp::ControlState::Dead);
}

} // namespace

#include "session/serveraddress.h"
#include "session/wininet.h"

namespace {

TEST(ServerAddress, SchemesAndPorts)
{
    // `given` is the port passed in by the caller and `port` the one expected back. For ftps, 21
    // counts as the default and becomes 990, while 2990 is kept; for ftp, 0 becomes 21. Scheme
    // names match in either case. An unknown scheme such as sftp is left in the host text, and its
    // port 22 stays as it is.
    struct
    {
        const char* text;
        ServerAddress::Scheme scheme;
        const char* host;
        uint16_t given, port;
    } cases[] = {
        {"ftp.example.org", ServerAddress::Scheme::Plain, "ftp.example.org", 21, 21},
        {"ftp://ftp.example.org", ServerAddress::Scheme::Plain, "ftp.example.org", 0, 21},
        {"FTPES://host.example", ServerAddress::Scheme::ExplicitTls, "host.example", 21, 21},
        {"ftps://host.example", ServerAddress::Scheme::ImplicitTls, "host.example", 21, 990},
        {"ftps://host.example", ServerAddress::Scheme::ImplicitTls, "host.example", 2990, 2990},
        {"sftp://host", ServerAddress::Scheme::Plain, "sftp://host", 22, 22},
    };
    for (const auto& c : cases) {
        ServerAddress a = parseServerAddress(c.text);
        EXPECT_EQ(a.scheme, c.scheme) << c.text;
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.port(c.given), c.port) << c.text;
    }
}

TEST(ImplicitTls, FromTheFirstByteOnPort990OrTheOneGiven)
{
    FtpServer server(FtpServer::Kind::Vsftpd);
    server.setTls(true);
    server.setImplicitTls(true);
    ASSERT_TRUE(server.start()) << server.error();
    server.putFile("implicit.txt", "over implicit TLS");
    // The check is set without a handle, so it holds beyond this session and has to be cleared at
    // the end of the test.
    InternetSetCertificateCheck([](const ftp::Certificate&, const std::string&, uint16_t) { return true; });
    HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    InternetSetTimeout(hOpen, std::chrono::seconds(10));
    // The port travels as a signed 16-bit number: 40000 is passed as -25536. The bits are the
    // same, and the connection depends on their being read as unsigned again.
    HINTERNET hConnection =
        InternetConnectA(hOpen, "ftps://localhost", static_cast<int16_t>(server.port()), server.user(),
                         server.password(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    HINTERNET hFile = FtpOpenFileA(hConnection, "/implicit.txt", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(hFile, 0u) << InternetLastError();
    char block[1024];
    uint32_t n = 0;
    ASSERT_TRUE(InternetReadFile(hFile, block, sizeof block, &n)) << InternetLastError();
    EXPECT_EQ(std::string(block, n), "over implicit TLS");
    InternetCloseHandle(hFile);
    InternetCloseHandle(hConnection);
    // A plain FTP client on the implicit port fails at the deadline, never hangs.
    InternetSetTimeout(hOpen, std::chrono::milliseconds(500));
    // Without a scheme the client waits for the server's greeting, while the server waits for the
    // client to begin the TLS handshake. Neither speaks first, so only the timeout ends the
    // attempt.
    EXPECT_EQ(InternetConnectA(hOpen, "localhost", static_cast<int16_t>(server.port()), server.user(),
                               server.password(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0),
              0u);
    InternetCloseHandle(hOpen);
    InternetSetCertificateCheck({});
}

// gtest combines tests with their instantiations when it starts up, so this test still runs once
// for each server although it stands after the INSTANTIATE line.
TEST_P(Tls, TheOperationLayerAsksBeforeTrustingAndThenTransfers)
{
    server->putFile("through-layer.bin", pattern(5000, 4));
    HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    InternetSetTimeout(hOpen, std::chrono::seconds(10));
    const std::string name = "ftpes://localhost";
    // Both attempts go through the same call, so the certificate check is the only thing that
    // differs between them.
    auto connect = [&] {
        return InternetConnectA(hOpen, name, static_cast<int16_t>(server->port()), server->user(),
                                server->password(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    };
    InternetSetCertificateCheck({});
    EXPECT_EQ(connect(), 0u); // nobody to ask: an unknown certificate is refused
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::Untrusted) << InternetLastError();

    std::string askedHost;
    // The callback holds a reference to the local `askedHost`, so it must be cleared before the
    // test returns.
    InternetSetCertificateCheck([&](const ftp::Certificate&, const std::string& host, uint16_t) {
        askedHost = host;
        return true;
    });
    HINTERNET hConnection = connect();
    ASSERT_NE(hConnection, 0u) << InternetLastError();
    EXPECT_EQ(askedHost, "localhost");
    HINTERNET hFile =
        FtpOpenFileA(hConnection, "/through-layer.bin", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(hFile, 0u) << InternetLastError();
    std::string got(6000, '\0');
    uint32_t n = 0;
    ASSERT_TRUE(InternetReadFile(hFile, got.data(), static_cast<uint32_t>(got.size()), &n))
        << InternetLastError();
    got.resize(n);
    EXPECT_EQ(got, pattern(5000, 4));
    InternetCloseHandle(hFile);
    InternetCloseHandle(hConnection);
    InternetCloseHandle(hOpen);
    InternetSetCertificateCheck({});
}

} // namespace

namespace {

/// Certificates signed by a test authority that the client trusts through SSL_CERT_FILE,
/// as the system's own authorities would be trusted.
class TlsAuthority : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = std::filesystem::temp_directory_path() / ("quillon-ca-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string command = "/usr/bin/python3 '" +
                                    testing_support::serverScript("make_certs.py").string() + "' '" +
                                    dir.string() + "'";
        // The certificates must exist before any client reads the authority file. A script that
        // fails stops the test here.
        ASSERT_EQ(std::system(command.c_str()), 0);
        ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("SSL_CERT_FILE");
        std::filesystem::remove_all(dir);
    }

    /// Connects to a vsftpd presenting `pem` and says what the trust question saw, if asked.
    bool connect(const std::string& pem, const std::string& host, std::string& problem, int& questions)
    {
        FtpServer server(FtpServer::Kind::Vsftpd);
        server.setTls(true);
        server.setCertificate(dir / pem);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns bool.
        EXPECT_TRUE(server.start()) << server.error();
        ftp::Options o;
        o.timeout = std::chrono::seconds(10);
        o.security = ftp::Security::Explicit;
        // The answer is always no, so connect() can succeed only when the certificate passes
        // without a question.
        o.trustCertificate = [&](const ftp::Certificate& c) {
            ++questions;
            problem = c.problem;
            return false;
        };
        ftp::Client client(o);
        const bool ok = client.connect(host, server.port()) && client.login(server.user(), server.password());
        client.quit();
        return ok;
    }

    std::filesystem::path dir;
};

// `questions` is never reset and adds up over the three calls: 0 after the good certificate, 1
// after the wrong name, 2 after the expired one. The second call presents the same certificate as
// the first, so the address used as host is the only cause of its failure.
TEST_F(TlsAuthority, TrustedExpiredAndMismatchedCertificates)
{
    std::string problem;
    int questions = 0;
    EXPECT_TRUE(connect("good.pem", "localhost", problem, questions)); // trusted: nobody is asked
    EXPECT_EQ(questions, 0);

    EXPECT_FALSE(connect("good.pem", "127.0.0.1", problem, questions)); // the name does not match
    EXPECT_EQ(questions, 1);
    EXPECT_NE(problem.find("mismatch"), std::string::npos) << problem;

    EXPECT_FALSE(connect("expired.pem", "localhost", problem, questions));
    EXPECT_EQ(questions, 2);
    EXPECT_NE(problem.find("expired"), std::string::npos) << problem;
}

} // namespace
