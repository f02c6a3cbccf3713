/*
 * Checks the listing parser against one table of lines in MLSD, Unix, DOS and EPLF form, each
 * paired with the entry it must give or with none. The table is used twice: line by line through
 * parseListLine, then joined into a single listing that is fed to ListingParser in many different
 * cuts. Both uses pass the same fixed current time, so dates without a year resolve the same way
 * on any day the tests run. Separate tests cover overlong lines, a missing final line end and the
 * date conversion itself.
 */
#include "ftp/listing.h"

#include "support/grind.h"

#include <gtest/gtest.h>

using ftp::civilToUnix;
using ftp::Entry;

namespace {

// 2026-12-16 12:00 UTC: Unix dates with a time and no year are placed around it.
const int64_t now = *civilToUnix(2026, 12, 16, 12, 0, 0);

// Dereferences the result unchecked, so it may be given only dates that exist. Rows that expect a
// rejected date write std::nullopt instead of calling this.
int64_t at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return *civilToUnix(y, mo, d, h, mi, s);
}

// One listing line and what it must parse to.
struct Row
{
    // Printed with a failed check, since the loops over the table would otherwise not tell which
    // row broke.
    const char* id;
    std::string line;
    // Without a value the line must give no entry at all. That differs from an entry whose size or
    // time is missing, where the name is still listed.
    std::optional<Entry> expected;
};

// The other builders start from this one. What it does not set keeps the defaults of Entry, so
// expectSame also notices a parser that sets a flag or a link target it should not.
Entry file(std::string name, std::optional<uint64_t> size, std::optional<int64_t> time)
{
    Entry e;
    e.name = std::move(name);
    e.size = size;
    e.modified = time;
    return e;
}

Entry dir(std::string name, std::optional<uint64_t> size, std::optional<int64_t> time)
{
    Entry e = file(std::move(name), size, time);
    e.isDir = true;
    return e;
}

// An empty target stands for a link whose line does not say where it leads, as in
// "mlsd-slink-no-target".
Entry link(std::string name, std::optional<uint64_t> size, std::optional<int64_t> time, std::string target)
{
    Entry e = file(std::move(name), size, time);
    e.isLink = true;
    e.linkTarget = std::move(target);
    return e;
}

Entry withUnique(Entry e, std::string unique)
{
    e.unique = std::move(unique);
    return e;
}

