// The engine's own limits, against the scripted server.

#include "ftp/client.h"

#include "support/scripted_server.h"

#include <gtest/gtest.h>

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
