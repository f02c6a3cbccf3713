// The engine's own limits, against the scripted server.

#include "ftp/client.h"

#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
ScriptedServer::Script listOnce(const std::string& listing)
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

TEST(Client, ARefusedBinaryModeFailsTheLogin)
{
    // In ASCII mode a server would change the bytes of every binary file.
    ScriptedServer server([](ScriptedServer& s) {
        s.send("220 scripted\r\n");
        for (const char* reply : {"331 password please\r\n", "230 in\r\n", "500 no FEAT here\r\n",
                                  "504 Command not implemented for that parameter\r\n"}) {
            s.readCommand();
            s.send(reply);
        }
        s.waitForClose();
    });
    ftp::Client client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
    EXPECT_FALSE(client.login("u", "p"));
    EXPECT_EQ(client.failure().code, ftp::Error::Refused);
    EXPECT_NE(client.failure().text().find("504 Command not implemented"), std::string::npos)
        << client.failure().text();
    EXPECT_FALSE(client.alive());
}

TEST(Client, AReplyThatCameWithTheLastOneDoesNotAnswerTheNextCommand)
{
    ScriptedServer server([](ScriptedServer& s) {
        s.acceptLogin();
        s.readCommand(); // CWD
        s.send("250 OK\r\n226 Stray transfer complete\r\n");
        s.readCommand(); // MKD
        s.send("550 Permission denied\r\n");
        s.waitForClose();
    });
    ftp::Client client;
    ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
    ASSERT_TRUE(client.login("u", "p"));
    EXPECT_TRUE(client.changeFolder("/a"));
    EXPECT_FALSE(client.makeFolder("/a/b"));
    EXPECT_EQ(client.lastReply().code, 550);
    EXPECT_TRUE(client.alive());
    client.quit();
}

TEST(Client, ActiveModeEndsWhenNoDescriptorIsLeftToAcceptWith)
{
    // The server connects to the client's listener, then every free descriptor of the process
    // is taken away by lowering its limit to the lowest free one: the connection waits to be
    // accepted, and accept() fails on every try. The test thread gives the limit back.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ScriptedServer server([saved](ScriptedServer& s) {
        s.acceptLogin();
        unsigned h[4], p[2];
        if (std::sscanf(s.readCommand().c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0],
                        &p[1]) != 6)
            return;
        s.send("200 PORT ok\r\n");
        s.readCommand(); // RETR
        int data = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(p[0] * 256 + p[1]));
        if (::connect(data, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(data); // nothing waits to be accepted: the test fails on the client's error
            return;
        }
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit none = saved;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &none);
        s.send("150 Opening data connection\r\n425 No data connection\r\n");
        s.waitForClose();
        ::close(data);
    });
    ftp::Options options;
    options.passive = false;
    options.timeout = std::chrono::seconds(5);
    ftp::Client client(options);
    ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
    ASSERT_TRUE(client.login("u", "p"));
    auto transfer = client.openRead("/f");
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(transfer);
    EXPECT_EQ(client.failure().code, ftp::Error::Local);
    EXPECT_NE(client.failure().text().find("Cannot accept the data connection"), std::string::npos)
        << client.failure().text();
    client.quit();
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

namespace {

/// Logs in and starts the transfer the client asks for (RETR or STOR), then falls silent on
/// both connections and keeps them open: a download after some bytes, an upload unread. With
/// `answerAbort`, the ABOR that follows is answered, and so is a PWD after it.
ScriptedServer::Script stallsMidFile(bool answerAbort)
{
    return [answerAbort](ScriptedServer& s) {
        s.acceptLogin();
        s.readCommand(); // EPSV
        s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) + "|)\r\n");
        const std::string verb = s.readCommand().substr(0, 4);
        if ((verb != "RETR" && verb != "STOR") || !s.acceptData())
            return;
        s.send("150 Here it comes\r\n");
        if (verb == "RETR")
            s.sendData(std::string(64 * 1024, 'x'));
        if (!answerAbort) {
            s.waitForClose();
            return;
        }
        if (s.readCommand() != "ABOR")
            return;
        s.send("426 Transfer aborted\r\n226 Abort successful\r\n");
        if (s.readCommand() == "PWD")
            s.send("257 \"/\" is the current folder\r\n");
        s.waitForClose();
    };
}

TEST(Client, AStalledTransferCostsOneDeadline)
{
    // Once the data has been silent for the deadline, the control connection gets only a short
    // wait: the session goes on where the server answers the ABOR, and is given up where not.
    struct
    {
        bool upload;
        bool answerAbort;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.upload ? "upload" : "download") +
                                 (c.answerAbort ? ", ABOR answered" : ", server silent");
        ScriptedServer server(stallsMidFile(c.answerAbort));
        ftp::Options options;
        options.timeout = std::chrono::seconds(2);
        ftp::Client client(options);
        ASSERT_TRUE(client.connect("127.0.0.1", server.port()) && client.login("u", "p")) << what;
        const auto start = std::chrono::steady_clock::now();
        auto transfer = c.upload ? client.openWrite("/f") : client.openRead("/f");
        ASSERT_TRUE(transfer) << what;
        std::vector<char> block(1 << 20, 'x');
        bool moving = true;
        // The kernel takes a few megabytes of an upload that is not read before writes wait.
        for (int i = 0; moving && i < 256; ++i) {
            std::size_t got = 0;
            moving = c.upload ? transfer->write(block.data(), block.size())
                              : transfer->read(block.data(), block.size(), got);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(moving) << what;
        EXPECT_EQ(transfer->failure().code, ftp::Error::Timeout) << what;
        // One deadline and a short wait; waiting for the control reply as well took two.
        EXPECT_LT(took, std::chrono::milliseconds(3500)) << what;
        if (c.answerAbort) {
            EXPECT_EQ(transfer->verdict(), "426 Transfer aborted") << what;
            EXPECT_EQ(client.currentFolder(), "/") << what;
        } else {
            EXPECT_EQ(client.state(), ftp::ControlState::Dead) << what;
        }
        transfer.reset();
        client.quit();
    }
}

} // namespace
