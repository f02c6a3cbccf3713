#pragma once

#include "core/dialogs.h"
#include "core/localio.h"
#include "core/transferstats.h"
#include "session/retrypolicy.h"
#include "session/wininet.h"

#include <QWidget>

#include <chrono>
#include <functional>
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

/// What a download keeps from one try of a file to the next.
struct FileRetry
{
    std::string remotePath;
    int failures = 0;
    /// When the file last moved a byte, or its first try began: the retry budget counts from it.
    std::chrono::steady_clock::time_point progressAt = std::chrono::steady_clock::now();
    bool timeAsked = false;
    std::optional<std::string> time; ///< the file's time (MDTM) at the first break
    bool restartIgnored = false;     ///< the server took a restart but sent from the start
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

    /// The most one block moves: large, so that a file costs few calls; the statistics and
    /// the labels advance by what each block moved.
    static constexpr uint32_t BlockSize = 1 << 20;

    TransferBatch batch;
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
    /// Closes the open remote file and says so: Cancel's own action. An upload is aborted, and
    /// what the server then holds is kept in m_cancelVerdict.
    void cancelFile();
    /// Finishes a Cancel that was pressed while a read or write waited (that call ended early);
    /// false when none is pending.
    bool takeCancel();
    void localFailure(const std::string& path, const std::string& reason);
    /// Waits before a file is tried again, with Cancel taken at once; false when cancelled.
    bool backOff(std::chrono::milliseconds wait);
    /// Says why and when a file is tried again, then waits (backOff).
    bool waitToTryAgain(const FileRetry& file, const ftp::Failure& failure);
    /// After an upload broke: waits, then opens the remote file again (hFile) to send what the
    /// server lacks: from its size on (APPE) where it can add to a file and its part is the
    /// start of `source`, else all of it. `offset` is where sending goes on; false when the
    /// file is not to be tried again, with `cancelled` set when Cancel ended the wait.
    bool sendRestAgain(FileRetry& file, int source, uint64_t length, uint64_t& offset, bool& cancelled);
    /// After a download broke: waits, then opens the file again (hFile), from where the
    /// temporary file ends when the server can restart and the file is as it was, else from
    /// its start. False when the file is not to be tried again (or Cancel was pressed).
    /// Before a download: takes up the part an earlier download of the file kept in the folder,
    /// opening hFile from where it ends when the file is as it was (`received` then counts
    /// the part). Returns the record when there was one (the target then holds it).
    std::optional<KeptDownload> takeUpKeptDownload(const std::string& remotePath, DownloadFile& target,
                                                   uint64_t& received);
    /// After a download broke for good: keeps what came, with a record, where the server can
    /// go on from it later; else discards it.
    void keepForLater(const FileRetry& tries, DownloadFile& target, const std::optional<uint64_t>& size,
                      uint64_t received);
    static KeptDownload keptRecord(const std::string& remotePath, uint64_t size, const std::string& time);
    bool tryAgain(FileRetry& file, DownloadFile& target, std::optional<uint64_t>& size, uint64_t& received,
                  const std::string& sizeProblem, bool& cancelled);
    bool finishRun();
    /// Tells the desktop the run has ended, when the user is elsewhere; `stopped` at a file
    /// the server would not open.
    void announceEnd(bool stopped);

    LogPane& m_log;
    Dialogs& m_dialogs;
    bool m_running = false;
    bool m_discarded = false;
    bool m_cancelRequested = false;
    bool m_backingOff = false; ///< waiting before a retry: Cancel ends the wait
    /// The downloads kept in the local folder when the batch began.
    std::vector<std::pair<std::string, KeptDownload>> m_keptDownloads;
    bool m_uploading = false; ///< the run is an upload: Cancel aborts rather than closes
    /// What the server held after Cancel aborted an upload between two blocks: the whole file
    /// (its answer was 2xx) or not, and its answer.
    struct CancelVerdict
    {
        bool whole = false;
        std::string answer;
    };
    std::optional<CancelVerdict> m_cancelVerdict;
    bool m_closeDue = false; ///< closed during a run: closes once it has ended
    uint64_t m_lastShown = 0;
    uint64_t m_lastAnswered = 0;
    std::size_t m_done = 0;           ///< files of the run moved whole
    const char* m_fileVerb = nullptr; ///< set when the file labels are out of date
    std::size_t m_fileIndex = 0;
    uint64_t m_now = 0; ///< the clock at the last UpdateProgress
};
