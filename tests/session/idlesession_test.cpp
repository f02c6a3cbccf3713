// An idle session against pyftpdlib with a short idle timeout, through the fault proxy so that
// the commands the server received can be read back: keep-alives hold the session open, a
// session left alone is found gone without a command being lost to it, and a call that finds
// the session gone makes it again and runs once more only what the server cannot have done.

#include "session/keepalivepolicy.h"
#include "session/wininet.h"

#include "support/fault_proxy.h"
#include "support/ftp_servers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testing_support::FaultProxy;
using testing_support::FtpServer;
using namespace std::chrono_literals;

namespace {

constexpr int idleTimeoutSeconds = 3;
std::unique_ptr<FtpServer> g_server;

class ServerEnvironment : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        g_server = std::make_unique<FtpServer>(FtpServer::Kind::Pyftpdlib);
        g_server->setIdleTimeout(idleTimeoutSeconds);
        ASSERT_TRUE(g_server->start()) << g_server->error();
        g_server->makeFolder("pub");
        g_server->putFile("pub/readme.txt", "hello");
    }
    void TearDown() override { g_server.reset(); }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

struct StatusEvent
{
    uint32_t status;
    std::string info;
};

/// A session through a fresh proxy, with the status callback recorded.
class IdleSession : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_server) << "server did not start";
        proxy = std::make_unique<FaultProxy>(g_server->host(), g_server->port());
        InternetSetStatusCallback([this](HINTERNET, uint32_t status, const std::string& info) {
            events.push_back({status, info});
        });
        hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
        InternetSetTimeout(hOpen, 5s);
        hConnection =
            InternetConnectA(hOpen, "127.0.0.1", static_cast<int16_t>(proxy->port()), g_server->user(),
                             g_server->password(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
        ASSERT_NE(hConnection, 0u) << InternetLastError();
    }
    void TearDown() override
    {
        InternetCloseHandle(hConnection);
        InternetCloseHandle(hOpen);
        InternetSetStatusCallback({});
        InternetSetAutoReconnect(false);
    }

    /// The status events so far, as their codes.
    std::vector<uint32_t> statuses() const
    {
        std::vector<uint32_t> codes;
        codes.reserve(events.size());
        for (const auto& e : events)
            codes.push_back(e.status);
        return codes;
    }

    /// The folder's entry names, or nothing when the listing failed.
    std::vector<std::string> list(const std::string& pattern)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HINTERNET hFind = FtpFindFirstFileA(hConnection, pattern, &data, INTERNET_FLAG_RELOAD, 0);
        if (!hFind)
            return names;
        do
            names.push_back(data.cFileName);
        while (InternetFindNextFileA(hFind, &data));
        InternetCloseHandle(hFind);
        return names;
    }

    /// Commands the server received from the first one on, with this verb.
    int count(const std::string& line) const
    {
        const auto commands = proxy->commands();
        return static_cast<int>(std::count(commands.begin(), commands.end(), line));
    }

    /// Idles past the server's timeout, looking at the session every 100 ms and sending what the
    /// policy asks for (nothing, with `interval` 0).
    void idle(std::chrono::seconds interval)
    {
        KeepAlivePolicy policy(interval, 1min);
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::seconds(idleTimeoutSeconds) + 1500ms;
        for (int i = 0; i < 100 && std::chrono::steady_clock::now() < until; ++i) {
            std::chrono::milliseconds sinceReply{};
            std::chrono::milliseconds sinceCommand{};
            if (FtpGetIdleTime(hConnection, &sinceReply, &sinceCommand) &&
                policy.decide(sinceReply, sinceCommand) == KeepAlivePolicy::Step::Send)
                FtpKeepAlive(hConnection, policy.nextCommand());
            std::this_thread::sleep_for(100ms);
        }
    }

    std::unique_ptr<FaultProxy> proxy;
    HINTERNET hOpen = 0;
    HINTERNET hConnection = 0;
    std::vector<StatusEvent> events;
};

