#pragma once

#include "core/transferstats.h"
#include "session/foldertransfer.h"

#include <QTimer>
#include <QWidget>

#include <string>

class Dialogs;
class LogPane;
struct Preferences;
class QLabel;
class QPushButton;

/// The progress window of a folder transfer. The job runs on threads of its own; the window
/// only reads its counters and log lines on a timer, so it stays responsive however many
/// files the folder holds.
class frmFolder final : public QWidget
{
    Q_OBJECT

  public:
    /// A window of `parent`'s watching `job`; the job's log lines go to `log`.
    frmFolder(QWidget* parent, FolderTransfer& job, FolderDirection direction, LogPane& log);

    /// Moves the folder `source` into the folder `targetParent` (which ends in "/") over
    /// connections of its own, logged in as the open session is, with this window watching:
    /// the walk, the questions about files already there, the move, then the summary in the
    /// log and the end box. False when the job could not start.
    static bool run(QWidget* parent, Dialogs& dialogs, LogPane& log, const Preferences& preferences,
                    FolderDirection direction, const std::string& source, const std::string& targetParent);

    QLabel* Label1; ///< the stage
    QLabel* Label3;
    QLabel* lbTotal;
    QLabel* Label4;
    QLabel* lbMoved;
    QLabel* Label2;
    QLabel* lbFiles;
    QLabel* Label8;
    QLabel* lbConnections;
    QLabel* Label6;
    QLabel* lbTime;
    QLabel* Label9;
    QLabel* lbTimeLeft;
    QLabel* Label7;
    QLabel* lbSpeed;
    QPushButton* Command1; ///< Cancel

    /// Shows the window (modal for the application) and runs its events until the job has
    /// reached `stage` or is done; the counters as they then stand.
    FolderTransfer::Counts waitFor(FolderTransfer::Stage stage);
    /// Cancel's action: the job stops; the window follows it to its end.
    void Command1_Click();
    /// Reads the job's counters and log lines and shows them.
    void poll();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void showCounts(const FolderTransfer::Counts& counts);

    FolderTransfer& m_job;
    FolderDirection m_direction;
    LogPane& m_log;
    QTimer m_timer;
    TransferStats m_stats;
    bool m_moving = false;
    bool m_cancelled = false;
    FolderTransfer::Counts m_counts;
};