// A bad field and a bad line are told apart here. An impossible date, a negative size or a size of
// 2^63 or more only leaves that field empty, while a line without a name, or an MLSD name holding
// a slash, gives no entry. A Unix date without a year takes the year that brings it closest to 16
// December 2026: "Jan  5" becomes 2027, 20 days ahead rather than 345 days back, while "Jul  1"
// stays in 2026. Two-digit DOS years go both ways, 99 to 1999 and 23 to 2023.
const std::vector<Row> rows = {
    // MLSD (times are UTC)
    {"mlsd-file", "type=file;size=1024;modify=20231231220500; notes.txt",
     file("notes.txt", 1024, at(2023, 12, 31, 22, 5))},
    {"mlsd-dir", "type=dir;sizd=4096;modify=20240101000000;perm=flcdmpe; pub",
     dir("pub", 4096, at(2024, 1, 1))},
    {"mlsd-fraction", "modify=20240229235959.123;size=1;type=file; a b  c",
     file("a b  c", 1, at(2024, 2, 29, 23, 59, 59))},
    {"mlsd-case", "Type=DIR;Modify=20240101000000; Up", dir("Up", std::nullopt, at(2024, 1, 1))},
    {"mlsd-cdir", "type=cdir;modify=20240101000000; /home/user", std::nullopt},
    {"mlsd-pdir", "type=pdir;modify=20240101000000; ..", std::nullopt},
    {"mlsd-slink", "type=OS.unix=slink:/etc;size=4; link", link("link", 4, std::nullopt, "/etc")},
    {"mlsd-slink-no-target", "type=OS.unix=slink;size=4; l", link("l", 4, std::nullopt, "")},
    {"mlsd-slink-lookalike", "type=OS.unix=slinkx;size=4; x", file("x", 4, std::nullopt)},
    {"mlsd-unique", "type=dir;perm=el;unique=803g1e33;modify=20240101000000; pub",
     withUnique(dir("pub", std::nullopt, at(2024, 1, 1)), "803g1e33")},
    {"mlsd-bad-date", "type=file;size=5;modify=20230230120000; feb30", file("feb30", 5, std::nullopt)},
    {"mlsd-huge-size", "type=file;size=18446744073709551615; big", file("big", std::nullopt, std::nullopt)},
    {"mlsd-size-2^40", "type=file;size=1099511627776; t", file("t", 1099511627776ull, std::nullopt)},
    {"mlsd-negative-size", "type=file;size=-1; neg", file("neg", std::nullopt, std::nullopt)},
    {"mlsd-slash-name", "type=file;size=1; ../etc/passwd", std::nullopt},
    // Unix ls -l
    {"unix-file-time", "-rw-r--r--   1 owner group   1024 Dec 10 22:05 notes.txt",
     file("notes.txt", 1024, at(2026, 12, 10, 22, 5))},
    {"unix-file-year", "-rw-r--r--   1 owner group   2500 Jan  3  2019 old file",
     file("old file", 2500, at(2019, 1, 3))},
    {"unix-no-group", "-rw-r--r--   1 owner   512 Mar  1  2020 readme", file("readme", 512, at(2020, 3, 1))},
    {"unix-numeric-owners", "drwxr-xr-x   2 1000 1000   4096 Nov 30 09:15 src",
     dir("src", 4096, at(2026, 11, 30, 9, 15))},
    {"unix-last-year", "-rw-r--r--   1 u g   1 Jul  1 10:00 summer", file("summer", 1, at(2026, 7, 1, 10))},
    {"unix-future-next-year", "-rw-r--r--   1 u g   1 Jan  5 08:00 ahead",
     file("ahead", 1, at(2027, 1, 5, 8))},
    {"unix-future-this-year", "-rw-r--r--   1 u g   1 Dec 20 08:00 soon",
     file("soon", 1, at(2026, 12, 20, 8))},
    {"unix-symlink", "lrwxrwxrwx   1 root root      7 Mar  1  2021 web -> /var/www",
     link("web", 7, at(2021, 3, 1), "/var/www")},
    {"unix-symlink-up", "lrwxrwxrwx   1 u g      2 Mar  1  2021 my loop -> ..",
     link("my loop", 2, at(2021, 3, 1), "..")},
    {"unix-arrow-in-file-name", "-rw-r--r--   1 u g   1 Mar  1  2021 a -> b",
     file("a -> b", 1, at(2021, 3, 1))},
    {"unix-device", "crw-rw-rw-   1 root root   1,   3 Mar  1  2021 null",
     file("null", std::nullopt, at(2021, 3, 1))},
    {"unix-leading-blanks-kept", "-rw-r--r--   1 u g   9 Mar  1  2021   spaced ",
     file("  spaced ", 9, at(2021, 3, 1))},
    {"unix-long-iso", "-rw-r--r-- 1 u g 77 2023-12-31 22:05 iso.txt",
     file("iso.txt", 77, at(2023, 12, 31, 22, 5))},
    {"unix-acl-plus", "-rw-r--r--+  1 u g  12 Mar  1  2021 acl", file("acl", 12, at(2021, 3, 1))},
    {"unix-owner-named-like-month", "-rw-r--r-- 1 may jun 3 Feb  2  2022 m", file("m", 3, at(2022, 2, 2))},
    {"unix-impossible-date", "-rw-r--r--   1 u g   1 Feb 31  2021 bad", file("bad", 1, std::nullopt)},
    {"unix-size-beyond-2^63", "-rw-r--r--   1 u g   99999999999999999999 Mar  1  2021 huge",
     file("huge", std::nullopt, at(2021, 3, 1))},
    {"unix-utf8", "-rw-r--r--   1 u g   3 Mar  1  2021 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd",
     file("\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd", 3, at(2021, 3, 1))},
    {"unix-latin1", "-rw-r--r--   1 u g   3 Mar  1  2021 caf\xe9", file("caf\xe9", 3, at(2021, 3, 1))},
    {"unix-dot", "drwxr-xr-x   2 u g   4096 Mar  1  2021 .", dir(".", 4096, at(2021, 3, 1))},
    {"unix-total", "total 12", std::nullopt},
    {"unix-no-name", "-rw-r--r--   1 u g   1 Mar  1  2021", std::nullopt},
    // DOS / IIS
    {"iis-dir", "12-31-23  10:05PM       <DIR>          My Folder",
     dir("My Folder", std::nullopt, at(2023, 12, 31, 22, 5))},
    {"iis-file", "01-02-2024  09:30AM                 2500 report.pdf",
     file("report.pdf", 2500, at(2024, 1, 2, 9, 30))},
    {"iis-noon-midnight", "06-15-99  12:00AM  10 mid", file("mid", 10, at(1999, 6, 15, 0, 0))},
    {"iis-24h", "06-15-2020  23:59  1,234 commas", file("commas", 1234, at(2020, 6, 15, 23, 59))},
    {"iis-bad-hour", "06-15-2020  13:00PM  1 x", std::nullopt},
    // EPLF
    {"eplf-file", "+i8388621.48594,m825718503,r,s280,\tdjb.html", file("djb.html", 280, 825718503)},
    {"eplf-dir", "+i8388621.50690,m824255907,/,\t514", dir("514", std::nullopt, 824255907)},
    {"eplf-time-near-2^63", "+m9223372036854775000,s1,\tfar", file("far", 1, std::nullopt)},
    {"eplf-time-year-9999", "+m253402300799,s1,\tlast", file("last", 1, 253402300799)},
    // Garbage
    {"garbage", "\x01\x02\xff garbage", std::nullopt},
    {"empty", "", std::nullopt},
    {"only-blanks", "      ", std::nullopt},
};

