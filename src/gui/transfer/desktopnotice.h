#pragma once

struct BatchEnd;
class QWidget;

/// Tells the desktop that a batch ended while the user was in another program: the window's
/// urgency hint and a notification (org.freedesktop.Notifications on the session bus). The
/// call is sent without waiting for an answer, so a desktop without a notification server
/// costs nothing. Nothing happens while one of the program's windows is active.
void announceBatchEnd(QWidget* window, const BatchEnd& end);
