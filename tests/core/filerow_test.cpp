/*
 * Pins the texts that file rows and log lines are made of: sizes, dates, icon choices and times.
 * The size texts have the shape of the ### ### ###.## pattern with a unit added, so a change in
 * pattern formatting can show up in both tables. Separators and locales are passed in, which keeps
 * the expected texts independent of the user's own locale.
 */
#include "core/filerow.h"
#include "core/logline.h"
#include "core/numberpattern.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberPattern, SizePatternTable)
{
    struct
    {
        double value;
        const char* pattern;
        char separator;
        const char* expected;
    } cases[] = {
        {0, "### ### ###.##", '.', "  ."},
        {0.5, "### ### ###.##", '.', "  .5"},
        {1.5, "### ### ###.##", '.', "  1.5"},
        {2, "### ### ###.##", '.', "  2."},
        {1024, "### ### ###.##", '.', " 1 024."},
        {1234567.89, "### ### ###.##", '.', "1 234 567.89"},
        {1234567890.5, "### ### ###.##", '.', "1234 567 890.5"},
        {0.005, "### ### ###.##", '.', "  .01"}, // halves away from zero
        {0.004, "### ### ###.##", '.', "  ."},
        {2.25, "### ### ###.##", ',', "  2,25"},
        {-1.5, "### ### ###.##", '.', "-  1.5"},
        {0, "### ###", '.', " "},
        {1500, "### ###", '.', "1 500"},
        {12.345, "#.##", '.', "12.35"},
        {0.5, "#.##", '.', ".5"},
    };
    // A # with no digit to fill it prints nothing, but the pattern's spaces and separator stay: 2
    // gives two spaces and then 2 with a bare point. Digits beyond the pattern join its first
    // group, as in 1234 567 890.5.
    for (const auto& c : cases)
        EXPECT_EQ(formatNumberPattern(c.value, c.pattern, c.separator), c.expected)
            << c.value << " " << c.pattern;
}

TEST(FileRow, SizeTexts)
{
    // Remote sizes are divided by 1024 and local ones by 1000: 500 bytes give .5 here, where 1024
    // would give .49. The local text also has a space before its unit.
    EXPECT_EQ(remoteSizeText(0, '.'), "  .Kb");
    EXPECT_EQ(remoteSizeText(1536, '.'), "  1.5Kb");
    EXPECT_EQ(remoteSizeText(2048, '.'), "  2.Kb");
    EXPECT_EQ(remoteSizeText(5ull << 30, '.'), "5 242 880.Kb"); // 5 GiB, not wrapped
    EXPECT_EQ(localSizeText(500, '.'), "  .5 Kb");
    EXPECT_EQ(localSizeText(1000, ','), "  1, Kb");
}

TEST(FileRow, FormatFileDate)
{
    EXPECT_EQ(FormatFileDate({2004, 3, 5, 14, 7}), "5.3.2004 14:07");
    // Minutes are padded to two digits; day, month and hour are not.
    EXPECT_EQ(FormatFileDate({2001, 1, 1, 9, 5}), "1.1.2001 9:05");
    EXPECT_EQ(FormatFileDate({2023, 12, 31, 0, 0}), "31.12.2023 0:00");
    // 951782400 is midnight UTC on the leap day; the fields must come out in UTC whatever the
    // machine's time zone.
    SystemTime t = systemTimeFromUnix(951782400 + 13 * 3600 + 59 * 60); // 2000-02-29 13:59 UTC
    EXPECT_EQ(FormatFileDate(t), "29.2.2000 13:59");
}

TEST(FileRow, IconForExtension)
{
    struct
    {
        const char* name;
        int16_t icon;
    } cases[] = {
        {"archive.tar.gz", IconFile},
        {"Photo.JPG", IconPicture},
        {"readme", IconFile},
        {"zip", IconArchive},
        {"name.", IconFile},
        {"clip.MPEG", IconVideo},
        {"a.gif", IconGif},
        {"index.Html", IconWebPage},
        {"x.css", IconScript},
        {"song.vaw", IconSound},
        {"run.bat", IconProgram},
        {"site.ftp", IconText},
        {"", IconFile},
        {"x.tar", IconFile},
    };
    // The text after the last dot decides, in any case. A name without a dot is looked up whole,
    // so zip is an archive while readme falls back to IconFile.
    for (const auto& c : cases)
        EXPECT_EQ(IconForExtension(c.name), c.icon) << c.name;
}

TEST(FileRow, InStrRevAndReverse)
{
    // Results are 1-based positions of the match's first character, or 0 for none; a last argument
    // of 1 ignores case.
    EXPECT_EQ(InStrRev("a.b.c", ".", 1, 0), 4);
    EXPECT_EQ(InStrRev("abc", ".", 1, 0), 0);
    EXPECT_EQ(InStrRev("a.tar.gz", "ar", 1, 0), 4);
    EXPECT_EQ(InStrRev("A.TAR", "ar", 1, 0), 0);
    EXPECT_EQ(InStrRev("A.TAR", "ar", 1, 1), 4);
    EXPECT_EQ(InStrRev("/pub/linux/", "/", 1, 0), 11);
    EXPECT_EQ(InStrRev("/pub/linux/", "/", 2, 0), 5); // start counts from the end
    EXPECT_EQ(InStrRev("", ".", 1, 0), 0);
    EXPECT_EQ(Reverse("abc"), "cba");
    EXPECT_EQ(Reverse(""), "");
}

TEST(LogLine, FormatsInTheGivenLocale)
{
    const std::locale c = std::locale::classic();
    EXPECT_EQ(timedLine("14:07:33", " > Connected to server."), "14:07:33 > Connected to server.\n");
    EXPECT_EQ(plainLine(" > Downloading from: /a, to: /b"), " > Downloading from: /a, to: /b\n");
    EXPECT_EQ(decimalSeparator(c), '.');
    std::tm fields{};
    fields.tm_year = 104;
    fields.tm_mon = 2;
    fields.tm_mday = 5;
    fields.tm_hour = 14;
    fields.tm_min = 7;
    fields.tm_sec = 33;
    // -1 lets mktime work out daylight saving; a fixed 0 could shift the hour in some zones.
    fields.tm_isdst = -1;
    std::time_t when = mktime(&fields);
    EXPECT_EQ(longTime(when, c), "14:07:33");
    EXPECT_EQ(shortDate(when, c), "03/05/04");
    EXPECT_EQ(generalDate(when, c), "03/05/04 14:07:33");
    fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
    // At exactly midnight the time is left out and the date stands alone.
    EXPECT_EQ(generalDate(mktime(&fields), c), "03/05/04");
}

} // namespace
