/*
 * Feeds control-connection text to ReplyReader and checks the replies it puts together. Each table
 * case is replayed in many different cuts, because a reply may arrive split at any byte, and the
 * result must not depend on where. Feeding comes first, then complete replies are taken out in
 * order until none is left. A broken line makes feed() return false and leaves the reader failed
 * for good.
 */
#include "ftp/reply.h"

#include "support/grind.h"

#include <gtest/gtest.h>

using ftp::ReplyReader;

namespace {

struct ReplyCase
{
    const char* id;
    std::string input;
    std::vector<int> codes;         ///< complete replies expected, in order
    bool protocolError = false;     ///< the stream must be rejected
    std::string lastReplyText = {}; ///< text of the last complete reply, when checked
};

// The line is n + 6 bytes long, counting "220 " and the CRLF. So maxLine - 6 gives exactly maxLine
// bytes, which must pass, and maxLine + 10 gives 16 too many.
std::string longLine(std::size_t n)
{
    return "220 " + std::string(n, 'x') + "\r\n";
}

// Each added line is 55 bytes with its CRLF, so maxReply / 50 of them come to about 1.1 times
// maxReply. No closing "250 " line follows, so only the size limit can end this reply.
std::string manyLines(std::size_t count)
{
    std::string s = "250-start\r\n";
    for (std::size_t i = 0; i < count; ++i)
        s += " line of a very long multi-line reply that never ends\r\n";
    return s;
}

// A multi-line reply ends only at its own code followed by a space: in a 220 reply, "221 nope" is
// just text. The first digit must be 1 to 5.
const std::vector<ReplyCase> cases = {
    {"single", "220 Welcome\r\n", {220}, false, "220 Welcome"},
    {"bare-lf", "220 Welcome\n331 Password\n", {220, 331}},
    {"code-only", "200\r\n", {200}},
    {"two-in-one-packet", "150 Opening\r\n226 Done\r\n", {150, 226}},
    {"multi-line",
     "211-Features:\r\n MLST size*;\r\n UTF8\r\n211 End\r\n",
     {211},
     false,
     "211-Features:\n MLST size*;\n UTF8\n211 End"},
    {"multi-line-inner-codes", "230-Hello\r\n230-still\r\n200 not the end\r\n230 End\r\n", {230}},
    {"multi-line-other-code-space", "220-x\r\n221 nope\r\n220 yes\r\n", {220}},
    {"incomplete", "220-Welcome\r\n and more", {}},
    {"four-digits", "2300 what\r\n", {}, true},
    {"two-digits", "23 what\r\n", {}, true},
    {"first-digit-6", "600 what\r\n", {}, true},
    {"first-digit-0", "020 what\r\n", {}, true},
    {"letters", "abc def\r\n", {}, true},
    {"empty-line", "\r\n", {}, true},
    {"line-too-long", longLine(ReplyReader::maxLine + 10), {}, true},
    {"line-at-limit", longLine(ReplyReader::maxLine - 6), {220}},
    {"reply-too-long", manyLines(ReplyReader::maxReply / 50), {}, true},
};

TEST(ReplyReader, TableGroundAtEveryCut)
{
    for (const auto& c : cases) {
        for (const auto& chunks : testing_support::grind(c.input)) {
            ReplyReader reader;
            bool ok = true;
            // feed() stands first so that it runs even after a failure. With the operands swapped,
            // the chunks after the first refusal would never reach the reader.
            for (auto chunk : chunks)
                ok = reader.feed(chunk) && ok;
            std::vector<int> codes;
            std::string lastText;
            while (reader.hasReply()) {
                auto r = reader.take();
                codes.push_back(r.code);
                lastText = r.text();
            }
            ASSERT_EQ(!ok, c.protocolError) << c.id;
            ASSERT_EQ(reader.failed(), c.protocolError) << c.id;
            // Only the refusal matters for a rejected stream, so the codes are compared just for
            // accepted ones.
            if (!c.protocolError) {
                ASSERT_EQ(codes, c.codes) << c.id;
            }
            if (!c.lastReplyText.empty()) {
                ASSERT_EQ(lastText, c.lastReplyText) << c.id;
            }
        }
    }
}

TEST(ReplyReader, LastTextIsTheWordsAfterTheCode)
{
    ReplyReader reader;
    reader.feed("550-No\r\n550 Permission denied.\r\n");
    ASSERT_TRUE(reader.hasReply());
    auto r = reader.take();
    EXPECT_EQ(r.lastText(), "Permission denied.");
    // The kind is the first digit of the code, 5 for 550.
    EXPECT_EQ(r.kind(), 5);
}

// The second line would be a valid reply on its own, but after a fault the reader can no longer
// know where a reply starts.
TEST(ReplyReader, NothingIsAcceptedAfterAProtocolError)
{
    ReplyReader reader;
    EXPECT_FALSE(reader.feed("99 bad\r\n"));
    EXPECT_FALSE(reader.feed("220 fine\r\n"));
    EXPECT_FALSE(reader.hasReply());
}

} // namespace
