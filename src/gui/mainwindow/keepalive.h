#pragma once

#include "session/keepalivepolicy.h"

#include <QObject>
#include <QTimer>

class LogPane;
struct Preferences;

/// The main window's keep-alive: a timer that looks at the open session's idle time and, as
/// the policy decides, sends it a harmless command. It never reports a failure in a box: a
/// connection found gone is only logged, and the next command of the user deals with it.
class KeepAlive final : public QObject
{
  public:
    KeepAlive(const Preferences& preferences, LogPane& log, QObject* parent);

    /// One look at the session, as the timer takes it.
    void tick();

  private:
    KeepAlivePolicy m_policy;
    LogPane& m_log;
    int m_limitMinutes;
    QTimer m_timer;
    bool m_stopped = false; ///< the limit is reached, and the log has said so
};
