#include "gui/mainwindow/keepalive.h"

#include "core/preferences.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <algorithm>
#include <chrono>
#include <string>

KeepAlive::KeepAlive(const Preferences& preferences, LogPane& log, QObject* parent)
    : QObject(parent), m_policy(std::chrono::seconds(preferences.keepAliveSeconds),
                                std::chrono::minutes(preferences.keepAliveLimitMinutes)),
      m_log(log), m_limitMinutes(preferences.keepAliveLimitMinutes)
{
    if (!m_policy.enabled())
        return;
    // A few looks per interval, so a command goes out close to when it is due; a look costs
    // no network round trip.
    using std::chrono::milliseconds;
    const milliseconds look =
        std::clamp<milliseconds>(std::chrono::duration_cast<milliseconds>(m_policy.interval()) / 4,
                                 milliseconds(100), milliseconds(1000));
    m_timer.setInterval(look);
    connect(&m_timer, &QTimer::timeout, this, &KeepAlive::tick);
    m_timer.start();
}

void KeepAlive::tick()
{
    // While a call waits, the wait hook lets this timer fire: that call holds the connection.
    if (!SessionState.connected() || InternetBusy())
        return;
    std::chrono::milliseconds sinceReply{};
    std::chrono::milliseconds sinceCommand{};
    if (!FtpGetIdleTime(SessionState.hConnection, &sinceReply, &sinceCommand))
        return;
    switch (m_policy.decide(sinceReply, sinceCommand)) {
    case KeepAlivePolicy::Step::Wait:
        m_stopped = false;
        return;
    case KeepAlivePolicy::Step::Send:
        m_stopped = false;
        // A failure is left to the next command: the status callback logs a lost connection.
        FtpKeepAlive(SessionState.hConnection, m_policy.nextCommand());
        return;
    case KeepAlivePolicy::Step::Stop:
        if (!m_stopped)
            m_log.timed(" > Keep-alive stopped after " + std::to_string(m_limitMinutes) +
                        " minutes without a command.");
        m_stopped = true;
        return;
    }
}
