#pragma once

#include <chrono>
#include <cstddef>
#include <string>

/// When an idle session gets a keep-alive command, and which one. Servers and the firewalls
/// between close a control connection that stays silent for a few minutes; a command now and
/// then keeps it, but only for so long after the user's last command, so that a forgotten
/// window does not hold one of the server's connection slots for ever.
class KeepAlivePolicy
{
  public:
    enum class Step
    {
        Wait, ///< nothing to do yet (or keep-alive is off)
        Send, ///< send nextCommand() now
        Stop, ///< the user has been away past the limit: let the server close the session
    };

    /// `interval` 0 turns keep-alive off.
    KeepAlivePolicy(std::chrono::seconds interval, std::chrono::minutes limit);

    /// `sinceReply`: since the server last answered anything (keep-alives included);
    /// `sinceCommand`: since it last answered a command of the user's.
    Step decide(std::chrono::milliseconds sinceReply, std::chrono::milliseconds sinceCommand) const;
    /// NOOP, PWD and TYPE I in turn: some servers do not count NOOP as activity.
    std::string nextCommand();

    bool enabled() const { return m_interval.count() > 0; }
    std::chrono::seconds interval() const { return m_interval; }

  private:
    std::chrono::seconds m_interval;
    std::chrono::minutes m_limit;
    std::size_t m_next = 0;
};
