/*
 * Runs Qt's event processing from inside network waits, with one shared flag deciding whether
 * input gets through.
 */
#include "gui/widgets/waithook.h"

#include "session/wininet.h"

#include <QCoreApplication>

namespace {

bool g_inputAllowed = false;

} // namespace

void installWaitHook()
{
    InternetSetWaitHook([] {
        QCoreApplication::processEvents(g_inputAllowed ? QEventLoop::AllEvents
                                                       : QEventLoop::ExcludeUserInputEvents);
    });
}

// Keeping the earlier value lets scopes nest.
InputDuringWaits::InputDuringWaits() : m_previous(g_inputAllowed)
{
    g_inputAllowed = true;
}

InputDuringWaits::~InputDuringWaits()
{
    g_inputAllowed = m_previous;
}