TEST_F(IdleSession, KeepAlivesHoldTheSessionPastTheServersIdleTimeout)
{
    idle(1s);
    EXPECT_GE(count("NOOP"), 1);
    EXPECT_GE(count("PWD"), 1); // the rotation goes on past NOOP
    WIN32_FIND_DATAA data;
    HINTERNET hFind = FtpFindFirstFileA(hConnection, "/pub/*.*", &data, INTERNET_FLAG_RELOAD, 0);
    ASSERT_NE(hFind, 0u) << InternetLastError();
    EXPECT_EQ(data.cFileName, "readme.txt");
    InternetCloseHandle(hFind);
    EXPECT_EQ(proxy->counters().controlConnections, 1);
    EXPECT_TRUE(events.empty());
}

TEST_F(IdleSession, KeepAlivesDoNotCountAsTheUsersCommands)
{
    std::this_thread::sleep_for(1200ms);
    ASSERT_TRUE(FtpKeepAlive(hConnection, "NOOP")) << InternetLastError();
    std::chrono::milliseconds sinceReply{};
    std::chrono::milliseconds sinceCommand{};
    ASSERT_TRUE(FtpGetIdleTime(hConnection, &sinceReply, &sinceCommand));
    EXPECT_LT(sinceReply, 1000ms);
    EXPECT_GE(sinceCommand, 1200ms);
    ASSERT_TRUE(FtpSetCurrentDirectoryA(hConnection, "/pub/")) << InternetLastError();
    ASSERT_TRUE(FtpGetIdleTime(hConnection, &sinceReply, &sinceCommand));
    EXPECT_LT(sinceCommand, 1000ms);
}

TEST_F(IdleSession, KeepAliveSendsOnlyHarmlessCommandsAndNeverDuringATransfer)
{
    EXPECT_FALSE(FtpKeepAlive(hConnection, "DELE /pub/readme.txt"));
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::BadArgument);
    HINTERNET hFile = FtpOpenFileA(hConnection, "/pub/readme.txt", GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
    ASSERT_NE(hFile, 0u) << InternetLastError();
    std::chrono::milliseconds sinceReply{};
    std::chrono::milliseconds sinceCommand{};
    EXPECT_FALSE(FtpGetIdleTime(hConnection, &sinceReply, &sinceCommand));
    EXPECT_FALSE(FtpKeepAlive(hConnection, "NOOP"));
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::Busy);
    char block[64];
    uint32_t got = 0;
    ASSERT_TRUE(InternetReadFile(hFile, block, sizeof block, &got)) << InternetLastError();
    EXPECT_EQ(std::string(block, got), "hello");
    EXPECT_TRUE(InternetCloseHandle(hFile)) << InternetLastError();
    EXPECT_EQ(count("NOOP"), 0);
    EXPECT_EQ(count("DELE /pub/readme.txt"), 0);
    EXPECT_TRUE(g_server->exists("pub/readme.txt"));
}

TEST_F(IdleSession, KeepAliveInsideAnotherCallIsSkipped)
{
    bool tried = false;
    bool sent = true;
    ftp::Error code = ftp::Error::None;
    // The wait hook runs while a call waits, as a window's timers do; the latency makes it wait.
    proxy->setRoundTrip(100ms);
    InternetSetWaitHook([&] {
        if (tried)
            return;
        tried = true;
        sent = FtpKeepAlive(hConnection, "NOOP");
        code = InternetLastErrorCode();
    });
    WIN32_FIND_DATAA data;
    HINTERNET hFind = FtpFindFirstFileA(hConnection, "/pub/*.*", &data, INTERNET_FLAG_RELOAD, 0);
    InternetSetWaitHook({});
    ASSERT_NE(hFind, 0u) << InternetLastError();
    InternetCloseHandle(hFind);
    ASSERT_TRUE(tried);
    EXPECT_FALSE(sent);
    EXPECT_EQ(code, ftp::Error::Busy);
    EXPECT_EQ(count("NOOP"), 0);
}

