#pragma once

#include "core/dialogs.h"
#include "core/localio.h"
#include "core/transferstats.h"
#include "session/filemover.h"
#include "session/retrypolicy.h"
#include "session/wininet.h"
#include "session/wininetfiles.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class LogPane;
class QLabel;
class QPushButton;

/// The files of one transfer: names in the source list's order, with their listed sizes.
struct TransferBatch
{
    std::vector<std::string> FileNames; ///< raw bytes, no folder
    std::vector<std::string> FileSizes; ///< decimal byte counts
    /// The sizes as listed, where the listing gave one: a download that ends short of its
    /// size, or passes it, is not the file.
    std::vector<std::optional<uint64_t>> ListedBytes;
    int64_t TotalBytes = 0;
    std::size_t FileCount = 0;
};

/// The progress window: holds the batch and the open remote file, runs the download or upload
/// engine, and shows amount moved, speed and time left. Modal for the application while an
/// engine runs (its own boxes open on top of it), not modal otherwise.
class frmProg final : public QWidget
{
    Q_OBJECT

  public:
    /// A window of `parent`'s; its lines go to `log`.
    frmProg(QWidget* parent, Dialogs& dialogs, LogPane& log);
    ~frmProg() override;

    QLabel* Label3;
    QLabel* lbCelkem;
    QLabel* Label4;
    QLabel* lbFar;
    QLabel* Label5;
    QLabel* lbLeft;
    QLabel* Label6;
    QLabel* lbTime;
    QLabel* Label9;
    QLabel* lbTimeLeft;
    QLabel* Label7;
    QLabel* lbSpeed;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* lbCount;
    QPushButton* Command3; ///< start; its caption is the direction
    QPushButton* Command1; ///< Cancel
    /// Called once each run has ended, after its handler let go of the session.
    std::function<void()> afterRun;

    /// The most one block moves; the statistics and the labels advance by what each block moved.
    static constexpr uint32_t BlockSize = FileMover::blockSize;

    TransferBatch batch;
    /// The remote file open now, 0 between files and tries.
    HINTERNET hFile = 0;
    TransferStats stats;
    /// How a file broken by the network is tried again.
    RetryPolicy retry;

    void Command3_Click();
    void Command1_Click();
    /// The engines: true when the whole batch was gone through, false when a remote file could
    /// not be opened and the run stopped there.
    bool DownloadFiles();
    bool UploadFiles();
    bool running() const { return m_running; }
    /// True once the window was closed: it is on its way out and holds no batch.
    bool discarded() const { return m_discarded; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BeginProgress();
    void BeginFileProgress();
    void UpdateProgress(int64_t bytes);
    void EndFileProgress();
    /// Shows the statistics and lets Cancel act, at most every 30 ms unless `now`.
    void showProgress(bool now);
    /// Puts the current file's name and number and the statistics into their labels (painted
    /// at the next event round). The log's gathered lines follow on their own timer.
    void refreshTexts();
    /// The file whose name and number the labels show next time they are refreshed.
    void setFileLabels(const char* verb, std::size_t index);
    /// A box of the run (OK only), once the labels and the log show where the run stands.
    void say(const std::string& text, const std::string& title, Dialogs::Icon icon);
    /// Keeps the file number just left of the "/" of the counter line, whatever the font.
    void placeCounter();
    void fitToFont();
    void setRunModality(bool modal);
    /// Takes a Cancel that came while a file moved or was opened, and says so; false when
    /// none came.
    bool takeCancel();
    void localFailure(const std::string& path, const std::string& reason);
    /// Waits before a file is tried again, with Cancel taken at once; false when cancelled.
    bool backOff(std::chrono::milliseconds wait);
    /// Says why and when a file is tried again, then waits (backOff).
    bool waitToTryAgain(int failures, const ftp::Failure& failure);
    /// The session's connection and what the run learnt of its server, for a new run.
    void beginRun();
    /// The file mover of the run: its tries, waits, lines and Cancel are this window's.
    FileMover mover();
    void setOpenFile(RemoteFile* file);
    /// Before a download: takes up the part an earlier download of the file kept in the folder.
    /// Where the file is still the one it came from, `file` is opened from where the part ends
    /// (`from`); else the part is emptied. Returns the record when there was one (the target
    /// then holds it).
    std::optional<KeptDownload> takeUpKeptDownload(const std::string& remotePath, DownloadFile& target,
                                                   uint64_t& from, std::unique_ptr<RemoteFile>& file);
    /// After a download broke for good: keeps what came, with a record, where the server can
    /// go on from it later and it is no longer than the file (`size`); else discards it.
    void keepForLater(const std::string& remotePath, DownloadFile& target,
                      const std::optional<uint64_t>& size);
    static KeptDownload keptRecord(const std::string& remotePath, uint64_t size, const std::string& time);
    bool finishRun();
    /// Tells the desktop the run has ended, when the user is elsewhere; `stopped` at a file
    /// the server would not open.
    void announceEnd(bool stopped);

    LogPane& m_log;
    Dialogs& m_dialogs;
    bool m_running = false;
    bool m_discarded = false;
    bool m_cancelRequested = false;
    /// The downloads kept in the local folder when the batch began.
    std::vector<std::pair<std::string, KeptDownload>> m_keptDownloads;
    bool m_uploading = false; ///< the run is an upload
    std::optional<WinInetFiles> m_files;
    std::optional<ServerQuirks> m_quirks;
    RemoteFile* m_file = nullptr;    ///< the open remote file, which Cancel interrupts
    uint64_t m_held = 0;             ///< the current file's bytes counted in the statistics
    bool m_cancelledWaiting = false; ///< Cancel ended the wait before another try
    bool m_closeDue = false;         ///< closed during a run: closes once it has ended
    uint64_t m_lastShown = 0;
    uint64_t m_lastAnswered = 0;
    std::size_t m_done = 0;           ///< files of the run moved whole
    const char* m_fileVerb = nullptr; ///< set when the file labels are out of date
    std::size_t m_fileIndex = 0;
    uint64_t m_now = 0; ///< the clock at the last UpdateProgress
};
