// The network settings: defaults where the file says nothing usable.

#include "core/preferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(Preferences, ReadWithDefaultsForWhatIsMissingOrUnusable)
{
    // The process number in the name keeps test runs that overlap from sharing one file.
    const fs::path file =
        fs::temp_directory_path() / ("quillon-prefs-" + std::to_string(::getpid()) + ".ini");
    struct
    {
        const char* id;
        const char* text; ///< the file's content; nullptr for no file
        // Zero is accepted here, whereas the limit turns 0 down and falls back to 30.
        int keepAlive;
        int limit;
        int retries;
        int firstWait;
        bool reconnect;
        // Rows that leave out the last two fields expect these defaults.
        int connections = 2;
        int budget = 120;
    } cases[] = {
        {"no-file", nullptr, 30, 30, 5, 1, true},
        {"other-section", "[Window]\nKeepAliveSeconds=5\n", 30, 30, 5, 1, true},
        {"all-set",
         "[network]\nkeepaliveseconds=0\nKeepAliveLimitMinutes=5\nTransferRetries=2\n"
         "RetryFirstWaitSeconds=0\nReconnect=0\n",
         0, 5, 2, 0, false},
        {"typos-ignored", "[Network]\nKeepAliveSeconds=3O\nTransferRetries=-1\nReconnect=yes\n", 30, 30, 5, 1,
         true},
        {"out-of-range", "[Network]\nKeepAliveSeconds=99999\nKeepAliveLimitMinutes=0\nTransferRetries=21\n",
         30, 30, 5, 1, true},
        {"blanks", "[Network]\nKeepAliveSeconds = 45\n", 45, 30, 5, 1, true},
        {"connections", "[Network]\nFolderConnections=7\n", 30, 30, 5, 1, true, 7},
        {"connections-clamped-high", "[Network]\nFolderConnections=11\n", 30, 30, 5, 1, true, 10},
        {"connections-clamped-low", "[Network]\nFolderConnections=0\n", 30, 30, 5, 1, true, 1},
        {"connections-negative", "[Network]\nFolderConnections=-5\n", 30, 30, 5, 1, true, 1},
        {"connections-huge", "[Network]\nFolderConnections=99999999999999999999\n", 30, 30, 5, 1, true, 10},
        {"connections-typo", "[Network]\nFolderConnections=4x\n", 30, 30, 5, 1, true, 2},
        {"budget", "[Network]\nRetryBudgetSeconds=600\n", 30, 30, 5, 1, true, 2, 600},
        {"budget-none", "[Network]\nRetryBudgetSeconds=0\n", 30, 30, 5, 1, true, 2, 0},
        {"budget-a-day", "[Network]\nRetryBudgetSeconds=86400\n", 30, 30, 5, 1, true, 2, 86400},
        {"budget-out-of-range", "[Network]\nRetryBudgetSeconds=86401\n", 30, 30, 5, 1, true, 2, 120},
        {"budget-negative", "[Network]\nRetryBudgetSeconds=-1\n", 30, 30, 5, 1, true, 2, 120},
    };
    // Section and key names match in any case. FolderConnections is pulled into 1 to 10, so 11
    // gives 10, -5 gives 1 and even a number too long for 64 bits gives 10; 4x is no number and
    // gives the default 2. The other settings drop an unusable value for their default instead: 3O
    // ends in a letter and gives 30, and a budget of 86401 is one above the limit and gives 120.
    for (const auto& c : cases) {
        // Without this, a row with no text would find the file of an earlier row or run.
        fs::remove(file);
        // The stream is a temporary that closes at the end of its statement, so the text has left
        // its buffer before load opens the file.
        if (c.text)
            std::ofstream(file) << c.text;
        const Preferences p = Preferences::load(file.string());
        EXPECT_EQ(p.keepAliveSeconds, c.keepAlive) << c.id;
        EXPECT_EQ(p.keepAliveLimitMinutes, c.limit) << c.id;
        EXPECT_EQ(p.transferRetries, c.retries) << c.id;
        EXPECT_EQ(p.retryFirstWaitSeconds, c.firstWait) << c.id;
        EXPECT_EQ(p.reconnect, c.reconnect) << c.id;
        EXPECT_EQ(p.folderConnections, c.connections) << c.id;
        EXPECT_EQ(p.retryBudgetSeconds, c.budget) << c.id;
    }
    fs::remove(file);
}

} // namespace