TEST_F(IdleSession, KeepAliveFindsTheDroppedSessionWithoutSendingAndTellsTheStatusCallback)
{
    idle(0s);
    const int commandsBefore = static_cast<int>(proxy->commands().size());
    EXPECT_FALSE(FtpKeepAlive(hConnection, "NOOP"));
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::SessionDead);
    EXPECT_EQ(static_cast<int>(proxy->commands().size()), commandsBefore);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, INTERNET_STATUS_CONNECTION_CLOSED);
    EXPECT_NE(events[0].info.find("421 Control connection timed out."), std::string::npos) << events[0].info;
    // Told once: a second look finds nothing new.
    EXPECT_FALSE(FtpKeepAlive(hConnection, "NOOP"));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(IdleSession, ListingAfterAnIdleDropReconnectsReturnsToTheFolderAndLists)
{
    InternetSetAutoReconnect(true);
    ASSERT_TRUE(FtpSetCurrentDirectoryA(hConnection, "/pub/")) << InternetLastError();
    idle(0s);
    EXPECT_EQ(list("/pub/*.*"), std::vector<std::string>{"readme.txt"}) << InternetLastError();
    EXPECT_EQ(statuses(), (std::vector<uint32_t>{INTERNET_STATUS_RECONNECTING, INTERNET_STATUS_RECONNECTED}));
    EXPECT_NE(events.at(0).info.find("421 Control connection timed out."), std::string::npos)
        << events[0].info;
    EXPECT_EQ(proxy->counters().controlConnections, 2);
    // Back in the folder it was in, where the listing needs no CWD of its own.
    EXPECT_EQ(count("CWD /pub/"), 2);
    // The new session goes on as the old one did.
    char folder[MAX_PATH];
    uint32_t length = MAX_PATH;
    ASSERT_TRUE(FtpGetCurrentDirectoryA(hConnection, folder, &length)) << InternetLastError();
    EXPECT_EQ(std::string(folder), "/pub");
}

TEST_F(IdleSession, ReadCutOffAfterItWasSentIsRunAgain)
{
    InternetSetAutoReconnect(true);
    proxy->resetControlOnCommand("CWD");
    EXPECT_EQ(list("/pub/*.*"), std::vector<std::string>{"readme.txt"}) << InternetLastError();
    EXPECT_EQ(statuses(), (std::vector<uint32_t>{INTERNET_STATUS_RECONNECTING, INTERNET_STATUS_RECONNECTED}));
    EXPECT_EQ(count("CWD /pub/"), 2);
    EXPECT_EQ(count("MLSD"), 1);
}

TEST_F(IdleSession, ChangeCutOffAfterItWasSentIsReportedNotRepeated)
{
    InternetSetAutoReconnect(true);
    g_server->putFile("pub/victim.txt", "x");
    proxy->resetControlOnCommand("DELE");
    EXPECT_FALSE(FtpDeleteFileA(hConnection, "/pub/victim.txt"));
    EXPECT_NE(InternetLastErrorCode(), ftp::Error::None);
    EXPECT_EQ(count("DELE /pub/victim.txt"), 1);
    // The session is back for the next command.
    EXPECT_EQ(statuses(), (std::vector<uint32_t>{INTERNET_STATUS_RECONNECTING, INTERNET_STATUS_RECONNECTED}));
    EXPECT_EQ(list("/pub/*.*"), std::vector<std::string>{"readme.txt"}) << InternetLastError();
    EXPECT_EQ(proxy->counters().controlConnections, 2);
}

TEST_F(IdleSession, ChangeFoundGoneBeforeItWasSentIsRunOnTheNewSession)
{
    InternetSetAutoReconnect(true);
    idle(0s);
    ASSERT_TRUE(FtpCreateDirectoryA(hConnection, "/pub/made")) << InternetLastError();
    EXPECT_EQ(count("MKD /pub/made"), 1);
    EXPECT_TRUE(g_server->exists("pub/made"));
    EXPECT_EQ(statuses(), (std::vector<uint32_t>{INTERNET_STATUS_RECONNECTING, INTERNET_STATUS_RECONNECTED}));
}

TEST_F(IdleSession, WithoutReconnectingTheGoneSessionFails)
{
    idle(0s);
    EXPECT_TRUE(list("/pub/*.*").empty());
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::SessionDead);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(proxy->counters().controlConnections, 1);
}

TEST_F(IdleSession, ReconnectThatFailsSaysTheSessionIsGone)
{
    InternetSetAutoReconnect(true);
    proxy.reset(); // the server's address no longer answers, and the session is cut
    EXPECT_TRUE(list("/pub/*.*").empty());
    EXPECT_EQ(InternetLastErrorCode(), ftp::Error::SessionDead);
    EXPECT_NE(InternetLastError().find("could not be made again"), std::string::npos) << InternetLastError();
    EXPECT_EQ(statuses(),
              (std::vector<uint32_t>{INTERNET_STATUS_RECONNECTING, INTERNET_STATUS_RECONNECT_FAILED}));
}

} // namespace
