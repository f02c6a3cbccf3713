// How names from outside are shown: every character that a screen or terminal would act on,
// hide or turn around becomes visible.

#include "core/displaytext.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayText, EscapesWhatWouldActHideOrTurnAround)
{
    struct
    {
        // A std::string rather than a char pointer, so that the row with an embedded NUL keeps its
        // full five bytes.
        std::string raw;
        std::string shown;
        // True for the rows with C0 controls, DEL or U+009B; direction marks, zero-width
        // characters and malformed bytes are made visible too, but do not count.
        bool control; ///< no name for a local file
    } cases[] = {
        {"", "", false},
        {"plain.txt", "plain.txt", false},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt", false},
        {"back\\slash", "back\\slash", false},
        {"cr\rlf\ntab\t", "cr\\rlf\\ntab\\t", true},
        {"esc\x1b]0;title\x07", "esc\\x1b]0;title\\x07", true},
        {"bs\b\bdel\x7f", "bs\\x08\\x08del\\x7f", true},
        {std::string("nul\0x", 5), "nul\\x00x", true},
        {"csi\xc2\x9b"
         "31m",
         "csi<U+009B>31m", true},
        {"bidi-\xe2\x80\xaetxt.exe", "bidi-<U+202E>txt.exe", false},
        {"iso\xe2\x81\xa6late\xe2\x81\xa9", "iso<U+2066>late<U+2069>", false},
        {"zero\xe2\x80\x8bwidth\xef\xbb\xbf", "zero<U+200B>width<U+FEFF>", false},
        {"latin1-caf\xe9", "latin1-caf\\xe9", false},
        {"cp1252-\x80", "cp1252-\\x80", false},
        {"overlong-\xc0\xaf", "overlong-\\xc0\\xaf", false},
        {"surrogate-\xed\xa0\x80", "surrogate-\\xed\\xa0\\x80", false},
        {"cut-\xe6\x97", "cut-\\xe6\\x97", false},
        {"mixed\x1b\xe2\x80\xae\xff", "mixed\\x1b<U+202E>\\xff", true},
    };
    for (const auto& c : cases) {
        // Bytes that do not decode as UTF-8 are shown one by one, so the overlong \xc0\xaf gives
        // two escapes. A backslash is not doubled, so the shown text cannot be turned back into
        // the raw name.
        EXPECT_EQ(displayText(c.raw), c.shown) << c.shown;
        EXPECT_EQ(holdsControlCharacter(c.raw), c.control) << c.shown;
    }
}

} // namespace
