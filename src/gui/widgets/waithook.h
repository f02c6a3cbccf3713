#pragma once

/// Keeps the windows painting while a network call waits. Input is held back meanwhile (a
/// click could close or change a window that the waiting call's handler still uses), except
/// while an InputDuringWaits lives: then input reaches whatever window is modal, which is
/// how the progress window's Cancel is pressed while a read or write waits.
void installWaitHook();

class InputDuringWaits
{
  public:
    InputDuringWaits();
    ~InputDuringWaits();
    InputDuringWaits(const InputDuringWaits&) = delete;
    InputDuringWaits& operator=(const InputDuringWaits&) = delete;

  private:
    bool m_previous;
};
