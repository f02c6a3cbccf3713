/*
 * Feeds the ftp parsers fixed server replies and compares each result with the expected port,
 * folder or size. Every test walks a table of its own, in which an empty optional means that the
 * reply must be rejected and not turned into a guessed value. The tests share no state and need no
 * server, so a row can be added without touching the others.
 */
#include "ftp/decoders.h"

#include <gtest/gtest.h>

namespace {

TEST(Decoders, Pasv227)
{
    // The port is the fifth number times 256 plus the sixth: 7,208 gives 1792 + 208 = 2000.
    // Brackets are optional, but six complete numbers are not. A number above 255 is rejected even
    // in a place where the port would still fit, and so is port 0.
    struct
    {
        const char* text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,80).", 195 * 256 + 80},
        {"227 Entering Passive Mode (10,1,2,3,4,1)", 1025},
        {"227 =192,168,1,2,0,21", 21},
        {"227 Passive 127,0,0,1,7,208 ok", 2000},
        {"227 Entering Passive Mode (127,0,0,1,256,1).", std::nullopt},
        {"227 Entering Passive Mode (127,0,0,1,1).", std::nullopt},
        {"227 Entering Passive Mode (127,0,0,1,0,0).", std::nullopt},
        {"227 Entering Passive Mode (1270,0,0,1,4,1).", std::nullopt},
        {"227 Entering Passive Mode ().", std::nullopt},
        {"227 Entering Passive Mode (127,0,0,1,4,", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::parse227(c.text), c.port) << c.text;
}

TEST(Decoders, Epsv229)
{
    // The separator need not be a bar, as the row with exclamation marks shows, but three must
    // stand before the port and one after it. Ports run from 1 to 65535.
    struct
    {
        const char* text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering Extended Passive Mode (!!!21!)", 21},
        {"229 Entering Extended Passive Mode (|||0|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||65536|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||-5|)", std::nullopt},
        {"229 Entering Extended Passive Mode (||6446|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||6446)", std::nullopt},
        {"229 no brackets", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::parse229(c.text), c.port) << c.text;
}

TEST(Decoders, Pwd257)
{
    // The expected folders all run from the first quote to the last one in the reply, with doubled
    // quotes inside reduced to one. A single quote inside is kept, so that both styles of quoting
    // give the same folder.
    struct
    {
        const char* text;
        std::optional<std::string> folder;
    } cases[] = {
        {"257 \"/\" is the current directory", "/"},
        {"257 \"/home/a b\"", "/home/a b"},
        {"257 \"/say \"\"hi\"\"\" created", "/say \"hi\""},
        {"257 \"/say \"hi\"\" is current", "/say \"hi\""},          // quotes not doubled (pure-ftpd)
        {"257 \"/odd\"name\" is current directory.", "/odd\"name"}, // a lone inner quote
        {"257 no quotes", std::nullopt},
        {"257 \"/unterminated", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::parse257(c.text), c.folder) << c.text;
}

TEST(Decoders, Size213ReadFromTheEnd)
{
    // The digits at the end count, so words before them do no harm. 4294967296 is 2^32 and would
    // be lost in 32 bits. A minus sign must reject the reply rather than leave a size of 1.
    struct
    {
        const char* text;
        std::optional<uint64_t> size;
    } cases[] = {
        {"1024", 1024},
        {"0", 0},
        {"File size: 4294967296", 4294967296ull},
        {"9223372036854775807", 9223372036854775807ull},
        {"9223372036854775808", std::nullopt}, // beyond 2^63 - 1
        {"99999999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"unknown", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::parse213(c.text), c.size) << c.text;
}

TEST(Decoders, SizeNamedAtTheEndOfTheAnswerToRetr)
{
    // Only a bracketed count at the very end is accepted, give or take a full stop and trailing
    // spaces. The word "bytes" must be in lower case, and an empty or negative count gives no
    // size, whereas 0 is a valid one.
    struct
    {
        const char* text;
        std::optional<uint64_t> size;
    } cases[] = {
        {"Opening BINARY mode data connection for /small/f0005 (4096 bytes).", 4096},
        {"Opening BINARY mode data connection for f0005 (4096 bytes)", 4096},
        {"Opening BINARY mode data connection for empty (0 bytes).", 0},
        {"Opening for big.iso (5000000000 bytes).  ", 5000000000ull},
        {"Opening for x (9223372036854775808 bytes).", std::nullopt}, // beyond 2^63 - 1
        {"Opening for x (-1 bytes).", std::nullopt},
        {"Opening for x ( bytes).", std::nullopt},
        {"Opening for x (4096 bytes) now.", std::nullopt}, // not at the end
        {"Opening for x 4096 bytes).", std::nullopt},
        {"Opening for x (4096 Bytes).", std::nullopt},
        {"File status okay; about to open data connection.", std::nullopt},
        {"Opening BINARY mode data connection.", std::nullopt},
        {"(7 bytes)", 7},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::parseAnnouncedSize(c.text), c.size) << c.text;
}

} // namespace
