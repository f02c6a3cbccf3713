// Commands sent together, without waiting for each answer: the login's FEAT and TYPE I, and the
// OPTS that goes out with the next command. The scripted server writes down what came ("> ")
// before which answer ("< "), so the transcript shows what was sent together. A server that
// loses what came with a command is found out once, and the client then waits for each answer;
// either way every command gets its own answer, refusals in the middle of a batch included.

#include "ftp/client.h"

#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

using testing_support::ScriptedServer;

namespace {

struct Behaviour
{
    const char* id;
    bool readsAll; ///< answers every command that came in one read; else only the first
    const char* transcript;
};

/// Answers a login, PWD and RETR of /a and /b (a refusal for anything else), and writes the
/// transcript down. A second connection is taken when the client leaves the first.
void serve(ScriptedServer& s, const Behaviour& b, std::string& transcript)
{
    const auto reply = [&](const std::string& line) {
        transcript += "< " + line.substr(0, 3) + "\n";
        s.send(line + "\r\n");
    };
    s.send("220 scripted\r\n");
    // Bounded: a client that loops would run out of these long before the test's time.
    for (int n = 0; n < 100; ++n) {
        std::deque<std::string> came{s.readCommand()};
        if (came.front().empty()) {
            if (!s.acceptAnother())
                return;
            transcript += "-- a new connection\n";
            s.send("220 scripted\r\n");
            continue;
        }
        transcript += "> " + came.front() + "\n";
        while (s.commandWaiting()) {
            came.push_back(s.readCommand());
            transcript += "> " + came.back() + (b.readsAll ? "\n" : " (lost)\n");
        }
        if (!b.readsAll) {
            s.dropWaiting();
            came.resize(1);
        }
        for (const std::string& line : came) {
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "USER") {
                reply("331 password please");
            } else if (verb == "PASS") {
                reply("230 in");
            } else if (verb == "FEAT") {
                transcript += "< 211\n";
                s.send("211-Features:\r\n UTF8\r\n EPSV\r\n211 End\r\n");
            } else if (verb == "TYPE") {
                reply("200 binary");
            } else if (verb == "OPTS") {
                reply("501 Invalid argument"); // as pyftpdlib, which lists UTF8 all the same
            } else if (verb == "PWD") {
                reply("257 \"/\" is the current folder");
            } else if (verb == "EPSV") {
                reply("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) + "|)");
            } else if (line == "RETR /a" || line == "RETR /b") {
                if (!s.acceptData())
                    return;
                reply("150 Here it comes");
                s.sendData(line.substr(6));
                s.closeData();
                reply("226 Transfer complete");
            } else if (verb == "QUIT") {
                reply("221 Bye");
                return;
            } else {
                // The data connection the client opened for it is dropped, as servers do.
                if (s.acceptData())
                    s.closeData();
                reply("550 No such file");
            }
        }
    }
}

const char* const g_batch = "> EPSV\n< 229\n> RETR /a\n< 150\n< 226\n"
                            "> EPSV\n< 229\n> RETR /x\n< 550\n"
                            "> EPSV\n< 229\n> RETR /b\n< 150\n< 226\n";

const Behaviour g_behaviours[] = {
    // FEAT and TYPE I arrive together, and OPTS with PWD: two round trips fewer.
    {"answers-together", true,
     "> USER u\n< 331\n> PASS p\n< 230\n"
     "> FEAT\n> TYPE I\n< 211\n< 200\n"
     "> OPTS UTF8 ON\n> PWD\n< 501\n< 257\n"},
    // The server drops TYPE I: the client gives that connection up and logs in again on a new
    // one, one command at a time, and stays with that for the rest of the session.
    {"loses-what-came-along", false,
     "> USER u\n< 331\n> PASS p\n< 230\n"
     "> FEAT\n> TYPE I (lost)\n< 211\n"
     "-- a new connection\n"
     "> USER u\n< 331\n> PASS p\n< 230\n"
     "> FEAT\n< 211\n> TYPE I\n< 200\n> OPTS UTF8 ON\n< 501\n> PWD\n< 257\n"},
};

TEST(CommandsSentTogether, EachCommandGetsItsOwnAnswer)
{
    for (const Behaviour& b : g_behaviours) {
        std::string transcript;
        {
            ScriptedServer server([&](ScriptedServer& s) { serve(s, b, transcript); });
            ftp::Options options;
            options.timeout = std::chrono::seconds(5);
            ftp::Client client(options);
            ASSERT_TRUE(client.connect("127.0.0.1", server.port())) << b.id;
            ASSERT_TRUE(client.login("u", "p")) << b.id << ": " << client.failure().text();
            EXPECT_EQ(client.currentFolder(), "/") << b.id;
            for (const char* name : {"/a", "/x", "/b"}) {
                auto transfer = client.openRead(name);
                if (std::string(name) == "/x") {
                    EXPECT_EQ(transfer, nullptr) << b.id;
                    EXPECT_EQ(client.lastReply().code, 550) << b.id;
                    EXPECT_TRUE(client.alive()) << b.id;
                    continue;
                }
                ASSERT_NE(transfer, nullptr) << b.id << " " << name << ": " << client.failure().text();
                char buffer[16];
                std::size_t got = 0;
                ASSERT_TRUE(transfer->read(buffer, sizeof buffer, got))
                    << b.id << ": " << transfer->failure().text();
                EXPECT_EQ(std::string(buffer, got), std::string(name).substr(1)) << b.id;
                EXPECT_TRUE(transfer->close()) << b.id << ": " << transfer->failure().text();
            }
            client.quit();
        }
        EXPECT_EQ(transcript, std::string(b.transcript) + g_batch + "> QUIT\n< 221\n") << b.id;
    }
}

} // namespace
