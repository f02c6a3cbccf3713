#include "keepalivepolicy.h"

#include <array>

KeepAlivePolicy::KeepAlivePolicy(std::chrono::seconds interval, std::chrono::minutes limit)
    : m_interval(interval), m_limit(limit)
{
}

KeepAlivePolicy::Step KeepAlivePolicy::decide(std::chrono::milliseconds sinceReply,
                                              std::chrono::milliseconds sinceCommand) const
{
    if (!enabled())
        return Step::Wait;
    if (sinceCommand >= m_limit)
        return Step::Stop;
    return sinceReply >= m_interval ? Step::Send : Step::Wait;
}

std::string KeepAlivePolicy::nextCommand()
{
    // None of them changes anything the session relies on: transfers are binary already and
    // every path is absolute.
    static constexpr std::array<const char*, 3> commands{"NOOP", "PWD", "TYPE I"};
    const char* command = commands[m_next];
    m_next = (m_next + 1) % commands.size();
    return command;
}
