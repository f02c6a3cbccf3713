// The engine's own limits, against the scripted server.

#include "ftp/client.h"

#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using testing_support::ScriptedServer;

namespace {

std::string unixLines(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "-rw-r--r-- 1 u g 10 Mar  1  2021 file" + std::to_string(i) + "\r\n";
    return out;
}

/// Serves one LIST of `listing` after the login, then waits for the client to leave.
ScriptedServer::Script listOnce(std::string listing)
{
    return [listing](ScriptedServer& s) {
        s.acceptLogin();
        s.readCommand(); // CWD
        s.send("250 ok\r\n");
        s.readCommand(); // EPSV
        s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) + "|)\r\n");
        if (s.readCommand() != "LIST" || !s.acceptData())
            return;
        s.send("150 Here comes the listing\r\n");
        s.sendData(listing);
        s.closeData();
        s.send("226 Done\r\n");
        s.waitForClose();
    };
}

TEST(Client, ListingPastItsCapEndsWithAnError)
{
    struct
    {
        std::size_t maxEntries;
        std::size_t maxBytes;
        bool ok;
    } cases[] = {{5, 1 << 20, true}, {4, 1 << 20, false}, {100, 100, false}};
    for (const auto& c : cases) {
        ScriptedServer server(listOnce(unixLines(5)));
        ftp::Options options;
        options.timeout = std::chrono::seconds(2);
        options.maxListingEntries = c.maxEntries;
        options.maxListingBytes = c.maxBytes;
        ftp::Client client(options);
        ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
        ASSERT_TRUE(client.login("u", "p"));
        std::vector<ftp::Entry> entries;
        EXPECT_EQ(client.list("/", entries), c.ok) << c.maxEntries << " " << c.maxBytes;
        if (c.ok) {
            EXPECT_EQ(entries.size(), 5u);
        } else {
            EXPECT_EQ(client.failure().code, ftp::Error::TooLarge);
            EXPECT_TRUE(entries.empty());
        }
        client.quit();
    }
}

TEST(Client, StateChangesAreTracedAndPasswordsMasked)
{
    ScriptedServer server([](ScriptedServer& s) {
        s.acceptLogin();
        s.readCommand();
        s.send("421 Bye\r\n");
    });
    ftp::Client client;
    std::string trace;
    client.setTrace([&trace](ftp::TraceKind, std::string_view line) { (trace += line) += '\n'; });
    ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
    ASSERT_TRUE(client.login("user", "secret-password"));
    EXPECT_FALSE(client.makeFolder("/x"));
    EXPECT_EQ(client.state(), ftp::ControlState::Dead);
    EXPECT_EQ(client.lastReply().code, 421);
    EXPECT_NE(trace.find("[DISCONNECTED] -> [CONNECTING]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[READY] -> [DEAD]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("PASS ****"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secret-password"), std::string::npos) << trace;
}

} // namespace

namespace {

/// Sends `line` over and over, in large writes, until the client leaves or 15 s have passed.
void flood(ScriptedServer& s, const std::string& line)
{
    std::string burst;
    while (burst.size() < 64 * 1024)
        burst += line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end && s.send(burst)) {
    }
}

TEST(Client, AServerThatNeverStopsTalkingIsGivenUpAtTheDeadline)
{
    struct
    {
        const char* what;
        bool floodGreeting; ///< "120" lines instead of the greeting; else unsolicited replies after login
    } cases[] = {{"120 greetings", true}, {"unsolicited replies", false}};
    for (const auto& c : cases) {
        ScriptedServer server([&c](ScriptedServer& s) {
            if (c.floodGreeting) {
                flood(s, "120 Ready in a while\r\n");
                return;
            }
            s.acceptLogin();
            flood(s, "200 Nobody asked\r\n");
        });
        ftp::Options options;
        options.timeout = std::chrono::seconds(2);
        ftp::Client client(options);
        int hookCalls = 0;
        // A window that repaints takes its time; the server writes faster than we read.
        ftp::setWaitHook([&hookCalls] {
            ++hookCalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        const auto start = std::chrono::steady_clock::now();
        bool done = client.connect("127.0.0.1", server.port());
        if (!c.floodGreeting) {
            ASSERT_TRUE(done && client.login("u", "p")) << c.what;
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the flood is under way
            done = client.changeFolder("/pub");
        }
        const auto took = std::chrono::steady_clock::now() - start;
        ftp::setWaitHook({});
        EXPECT_FALSE(done) << c.what;
        EXPECT_EQ(client.failure().code, ftp::Error::Timeout) << c.what;
        EXPECT_LT(took, std::chrono::seconds(6)) << c.what; // the deadline, not the flood's 15 s
        EXPECT_GT(hookCalls, 0) << c.what;
        client.quit();
    }
}

} // namespace
