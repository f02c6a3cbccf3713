// Where a broken file's next try starts: the held bytes are kept only while the file is the
// one they came from.

#include "session/resumepolicy.h"

#include <gtest/gtest.h>

namespace {

using From = ResumeVerdict::From;

// Going on needs all of these: the server can restart, the last try did not run long, the size is
// known both times and equal, and the held bytes are more than none and fewer than all. Then the
// times decide: equal goes on, different or told only once starts again. With no time at all the
// digest decides.
TEST(ResumePolicy, DownloadGoesOnOnlyFromTheSameFile)
{
    // The values are positional: bytes held, size then and now, time then and now, whether the
    // digest agrees, whether restart works, whether the try ran long. The rows below each change
    // one or a few of them.
    const DownloadFacts same{400, 1000, 1000, "20261201", "20261201", std::nullopt, true, false};
    struct
    {
        const char* what;
        DownloadFacts facts;
        From from;
        // True only when the download goes on with neither time nor digest to vouch for the held
        // bytes; a start from zero relies on no held bytes, so it stays false.
        bool unchecked;
    } cases[] = {
        {"the same size and time", same, From::Offset, false},
        {"nothing held", {0, 1000, 1000, "t", "t", std::nullopt, true, false}, From::Start, false},
        {"no restart", {400, 1000, 1000, "t", "t", std::nullopt, false, false}, From::Start, false},
        {"ran long", {400, 1000, 1000, "t", "t", std::nullopt, true, true}, From::Start, false},
        {"size changed", {400, 1000, 1001, "t", "t", std::nullopt, true, false}, From::Start, false},
        {"size unknown now",
         {400, 1000, std::nullopt, "t", "t", std::nullopt, true, false},
         From::Start,
         false},
        {"size never known",
         {400, std::nullopt, std::nullopt, "t", "t", std::nullopt, true, false},
         From::Start,
         false},
        {"time changed", {400, 1000, 1000, "t1", "t2", std::nullopt, true, false}, From::Start, false},
        {"time told once only",
         {400, 1000, 1000, std::nullopt, "t", std::nullopt, true, false},
         From::Start,
         false},
        {"held all of it", {1000, 1000, 1000, "t", "t", std::nullopt, true, false}, From::Start, false},
        {"held more than all", {1001, 1000, 1000, "t", "t", std::nullopt, true, false}, From::Start, false},
        {"no time, digest agrees",
         {400, 1000, 1000, std::nullopt, std::nullopt, true, true, false},
         From::Offset,
         false},
        {"no time, digest differs",
         {400, 1000, 1000, std::nullopt, std::nullopt, false, true, false},
         From::Start,
         false},
        {"no time, no digest",
         {400, 1000, 1000, std::nullopt, std::nullopt, std::nullopt, true, false},
         From::Offset,
         true},
    };
    for (const auto& c : cases) {
        const ResumeVerdict v = resumeDownload(c.facts);
        EXPECT_EQ(v.from, c.from) << c.what;
        EXPECT_EQ(v.unchecked, c.unchecked) << c.what;
        // A verdict to start again must also clear the offset: with 1001 bytes held of 1000 it is
        // 0, not 1001.
        EXPECT_EQ(v.offset, c.from == From::Offset ? c.facts.have : 0u) << c.what;
    }
}

// Unlike a download, an upload can end as Done: the server holding all 1000 bytes leaves nothing
// to send, unless a comparison shows they differ. A part of 400 is continued only if the server
// can append.
TEST(ResumePolicy, UploadSendsOnlyWhatTheServerLacks)
{
    struct
    {
        const char* what;
        UploadFacts facts;
        From from;
        // Written out for each row since it takes three values: 0 for Start, the 400 bytes held
        // for Offset, and the full 1000 for Done.
        uint64_t offset;
        // Follows a missing comparison, but only where the server's bytes are kept: the rows that
        // start again have it false even when nothing was compared.
        bool unchecked;
    } cases[] = {
        {"part matches", {1000, 400, true, true}, From::Offset, 400, false},
        {"part unchecked", {1000, 400, std::nullopt, true}, From::Offset, 400, true},
        {"part differs", {1000, 400, false, true}, From::Start, 0, false},
        {"no append", {1000, 400, true, false}, From::Start, 0, false},
        {"no size", {1000, std::nullopt, std::nullopt, true}, From::Start, 0, false},
        {"nothing held", {1000, 0, std::nullopt, true}, From::Start, 0, false},
        {"holds more than the file", {1000, 1001, std::nullopt, true}, From::Start, 0, false},
        {"holds it all", {1000, 1000, true, true}, From::Done, 1000, false},
        {"holds it all, unchecked", {1000, 1000, std::nullopt, true}, From::Done, 1000, true},
        {"holds all, but other bytes", {1000, 1000, false, true}, From::Start, 0, false},
    };
    for (const auto& c : cases) {
        const ResumeVerdict v = resumeUpload(c.facts);
        EXPECT_EQ(v.from, c.from) << c.what;
        EXPECT_EQ(v.offset, c.offset) << c.what;
        EXPECT_EQ(v.unchecked, c.unchecked) << c.what;
    }
}

} // namespace
