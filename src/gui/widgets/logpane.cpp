#include "gui/widgets/logpane.h"

#include "core/displaytext.h"
#include "core/logline.h"
#include "session/wininet.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <utility>

LogPane::LogPane(QPlainTextEdit* pane, const std::locale& locale)
    : QObject(pane), m_pane(pane), m_locale(locale)
{
}

void LogPane::insert(const std::string& text)
{
    if (m_holds > 0) {
        // Shown within a tenth of a second, even while a call waits for the network (timers
        // run then): as live as anyone reads, at a few pane updates per second of a batch.
        if (m_held.empty())
            QTimer::singleShot(100, this, &LogPane::flush);
        m_held += text;
        return;
    }
    QTextCursor caret = m_pane->textCursor();
    caret.insertText(QString::fromStdString(text));
    m_pane->setTextCursor(caret);
}

// A message is one line of the program's own text, with names from outside in it: shown
// escaped, so that no name can break the line or forge another.
void LogPane::timed(const std::string& message)
{
    const std::time_t now = std::time(nullptr);
    if (now != m_timeShown) {
        m_timeText = longTime(now, m_locale);
        m_timeShown = now;
    }
    insert(timedLine(m_timeText, displayText(message)));
}

void LogPane::plain(const std::string& message)
{
    insert(plainLine(displayText(message)));
}

void LogPane::serverReason()
{
    reason(InternetLastError());
}

void LogPane::reason(const std::string& text)
{
    const std::size_t lastLine = text.rfind('\n');
    if (!text.empty())
        plain(text.substr(lastLine == std::string::npos ? 0 : lastLine + 1));
}

void LogPane::hold()
{
    ++m_holds;
}

void LogPane::release()
{
    if (m_holds > 0 && --m_holds == 0)
        flush();
}

void LogPane::flush()
{
    if (m_held.empty())
        return;
    // The caret cannot move meanwhile: the main window takes no input while a run holds the
    // log, so one insertion leaves the pane as the single ones would have.
    const int holds = std::exchange(m_holds, 0);
    insert(std::exchange(m_held, {}));
    m_holds = holds;
}
