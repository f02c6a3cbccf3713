#pragma once

#include <QObject>

#include <ctime>
#include <locale>
#include <string>

class QPlainTextEdit;

/// The log pane's writer: text goes in at the caret, timed lines carry the current time in the
/// user's locale. Names from outside in a message are shown escaped.
class LogPane final : public QObject
{
  public:
    /// Writes into `pane`, which owns it.
    LogPane(QPlainTextEdit* pane, const std::locale& locale);

    /// Inserts text at the caret, replacing any selection there.
    void insert(const std::string& text);
    /// The current time and a message, as one line.
    void timed(const std::string& message);
    void plain(const std::string& message);
    /// A plain line with the reason of the last failed server call, when there is one.
    void serverReason();
    /// A plain line with the last line of a failure's reason (a reply's last line), when there
    /// is one.
    void reason(const std::string& text);
    const std::locale& locale() const { return m_locale; }

    /// While held (a transfer run), lines gather and reach the pane in one insertion when
    /// flushed, so that a batch of small files costs no pane update per line.
    void hold();
    /// Ends one hold; the last one flushes.
    void release();
    /// Inserts what gathered, as insert() would have, line after line.
    void flush();

  private:
    QPlainTextEdit* m_pane;
    std::locale m_locale;
    int m_holds = 0;
    std::string m_held;
    // The time as last written: a batch writes thousands of lines within the same second.
    std::time_t m_timeShown = -1;
    std::string m_timeText;
};

/// Holds the log for as long as it lives (see LogPane::hold).
class LogBatch
{
  public:
    explicit LogBatch(LogPane& log) : m_log(log) { m_log.hold(); }
    ~LogBatch() { m_log.release(); }
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

  private:
    LogPane& m_log;
};
