#include "core/batchnotice.h"

#include <gtest/gtest.h>

namespace {

TEST(BatchNotice, SaysHowTheBatchEnded)
{
    struct Case
    {
        const char* name;
        BatchEnd end;
        bool programActive;
        std::optional<std::string> summary; ///< none: no notice
        std::string body;
    };
    const Case cases[] = {
        {"user-in-the-program", {false, 3, 3, false}, true, std::nullopt, ""},
        {"user-in-the-program-after-failures", {false, 3, 1, true}, true, std::nullopt, ""},
        {"empty-batch", {false, 0, 0, false}, false, std::nullopt, ""},
        {"all-downloaded",
         {false, 3, 3, false},
         false,
         "Download finished: 3 files",
         "All 3 files were downloaded."},
        {"one-uploaded", {true, 1, 1, false}, false, "Upload finished: 1 file", "The file was uploaded."},
        {"some-failed", {false, 3, 2, false}, false, "Download finished: 3 files", "2 downloaded, 1 not."},
        {"none-uploaded", {true, 2, 0, false}, false, "Upload finished: 2 files", "0 uploaded, 2 not."},
        {"stopped",
         {false, 3, 1, true},
         false,
         "Download stopped: 3 files",
         "1 downloaded, 2 not. The server would not open a file, and the batch stopped there."},
        {"done-past-files",
         {false, 2, 5, false},
         false,
         "Download finished: 2 files",
         "All 2 files were downloaded."},
    };
    for (const Case& c : cases) {
        const auto notice = batchNotice(c.end, c.programActive);
        ASSERT_EQ(notice.has_value(), c.summary.has_value()) << c.name;
        if (notice) {
            EXPECT_EQ(notice->summary, *c.summary) << c.name;
            EXPECT_EQ(notice->body, c.body) << c.name;
        }
    }
}

} // namespace
