// Which broken transfers are tried again, and after how long.

#include "session/retrypolicy.h"

#include <gtest/gtest.h>

namespace {

using ftp::Error;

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
        EXPECT_EQ(policy.again(1, failure), c.again) << c.detail;
    }
}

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
    EXPECT_EQ(policy.wait(1000), std::chrono::seconds(60) * (1 << 15)); // no overflow
}

} // namespace