// Compares field by field, so a failure names the field that differs. The ASSERT ends only this
// function, and the caller goes on with its next row.
void expectSame(const std::optional<Entry>& got, const std::optional<Entry>& want, const char* id)
{
    ASSERT_EQ(got.has_value(), want.has_value()) << id;
    // Both sides are known to be empty here, and the dereferences below need a value.
    if (!want)
        return;
    EXPECT_EQ(got->name, want->name) << id;
    EXPECT_EQ(got->isDir, want->isDir) << id;
    EXPECT_EQ(got->size, want->size) << id;
    EXPECT_EQ(got->modified, want->modified) << id;
    EXPECT_EQ(got->isLink, want->isLink) << id;
    EXPECT_EQ(got->linkTarget, want->linkTarget) << id;
    EXPECT_EQ(got->unique, want->unique) << id;
}

// Parses each row with no neighbours, so a failure here lies in the handling of that line and not
// in the splitting into lines.
TEST(ListingParser, EachFormatLineAlone)
{
    for (const auto& row : rows)
        expectSame(ftp::parseListLine(row.line, now), row.expected, row.id);
}

// The formats are mixed in one listing, so the parser must recognise the format of each line on
// its own, and a rejected line must not disturb the ones after it.
TEST(ListingParser, AllLinesAsOneListingAtEveryCut)
{
    std::string listing;
    // Points into rows, which is constant and outlives the test. It holds only the rows that give
    // an entry, in listing order, so its index matches that of the parser's entries.
    std::vector<const Row*> expected;
    for (const auto& row : rows) {
        // Mixes both line ends. The choice follows the number of entries expected so far, not the
        // row number: with none yet it is CRLF, after one it is LF, and a run of rejected rows
        // keeps the same line end.
        listing += row.line + (expected.size() % 2 ? "\n" : "\r\n");
        if (row.expected)
            expected.push_back(&row);
    }
    for (const auto& chunks : testing_support::grind(listing)) {
        // A fresh parser for every cut, since entries pile up in the parser across feeds.
        ftp::ListingParser parser(now);
        for (auto chunk : chunks)
            parser.feed(chunk);
        parser.finish();
        // Must hold before the loop below indexes the entries, and it stops the test at the first
        // cut that loses or adds a line.
        ASSERT_EQ(parser.entries().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            expectSame(parser.entries()[i], expected[i]->expected, expected[i]->id);
    }
}

TEST(ListingParser, LastLineWithoutLineEndAndOverlongLinesSkipped)
{
    ftp::ListingParser parser(now);
    // The name alone has maxLine characters, so with the fields before it the line is over the
    // limit. It must be dropped whole, not cut short, and the line after it must still be read.
    parser.feed("-rw-r--r-- 1 u g 1 Mar  1  2021 " + std::string(ftp::ListingParser::maxLine, 'n') + "\n");
    parser.feed("-rw-r--r-- 1 u g 1 Mar  1  2021 last");
    // The last line has no line end, so finish() is what tells the parser that it is complete.
    parser.finish();
    ASSERT_EQ(parser.entries().size(), 1u);
    EXPECT_EQ(parser.entries()[0].name, "last");
}

TEST(ListingParser, CivilDatesAreChecked)
{
    EXPECT_EQ(civilToUnix(1970, 1, 1, 0, 0, 0), 0);
    // 11016 days after the epoch, times 86400 seconds. The year 2000 is a leap year because 400
    // divides it, while 1900 below is not, being divisible by 100 but not by 400.
    EXPECT_EQ(civilToUnix(2000, 2, 29, 0, 0, 0), 951782400);
    EXPECT_FALSE(civilToUnix(1900, 2, 29, 0, 0, 0));
    EXPECT_FALSE(civilToUnix(2023, 13, 1, 0, 0, 0));
    EXPECT_FALSE(civilToUnix(2023, 4, 31, 0, 0, 0));
    // Hours end at 23, so 24:00 is refused and not carried over into the next day.
    EXPECT_FALSE(civilToUnix(2023, 1, 1, 24, 0, 0));
}

} // namespace
