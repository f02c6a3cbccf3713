// Which broken transfers are tried again, and after how long.

#include "session/retrypolicy.h"

#include "core/preferences.h"

#include <gtest/gtest.h>

namespace {

using ftp::Error;
using std::chrono::milliseconds;
using std::chrono::seconds;

// For Refused the reply code at the front of the detail decides: 421, 425 and 426 are tried again,
// 452 and 550 are not. The code must be exactly three digits, so 4260 does not pass as 426, and an
// empty detail is no match.
TEST(RetryPolicy, OnlyTheNetworksFaultsAreTriedAgain)
{
    struct
    {
        Error code;
        const char* detail;
        bool again;
    } cases[] = {
        {Error::Closed, "", true},
        {Error::Network, "Error while receiving data: Connection reset by peer", true},
        {Error::Timeout, "", true},
        {Error::SessionDead, "421 Control connection timed out.", true},
        {Error::Refused, "421 Too many connections", true},
        {Error::Refused, "425 Can't open data connection.", true},
        {Error::Refused, "426 Connection closed; transfer aborted.", true},
        {Error::Refused, "426-Transfer aborted\n426 Connection reset", true},
        {Error::Refused, "550 No such file.", false},
        {Error::Refused, "452 Disk full", false},
        {Error::Refused, "4260 not a reply code", false},
        {Error::Refused, "", false},
        {Error::Cancelled, "", false},
        {Error::Local, "No space left on device", false},
        {Error::Untrusted, "", false},
        {Error::LoginFailed, "530 Login incorrect.", false},
        {Error::BadArgument, "", false},
    };
    const RetryPolicy policy;
    for (const auto& c : cases) {
        const ftp::Failure failure{c.code, c.detail};
        EXPECT_EQ(RetryPolicy::networkFault(failure), c.again) << c.detail;
        // With one failure and no time given as spent, neither the retries nor the budget stands
        // in the way, so the answer must equal networkFault's.
        EXPECT_EQ(policy.again(1, failure), c.again) << c.detail;
    }
}

// The default policy allows five retries, after waits of 1, 2, 4, 8 and 16 seconds; the count
// passed in is of failures so far, starting at 1.
TEST(RetryPolicy, WaitsDoubleUpToTheLastTry)
{
    const ftp::Failure reset{Error::Network, "reset"};
    RetryPolicy policy;
    for (int failures = 1; failures <= 5; ++failures) {
        EXPECT_TRUE(policy.again(failures, reset)) << failures;
        EXPECT_EQ(policy.wait(failures), std::chrono::milliseconds(1000 << (failures - 1))) << failures;
    }
    EXPECT_FALSE(policy.again(6, reset));

    policy.retries = 0; // turned off
    EXPECT_FALSE(policy.again(1, reset));
    policy.firstWait = std::chrono::milliseconds(0);
    EXPECT_EQ(policy.wait(3), std::chrono::milliseconds(0));
    policy.firstWait = std::chrono::seconds(60);
    // The doubling stops after 15 steps, so the thousandth wait is 60 s times 32768. Shifting by
    // 999 instead would be undefined.
    EXPECT_EQ(policy.wait(1000), std::chrono::seconds(60) * (1 << 15)); // no overflow
}

// A retry is allowed if the time spent plus the coming wait is no more than the budget: 119000 ms
// and a 1000 ms wait make exactly 120000 and pass, one more millisecond does not.
TEST(RetryPolicy, NoTryStartsPastTheBudget)
{
    const ftp::Failure reset{Error::Network, "reset"};
    struct
    {
        const char* what;
        // Zero means no time limit rather than no time: ten hours spent still allows the fifth
        // retry, while the sixth is refused by the count.
        seconds budget;
        int failures;
        milliseconds spent;
        bool again;
    } cases[] = {
        {"at once", seconds(120), 1, milliseconds(0), true},
        {"the wait ends at the budget", seconds(120), 1, milliseconds(119000), true},
        {"the wait ends past it", seconds(120), 1, milliseconds(119001), false},
        {"spent already", seconds(120), 1, milliseconds(130000), false},
        {"the fifth wait, 16 s, fits", seconds(120), 5, milliseconds(104000), true},
        {"the fifth wait does not", seconds(120), 5, milliseconds(104001), false},
        {"past the retries", seconds(120), 6, milliseconds(0), false},
        {"no budget", seconds(0), 5, milliseconds(36000000), true},
        {"no budget, past the retries", seconds(0), 6, milliseconds(0), false},
        {"a small budget", seconds(1), 1, milliseconds(0), true},
        {"smaller than the first wait", seconds(1), 2, milliseconds(0), false},
    };
    for (const auto& c : cases) {
        RetryPolicy policy;
        policy.budget = c.budget;
        EXPECT_EQ(policy.again(c.failures, reset, c.spent), c.again) << c.what;
    }
    RetryPolicy policy;
    // The budget is untouched here, so the refusal comes from the kind of error alone.
    EXPECT_FALSE(policy.again(1, {Error::Refused, "550 No such file."}, milliseconds(0)));
    policy.firstWait = seconds(60);
    EXPECT_FALSE(policy.again(20, reset, milliseconds(0))) << "no overflow";
}

TEST(RetryPolicy, AServerThatStallsEveryTryIsGivenUpAfterTheBudget)
{
    // Each try moves nothing and ends at the deadline (30 s) and the short wait for the ABOR's
    // answers (5 s): the file is given up after the budget and one try at most, not after every
    // retry.
    const RetryPolicy policy;
    // Spent time runs 35, then 35+1+35=71, 71+2+35=108 and 108+4+35=147 seconds. The next wait of
    // 8 would end past 120, so the fourth failure is the last.
    const seconds tryCost(35);
    std::chrono::steady_clock::duration spent = tryCost;
    int failures = 1;
    // The bound of 20 makes a policy that never gives up fail the count below instead of looping
    // on.
    while (failures <= 20 && policy.again(failures, {Error::Timeout, ""}, spent)) {
        spent += policy.wait(failures) + tryCost;
        ++failures;
    }
    EXPECT_EQ(failures, 4); // three retries of the five
    // The last retry starts within the budget, so the total can pass it by one try at most: 147
    // against 155 seconds.
    EXPECT_LE(spent, policy.budget + tryCost);
}

TEST(RetryPolicy, TakenFromTheSettings)
{
    Preferences preferences;
    preferences.transferRetries = 3;
    preferences.retryFirstWaitSeconds = 2;
    // Zero differs from the default of 120, so this shows that it is carried over as zero and not
    // taken for an unset value.
    preferences.retryBudgetSeconds = 0;
    const RetryPolicy policy = RetryPolicy::of(preferences);
    EXPECT_EQ(policy.retries, 3);
    EXPECT_EQ(policy.firstWait, seconds(2));
    EXPECT_EQ(policy.budget, seconds(0));
    EXPECT_EQ(RetryPolicy::of(Preferences{}).budget, seconds(120));
}

} // namespace
