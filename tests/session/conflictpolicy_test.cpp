// What becomes of a file that is already where a folder transfer puts one.

#include "session/conflictpolicy.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Action = ConflictDecision::Action;

// Runs decideConflict over tables of answers and planned files and checks the action, the resume
// offset or the new name it gives back. planned() fixes both paths so that only sizes and times
// vary, and it fills in an existing target even when both of that target's facts are unknown. A
// callback that says whether a path is taken stands in for the target folder, so the cases need
// neither disk nor server.
PlannedFile planned(std::optional<uint64_t> size, std::optional<int64_t> time,
                    std::optional<uint64_t> thereSize, std::optional<int64_t> thereTime)
{
    return PlannedFile{"/src/f.txt", "/dst/f.txt", size, time, ExistingTarget{thereSize, thereTime}};
}

TEST(ConflictPolicy, EachAnswerAgainstTheFactsKnown)
{
    // Marks a size or time nobody told. Where the answer needs the missing fact the file is
    // replaced: under OverwriteIfNewerOrSizeDiffers, an older source is still sent when the size
    // there is unknown.
    const std::nullopt_t unknown = std::nullopt;
    struct
    {
        const char* id;
        ConflictAnswer answer;
        PlannedFile file;
        Action action;
        // Only a resume goes on from a byte other than 0: with 40 of 100 bytes there it is 40. An
        // empty target still counts as a resume, from 0.
        uint64_t offset;
    } cases[] = {
        {"overwrite", ConflictAnswer::Overwrite, planned(10, 100, 10, 200), Action::Replace, 0},
        {"skip", ConflictAnswer::Skip, planned(10, 300, 5, 200), Action::Skip, 0},
        {"newer", ConflictAnswer::OverwriteIfNewerOrSizeDiffers, planned(10, 300, 10, 200), Action::Replace,
         0},
        {"same", ConflictAnswer::OverwriteIfNewerOrSizeDiffers, planned(10, 200, 10, 200), Action::Skip, 0},
        {"older", ConflictAnswer::OverwriteIfNewerOrSizeDiffers, planned(10, 100, 10, 200), Action::Skip, 0},
        {"older-other-size", ConflictAnswer::OverwriteIfNewerOrSizeDiffers, planned(9, 100, 10, 200),
         Action::Replace, 0},
        {"newer-no-size", ConflictAnswer::OverwriteIfNewerOrSizeDiffers, planned(10, 100, unknown, 200),
         Action::Replace, 0},
        {"no-time-there", ConflictAnswer::OverwriteIfNewerOrSizeDiffers, planned(10, 100, 10, unknown),
         Action::Replace, 0},
        {"no-time-here", ConflictAnswer::OverwriteIfNewerOrSizeDiffers, planned(10, unknown, 10, 200),
         Action::Replace, 0},
        {"resume-shorter", ConflictAnswer::Resume, planned(100, 1, 40, 2), Action::Resume, 40},
        {"resume-empty", ConflictAnswer::Resume, planned(100, 1, 0, 2), Action::Resume, 0},
        {"resume-equal", ConflictAnswer::Resume, planned(100, 1, 100, 2), Action::Skip, 0},
        {"resume-longer", ConflictAnswer::Resume, planned(100, 1, 140, 2), Action::Replace, 0},
        {"resume-no-size-there", ConflictAnswer::Resume, planned(100, 1, unknown, 2), Action::Replace, 0},
        {"resume-no-size-here", ConflictAnswer::Resume, planned(unknown, 1, 40, 2), Action::Replace, 0},
    };
    for (const auto& c : cases) {
        // No row here asks for a rename, so the callback can call every name free.
        const auto decision = decideConflict(c.answer, c.file, [](const std::string&) { return false; });
        EXPECT_EQ(decision.action, c.action) << c.id;
        EXPECT_EQ(decision.offset, c.offset) << c.id;
    }
}

TEST(ConflictPolicy, RenameTakesTheFirstFreeNumber)
{
    struct
    {
        std::string target;
        std::set<std::string> taken;
        // The number goes before the last dot of the file name. A dot that opens the name starts
        // no extension, and a dot in a folder's name does not count.
        std::string expected;
    } cases[] = {
        {"/d/report.pdf", {}, "/d/report (1).pdf"},
        {"/d/report.pdf", {"/d/report (1).pdf", "/d/report (2).pdf"}, "/d/report (3).pdf"},
        {"/d/archive.tar.gz", {}, "/d/archive.tar (1).gz"},
        {"/d/.bashrc", {}, "/d/.bashrc (1)"},
        {"/d/.config.ini", {}, "/d/.config (1).ini"},
        {"/d/README", {"/d/README (1)"}, "/d/README (2)"},
        {"/d.old/README", {}, "/d.old/README (1)"},
        {"name.", {}, "name (1)."},
    };
    for (const auto& c : cases) {
        PlannedFile file{"/src/x", c.target, 1, 1, ExistingTarget{1, 1}};
        // The target itself counts as taken, as it is in the way. With (1) and (2) taken too, the
        // search has to come to (3).
        const auto decision = decideConflict(ConflictAnswer::Rename, file, [&](const std::string& path) {
            return path == c.target || c.taken.count(path) > 0;
        });
        EXPECT_EQ(decision.action, Action::Rename) << c.target;
        EXPECT_EQ(decision.target, c.expected) << c.target;
    }
}

TEST(ConflictPolicy, RenameGivesUpWhenEveryNameIsTaken)
{
    PlannedFile file{"/src/x", "/d/f.txt", 1, 1, ExistingTarget{1, 1}};
    int asked = 0;
    const auto decision = decideConflict(ConflictAnswer::Rename, file, [&](const std::string&) {
        ++asked;
        return true;
    });
    EXPECT_EQ(decision.action, Action::Skip);
    // The bounds leave the exact limit open: the search must try more than 100 names, yet end by
    // itself when none is free.
    EXPECT_GT(asked, 100);
    EXPECT_LT(asked, 100000);
}

} // namespace
