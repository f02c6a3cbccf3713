/*
 * Checks that each reply id gives back the context stored with its request exactly once, and that
 * a full table refuses new requests until one is finished.
 */
#include "sftp/inflight.h"

#include <gtest/gtest.h>

#include <string>

using sftp::Fault;
using sftp::InFlight;

namespace {

TEST(SftpInFlight, RepliesTakeTheirRequestOnce)
{
    InFlight<std::string> requests;
    const auto a = requests.start("open a");
    const auto b = requests.start("open b");
    ASSERT_TRUE(a && b);
    ASSERT_NE(*a, *b);
    std::string context;
    ASSERT_EQ(requests.finish(*b, context), Fault::None);
    EXPECT_EQ(context, "open b");
    // Answered already, and never sent: both a broken server.
    EXPECT_EQ(requests.finish(*b, context), Fault::WrongId);
    EXPECT_EQ(requests.finish(*a + 1000, context), Fault::WrongId);
    // The two failed lookups must have left the other request's entry untouched.
    ASSERT_EQ(requests.finish(*a, context), Fault::None);
    EXPECT_EQ(context, "open a");
    EXPECT_TRUE(requests.empty());
}

TEST(SftpInFlight, FullTableStartsNothing)
{
    InFlight<int> requests(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(requests.start(i));
    EXPECT_FALSE(requests.start(3));
    int context = -1;
    // Ids in a new table count up from 0, so id 1 belongs to the second request. Finishing it
    // frees the one place that start(4) then takes.
    ASSERT_EQ(requests.finish(1, context), Fault::None);
    EXPECT_EQ(context, 1);
    EXPECT_TRUE(requests.start(4));
    EXPECT_EQ(requests.size(), 3u);
}

} // namespace
