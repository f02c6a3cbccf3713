// The commands a batch costs: a folder opened and three files downloaded through the operation
// layer, against a scripted server that writes down every command and reply in order. Each
// command that is not needed is a round trip that a real link charges for every file.

#include "session/wininet.h"

#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using testing_support::ScriptedServer;

namespace {

struct File
{
    std::string name;
    std::string content;
};

const std::vector<File> g_files = {{"a", "one"}, {"b", "four"}, {"c", "fives"}};

struct Behaviour
{
    const char* id;
    std::string features;   ///< the FEAT reply's lines between its first and last
    bool sizeInAnswer;      ///< the 150 reply to RETR names the size, "(N bytes)"
    int listedOff;          ///< the listing's sizes are this far from the files' (out of date)
    const char* transcript; ///< after login: what came ("> ") and what was answered ("< "), in order
};

std::string listing(bool mlsd, int off)
{
    std::string text;
    for (const File& f : g_files) {
        const std::string size = std::to_string(static_cast<int>(f.content.size()) + off);
        text += mlsd ? "type=file;size=" + size + "; " + f.name + "\r\n"
                     : "-rw-r--r--   1 owner group " + size + " Dec 31 22:05 " + f.name + "\r\n";
    }
    return text;
}

/// Answers every command as a small server would, and writes each command and reply code down.
void serve(ScriptedServer& s, const Behaviour& b, std::string& transcript)
{
    const File* retrieving = nullptr;
    const auto reply = [&](const std::string& line) {
        transcript += "< " + line.substr(0, 3) + "\n";
        s.send(line + "\r\n");
    };
    const auto transfer = [&](const std::string& opening, const std::string& bytes) {
        if (!s.acceptData())
            return;
        reply(opening);
        s.sendData(bytes);
        s.closeData();
        reply("226 Transfer complete");
    };
    s.send("220 scripted\r\n");
    bool loggedIn = false;
    // Bounded: a client that loops would run out of these long before the test's time.
    for (int n = 0; n < 100; ++n) {
        const std::string line = s.readCommand();
        if (line.empty())
            return;
        const std::string verb = line.substr(0, line.find(' '));
        const std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
        if (loggedIn)
            transcript += "> " + line + "\n";
        retrieving = nullptr;
        for (const File& f : g_files)
            if (argument == "/pub/" + f.name)
                retrieving = &f;
        if (verb == "USER") {
            reply("331 password please");
        } else if (verb == "PASS") {
            reply("230 in");
        } else if (verb == "FEAT") {
            s.send("211-Features:\r\n" + b.features + "211 End\r\n");
        } else if (verb == "OPTS" || verb == "TYPE") {
            reply("200 OK");
            // Login ends with TYPE I: the transcript starts after it.
            if (verb == "TYPE") {
                loggedIn = true;
                transcript.clear();
            }
        } else if (verb == "PWD") {
            reply("257 \"/\" is the current folder");
        } else if (verb == "CWD") {
            reply("250 OK");
        } else if (verb == "SIZE" && retrieving) {
            reply("213 " + std::to_string(retrieving->content.size()));
        } else if (verb == "EPSV") {
            reply("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) + "|)");
        } else if (verb == "MLSD" || verb == "LIST") {
            transfer("150 Here comes the listing", listing(verb == "MLSD", b.listedOff));
        } else if (verb == "RETR" && retrieving) {
            const std::string size = std::to_string(retrieving->content.size());
            transfer(b.sizeInAnswer
                         ? "150 Opening BINARY mode data connection for " + argument + " (" + size + " bytes)"
                         : "150 File status okay",
                     retrieving->content);
        } else if (verb == "QUIT") {
            reply("221 Bye");
            return;
        } else {
            reply("502 Not here");
        }
    }
}

const Behaviour g_behaviours[] = {
    // The listing's sizes are exact: neither SIZE nor the answer to RETR is needed.
    {"mlsd-sizes", " MLST type*;size*;modify*;\r\n SIZE\r\n EPSV\r\n", false, 0,
     "> CWD /pub/\n< 250\n"
     "> EPSV\n< 229\n> MLSD\n< 150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/a\n< 150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/b\n< 150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/c\n< 150\n< 226\n"},
    // LIST's sizes are what the server shows; its answer to RETR names the size, which SIZE
    // confirms once.
    {"size-in-answer", " SIZE\r\n EPSV\r\n", true, 0,
     "> CWD /pub/\n< 250\n"
     "> EPSV\n< 229\n> LIST\n< 150\n< 226\n"
     "> SIZE /pub/a\n< 213\n> EPSV\n< 229\n> RETR /pub/a\n< 150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/b\n< 150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/c\n< 150\n< 226\n"},
    // Nothing but SIZE tells the size now.
    {"size-only", " SIZE\r\n EPSV\r\n", false, 0,
     "> CWD /pub/\n< 250\n"
     "> EPSV\n< 229\n> LIST\n< 150\n< 226\n"
     "> SIZE /pub/a\n< 213\n> EPSV\n< 229\n> RETR /pub/a\n< 150\n< 226\n"
     "> SIZE /pub/b\n< 213\n> EPSV\n< 229\n> RETR /pub/b\n< 150\n< 226\n"
     "> SIZE /pub/c\n< 213\n> EPSV\n< 229\n> RETR /pub/c\n< 150\n< 226\n"},
    // The files changed since they were listed, as the answer to RETR shows: that opening is
    // dropped, and SIZE tells the size now.
    {"listing-out-of-date", " MLST type*;size*;modify*;\r\n SIZE\r\n EPSV\r\n", true, 1,
     "> CWD /pub/\n< 250\n"
     "> EPSV\n< 229\n> MLSD\n< 150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/a\n< 150\n< 226\n> SIZE /pub/a\n< 213\n> EPSV\n< 229\n> RETR /pub/a\n< "
     "150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/b\n< 150\n< 226\n> SIZE /pub/b\n< 213\n> EPSV\n< 229\n> RETR /pub/b\n< "
     "150\n< 226\n"
     "> EPSV\n< 229\n> RETR /pub/c\n< 150\n< 226\n> SIZE /pub/c\n< 213\n> EPSV\n< 229\n> RETR /pub/c\n< "
     "150\n< 226\n"},
};

TEST(RoundTrips, ABatchOfThreeFilesSendsOnlyWhatItNeeds)
{
    HINTERNET hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    InternetSetTimeout(hOpen, std::chrono::seconds(5));
    for (const Behaviour& b : g_behaviours) {
        std::string transcript;
        {
            ScriptedServer server([&](ScriptedServer& s) { serve(s, b, transcript); });
            HINTERNET hConnection =
                InternetConnectA(hOpen, "127.0.0.1", static_cast<int16_t>(server.port()), "u", "p",
                                 INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
            ASSERT_NE(hConnection, 0u) << b.id << ": " << InternetLastError();
            // As a click on the folder does: make it current, then list it.
            ASSERT_TRUE(FtpSetCurrentDirectoryA(hConnection, "/pub/")) << b.id << ": " << InternetLastError();
            WIN32_FIND_DATAA data;
            HINTERNET hFind = FtpFindFirstFileA(hConnection, "/pub/*.*", &data, 0, 0);
            ASSERT_NE(hFind, 0u) << b.id << ": " << InternetLastError();
            std::vector<std::pair<std::string, std::optional<uint64_t>>> rows;
            do {
                rows.emplace_back(data.cFileName,
                                  data.sizeKnown ? std::optional<uint64_t>(data.nFileSizeLow) : std::nullopt);
            } while (InternetFindNextFileA(hFind, &data));
            InternetCloseHandle(hFind);
            ASSERT_EQ(rows.size(), g_files.size()) << b.id;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                HINTERNET hFile = FtpOpenListedFileA(hConnection, "/pub/" + rows[i].first, rows[i].second);
                ASSERT_NE(hFile, 0u) << b.id << " " << rows[i].first << ": " << InternetLastError();
                EXPECT_EQ(FtpGetFileSize(hFile), g_files[i].content.size()) << b.id << " " << rows[i].first;
                char buffer[64];
                uint32_t got = 0;
                ASSERT_TRUE(InternetReadFile(hFile, buffer, sizeof buffer, &got))
                    << b.id << ": " << InternetLastError();
                EXPECT_EQ(std::string(buffer, got), g_files[i].content) << b.id;
                EXPECT_TRUE(InternetCloseHandle(hFile)) << b.id << ": " << InternetLastError();
            }
            InternetCloseHandle(hConnection);
        }
        // Without QUIT's exchange, which ends every session alike.
        const auto quit = transcript.find("> QUIT");
        EXPECT_EQ(transcript.substr(0, quit), b.transcript) << b.id;
    }
    InternetCloseHandle(hOpen);
}

} // namespace
