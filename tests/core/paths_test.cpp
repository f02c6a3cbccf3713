/*
 * Checks the choice of a start folder: the program's own folder if it is writable, else the home
 * folder if that is an absolute path, else the program's folder after all.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(Paths, StartFolderTable)
{
    struct
    {
        const char* id;
        const char* program;
        // Passed in rather than looked up, so the table needs none of these folders on disk.
        bool writable;
        const char* home;
        const char* expected;
    } cases[] = {
        {"built-in-a-user-folder", "/home/ann/src/quillon/build", true, "/home/ann",
         "/home/ann/src/quillon/build"},
        {"unpacked-in-home", "/home/ann/quillon", true, "/home/ann", "/home/ann/quillon"},
        {"installed", "/usr/bin", false, "/home/ann", "/home/ann"},
        {"installed-locally", "/usr/local/bin", false, "/home/ann", "/home/ann"},
        {"installed-root-can-write", "/usr/bin", true, "/root", "/usr/bin"},
        {"installed-no-home", "/usr/bin", false, "", "/usr/bin"},
        {"installed-relative-home", "/usr/bin", false, "ann", "/usr/bin"},
        {"installed-home-is-root", "/usr/bin", false, "/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startFolder(c.program, c.writable, c.home), c.expected) << c.id;
}

} // namespace
