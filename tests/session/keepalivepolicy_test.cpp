// When an idle session gets a keep-alive, and which command it gets.

#include "session/keepalivepolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Step = KeepAlivePolicy::Step;

// The rows fix an order of checks. An interval of zero gives Wait, even 60 minutes past a 30
// minute limit. Next the limit is held against sinceCommand, and only then the interval against
// sinceReply. Both bounds are inclusive: 29'999 ms waits, 30'000 ms sends.
TEST(KeepAlivePolicy, DecidesFromTheIdleTimes)
{
    struct
    {
        const char* id;
        std::chrono::seconds interval;
        std::chrono::minutes limit;
        std::chrono::milliseconds sinceReply;
        // Kept apart from sinceReply so that keep-alives cannot hold a session open for ever: with
        // a reply 0 ms ago but the last command 45 minutes ago, the step is still Stop.
        std::chrono::milliseconds sinceCommand;
        Step expected;
    } cases[] = {
        {"fresh-session", 30s, 30min, 0ms, 0ms, Step::Wait},
        {"just-before-interval", 30s, 30min, 29'999ms, 29'999ms, Step::Wait},
        {"at-interval", 30s, 30min, 30'000ms, 30'000ms, Step::Send},
        {"past-interval", 30s, 30min, 95'000ms, 95'000ms, Step::Send},
        // A keep-alive answered a moment ago resets the interval, not the user's idle time.
        {"keepalive-just-answered", 30s, 30min, 2'000ms, 20min, Step::Wait},
        {"keepalive-due-again", 30s, 30min, 31'000ms, 20min, Step::Send},
        {"just-before-limit", 30s, 30min, 30'000ms, 30min - 1ms, Step::Send},
        {"at-limit", 30s, 30min, 30'000ms, 30min, Step::Stop},
        {"at-limit-even-if-just-answered", 30s, 30min, 0ms, 45min, Step::Stop},
        {"off", 0s, 30min, 10min, 10min, Step::Wait},
        {"off-past-limit", 0s, 30min, 60min, 60min, Step::Wait},
        {"short-interval", 1s, 1min, 1'000ms, 1'000ms, Step::Send},
    };
    for (const auto& c : cases) {
        const KeepAlivePolicy policy(c.interval, c.limit);
        EXPECT_EQ(policy.decide(c.sinceReply, c.sinceCommand), c.expected) << c.id;
    }
}

TEST(KeepAlivePolicy, RotatesThroughCommandsThatChangeNothing)
{
    // One policy serves all the calls because the place in the rotation is its state. Seven calls
    // make two rounds of three and start a third, so the wrap is seen twice.
    KeepAlivePolicy policy(30s, 30min);
    std::vector<std::string> sent;
    sent.reserve(7);
    for (int i = 0; i < 7; ++i)
        sent.push_back(policy.nextCommand());
    EXPECT_EQ(sent, (std::vector<std::string>{"NOOP", "PWD", "TYPE I", "NOOP", "PWD", "TYPE I", "NOOP"}));
}

} // namespace
