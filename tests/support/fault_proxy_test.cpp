// The fault proxy between a client and pyftpdlib: data connections pass through it, and the
// faults it is asked for reach the client.

#include "support/fault_proxy.h"

#include "ftp/client.h"
#include "ftp/decoders.h"
#include "support/ftp_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testing_support::FaultProxy;
using testing_support::FtpServer;
using testing_support::pattern;
using Direction = FaultProxy::Direction;
using Clock = std::chrono::steady_clock;

namespace {

int connectLoopback(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval t{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// A bare control connection, for what the engine does not let a test choose: PASV rather
/// than EPSV, a NOOP. Every read gives up after 5 s.
class BareControl
{
  public:
    explicit BareControl(uint16_t port) : m_fd(connectLoopback(port)) {}
    ~BareControl() { ::close(m_fd); }
    BareControl(const BareControl&) = delete;
    BareControl& operator=(const BareControl&) = delete;

    /// The last line of the next reply; empty when the connection ended first.
    std::string reply()
    {
        for (int lines = 0; lines < 100;) {
            auto eol = m_pending.find("\r\n");
            if (eol == std::string::npos) {
                char buffer[4096];
                ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return {};
                m_pending.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            std::string line = m_pending.substr(0, eol);
            m_pending.erase(0, eol + 2);
            ++lines;
            if (line.size() >= 4 && line[3] == ' ')
                return line;
        }
        return {};
    }
    std::string command(const std::string& line)
    {
        const std::string out = line + "\r\n";
        if (::send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return {};
        return reply();
    }

  private:
    int m_fd;
    std::string m_pending;
};

std::string readToEnd(int fd)
{
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

bool sawCommand(const FaultProxy& proxy, const std::string& line)
{
    auto commands = proxy.commands();
    return std::find(commands.begin(), commands.end(), line) != commands.end();
}

class Proxy : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        server = new FtpServer(FtpServer::Kind::Pyftpdlib);
        ASSERT_TRUE(server->start()) << server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    /// An engine client logged in through the proxy.
    static std::unique_ptr<ftp::Client> login(const FaultProxy& proxy)
    {
        ftp::Options options;
        options.timeout = std::chrono::seconds(5);
        auto client = std::make_unique<ftp::Client>(options);
        if (!client->connect("127.0.0.1", proxy.port()) || !client->login(server->user(), server->password()))
            ADD_FAILURE() << client->failure().text();
        return client;
    }

    static FtpServer* server;
};

FtpServer* Proxy::server = nullptr;

TEST_F(Proxy, DownloadsPassThroughTheRewrittenPassiveReply)
{
    const std::string content = pattern(300000);
    server->putFile("whole.bin", content);
    for (const char* verb : {"PASV", "EPSV"}) {
        FaultProxy proxy("127.0.0.1", server->port());
        BareControl control(proxy.port());
        ASSERT_EQ(control.reply().substr(0, 3), "220");
        ASSERT_EQ(control.command("USER " + server->user()).substr(0, 3), "331");
        ASSERT_EQ(control.command("PASS " + server->password()).substr(0, 3), "230");
        ASSERT_EQ(control.command("TYPE I").substr(0, 3), "200");
        const std::string passive = control.command(verb);
        auto port = passive.starts_with("227") ? ftp::parse227(passive) : ftp::parse229(passive);
        ASSERT_TRUE(port) << passive;
        if (passive.starts_with("227")) {
            EXPECT_NE(passive.find("(127,0,0,1,"), std::string::npos) << passive;
        }

        int data = connectLoopback(*port);
        ASSERT_GE(data, 0) << passive;
        EXPECT_EQ(control.command("RETR whole.bin")[0], '1');
        const std::string got = readToEnd(data);
        ::close(data);
        EXPECT_EQ(control.reply().substr(0, 3), "226") << verb;
        EXPECT_TRUE(got == content) << verb << ": " << got.size() << " bytes";
        // Counted by the proxy, so the data connection went through it and not to the server.
        auto counted = proxy.counters();
        EXPECT_EQ(counted.dataConnections, 1) << verb;
        EXPECT_EQ(counted.downloaded, content.size()) << verb;
        EXPECT_EQ(counted.controlConnections, 1) << verb;
        EXPECT_TRUE(sawCommand(proxy, "RETR whole.bin")) << verb;
    }
}

TEST_F(Proxy, DataResetsCutTheNextTransfersAfterTheirBytes)
{
    // Uploads larger than what the kernel's buffers on both sides hold, so that the client
    // is still writing when the reset comes.
    struct
    {
        Direction direction;
        std::size_t size;
        uint64_t bytes;
        int resets;
    } cases[] = {
        {Direction::Download, 1 << 20, 100000, 2},
        {Direction::Upload, 16 << 20, 100000, 1},
        {Direction::Download, 5000, 0, 1},
    };
    for (const auto& c : cases) {
        const bool down = c.direction == Direction::Download;
        const std::string content = pattern(c.size, static_cast<unsigned>(c.bytes));
        server->putFile("cut.bin", content);
        FaultProxy proxy("127.0.0.1", server->port());
        proxy.resetData(c.direction, c.bytes, c.resets);
        SCOPED_TRACE(std::string(down ? "download" : "upload") + " after " + std::to_string(c.bytes));

        // The rule counts down: the transfer after the last reset goes through whole.
        for (int attempt = 0; attempt <= c.resets; ++attempt) {
            auto client = login(proxy);
            auto transfer = down ? client->openRead("/cut.bin") : client->openWrite("/cut.bin");
            ASSERT_TRUE(transfer) << client->failure().text();
            std::string got(c.size + 1, '\0');
            std::size_t length = 0;
            bool ok = down ? transfer->read(got.data(), got.size(), length)
                           : transfer->write(content.data(), content.size());
            ok = transfer->close() && ok;
            if (attempt < c.resets) {
                EXPECT_FALSE(ok) << "attempt " << attempt;
                EXPECT_EQ(transfer->failure().code, ftp::Error::Closed) << transfer->failure().text();
                EXPECT_LE(length, c.bytes) << "attempt " << attempt;
            } else {
                EXPECT_TRUE(ok) << transfer->failure().text();
                got.resize(length);
                EXPECT_TRUE((down ? got : server->readFile("cut.bin")) == content);
            }
        }
        auto counted = proxy.counters();
        EXPECT_EQ(counted.resets, c.resets);
        EXPECT_EQ(counted.dataConnections, c.resets + 1);
        EXPECT_EQ(down ? counted.downloaded : counted.uploaded, c.resets * c.bytes + c.size);
    }
}

TEST_F(Proxy, RoundTripsAndHandshakesTakeTheLatency)
{
    constexpr auto rtt = std::chrono::milliseconds(50);
    FaultProxy proxy("127.0.0.1", server->port());
    proxy.setRoundTrip(rtt);
    // Lower bounds only: a loaded machine may take longer, never shorter.
    const auto start = Clock::now();
    BareControl control(proxy.port());
    ASSERT_EQ(control.reply().substr(0, 3), "220");
    // The client's connect is done after one round trip, the server's accept half a round trip
    // later, and the greeting it then sends takes another half.
    EXPECT_GE(Clock::now() - start, 2 * rtt) << "a handshake, then the greeting's half round trip";
    const auto sent = Clock::now();
    ASSERT_EQ(control.command("NOOP").substr(0, 3), "200");
    EXPECT_GE(Clock::now() - sent, rtt);
}

TEST_F(Proxy, AControlResetLeavesTheClientWithoutItsConnection)
{
    struct
    {
        const char* id;
        std::function<void(FaultProxy&)> fault;
        bool commandSeen; ///< the CWD reached the proxy before the reset
    } cases[] = {
        {"now", [](FaultProxy& p) { p.resetControlNow(); }, false},
        {"on-cwd", [](FaultProxy& p) { p.resetControlOnCommand("cwd"); }, true},
        {"mid-reply", [](FaultProxy& p) { p.resetControlAfter(Direction::Download, 5); }, true},
        {"mid-command", [](FaultProxy& p) { p.resetControlAfter(Direction::Upload, 2); }, true},
    };
    for (const auto& c : cases) {
        FaultProxy proxy("127.0.0.1", server->port());
        auto client = login(proxy);
        // The login's OPTS goes out with the next command: sent here, so that the fault meets
        // the CWD alone.
        ASSERT_TRUE(client->currentFolder().has_value()) << c.id;
        c.fault(proxy);
        EXPECT_FALSE(client->changeFolder("/")) << c.id;
        EXPECT_FALSE(client->alive()) << c.id;
        EXPECT_EQ(client->failure().code, ftp::Error::Closed) << c.id << ": " << client->failure().text();
        EXPECT_EQ(proxy.counters().resets, 1) << c.id;
        EXPECT_EQ(sawCommand(proxy, "CWD /"), c.commandSeen) << c.id;
    }
}

} // namespace
