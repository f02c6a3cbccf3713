#pragma once

// A whole folder moved in one job: the walk first, on a connection of its own, then the files
// over up to N connections at once, each a session made with the user's own settings. The job
// runs on threads of its own; the window polls it and never waits on the network.

#include "conflictpolicy.h"
#include "core/localio.h"
#include "filemover.h"
#include "folderplan.h"
#include "ftp/client.h"
#include "ftpfiles.h"
#include "listingsahead.h"
#include "login.h"
#include "retrypolicy.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FolderTransfer
{
  public:
    struct Settings
    {
        int connections = 2; ///< 1 to 10
        RetryPolicy retry;
    };
    enum class Stage
    {
        Idle,
        Walking,
        Planned, ///< the walk is done: conflicts may be decided, then start()
        Moving,
        Done, ///< finished, failed or cancelled; see outcome()
    };
    /// A snapshot of the counters, for the window.
    struct Counts
    {
        Stage stage = Stage::Idle;
        std::size_t foldersListed = 0;
        std::size_t filesFound = 0;
        std::size_t filesTotal = 0;
        std::size_t filesDone = 0; ///< moved, skipped or failed
        std::size_t filesMoved = 0;
        std::size_t filesSkipped = 0;
        std::size_t filesFailed = 0;
        uint64_t bytesTotal = 0;
        uint64_t bytesMoved = 0;
        int connections = 0; ///< open now
    };
    /// A file or folder the user asked for that did not arrive, and why.
    struct Loss
    {
        std::string path; ///< full path on the sending side
        ftp::Failure why;
    };
    struct Outcome
    {
        bool cancelled = false;
        bool walkFailed = false; ///< nothing moved: `why` tells why
        ftp::Failure why;
        /// Folders the walk could not read, or that had something else in their place.
        std::vector<Loss> foldersLeftOut;
        /// Files the walk found but could not plan: something else is where they go.
        std::vector<Loss> filesLeftOut;
        /// Files that were planned and failed.
        std::vector<Loss> failures;

        /// How many files and folders asked for did not arrive (a Cancel's not counted).
        std::size_t missing() const { return foldersLeftOut.size() + filesLeftOut.size() + failures.size(); }
    };

    FolderTransfer(Login login, FolderDirection direction, std::string source, std::string targetParent,
                   Settings settings);
    /// Cancels what still runs and waits for its threads.
    ~FolderTransfer();
    FolderTransfer(const FolderTransfer&) = delete;
    FolderTransfer& operator=(const FolderTransfer&) = delete;

    /// Starts the walk in the background.
    void walk();
    /// Once Planned: the files whose target exists, to decide on before start().
    FolderPlan& plan() { return m_plan; }
    /// Sets what becomes of plan().files[index] (one with `existing`); files left undecided
    /// are replaced whole.
    void decide(std::size_t index, ConflictDecision decision);
    /// Starts moving the files in the background.
    void start();
    /// Stops every connection at once; no half-written target is left.
    void cancel();

    Counts counts() const;
    /// Log lines that came since the last call, in order.
    std::vector<std::string> takeLog();
    /// Once Done.
    Outcome outcome() const;

  private:
    struct Connection;

    std::unique_ptr<ftp::Client> connect(ftp::Failure& why);
    void watchCancel(Connection& c);
    bool reconnect(Connection& c, ftp::Failure& why);
    std::optional<std::vector<ftp::Entry>> listRemote(Connection& c, const std::string& folder,
                                                      ftp::Failure& why);
    void runWalk();
    void connectSpares();
    void listAhead(Connection& c);
    static ListingsAhead::Listing listOnce(const Connection& c, const std::string& folder);
    void joinConnectors();
    void runMove();
    /// Makes sure an idle connection still stands, making it again where it does not.
    void freshen(Connection& c);
    void makeFolders(Connection& c);
    void work(Connection& c);
    void moveFile(Connection& c, std::size_t index);
    /// A downloaded file waiting to take its target's place.
    struct Received
    {
        std::unique_ptr<DownloadFile> part;
        std::string target;
        std::string source;
        bool synced = false;
    };
    /// Receives the file into `part`, which the caller then commits.
    bool download(Connection& c, const PlannedFile& file, const std::string& target,
                  const ConflictDecision& d, DownloadFile& part, ftp::Failure& why);
    void awaitCommit(Received received);
    void commitReceived();
    void countFile(bool moved, const std::string& source, ftp::Failure why);
    bool upload(Connection& c, const PlannedFile& file, const std::string& target, const ConflictDecision& d,
                ftp::Failure& why);
    /// The mover of one file over `c`, counting its bytes in `counted`.
    FileMover moverFor(Connection& c, const std::string& name, uint64_t& counted);
    /// Puts an upload written under a name of its own in the target's place.
    bool place(Connection& c, const std::string& written, const std::string& target, bool existing,
               ftp::Failure& why);
    /// Removes what a failed upload wrote, or names it in the log.
    void removeWritten(Connection& c, const std::string& written);
    /// Says why a file is tried again, and waits; false on Cancel.
    bool waitToTryAgain(const std::string& name, int failures, const ftp::Failure& failure);
    /// Whether the file may be tried again after `failures` failed tries: waits first, and
    /// says so in the log. False for a failure that would only happen again, or on Cancel.
    bool tryAgain(Connection& c, const std::string& name, int failures, const ftp::Failure& failure,
                  std::chrono::steady_clock::time_point began);
    /// Moves the bytes counted for a file from `counted` to `now` (back, too, when a file
    /// starts again).
    void countBytes(uint64_t& counted, uint64_t now);
    void log(std::string line);
    /// The one place the stage changes; whatever the new stage makes readable is set first.
    void setStage(Stage stage);
    /// The walk's end: what it found and left out, for the outcome; false when it failed.
    bool takeWalk(bool walked, ftp::Failure why);

    const Login m_login;
    const FolderDirection m_direction;
    const std::string m_source;
    const std::string m_targetParent;
    const Settings m_settings;
    FolderPlan m_plan;
    std::vector<std::optional<ConflictDecision>> m_decisions;

    std::atomic<bool> m_cancel{false};
    std::atomic<int64_t> m_cancelAt{0}; ///< steady clock ticks
    std::atomic<std::size_t> m_next{0}; ///< the next file a connection takes
    ServerQuirks m_quirks;
    mutable std::mutex m_mutex;     ///< guards what follows
    std::condition_variable m_wake; ///< ends waits before another try on Cancel
    std::condition_variable m_commitWake;
    std::condition_variable m_commitSpace;
    std::vector<Received> m_received; ///< downloaded, waiting for their commit
    bool m_receivingEnded = false;
    Counts m_counts;
    std::vector<std::string> m_log;
    Outcome m_outcome;
    std::unique_ptr<Connection> m_first; ///< the walk's connection, the first to move files
    /// The other connections, made while the walk runs; one that was not made says why.
    struct Spare
    {
        std::unique_ptr<Connection> connection;
        ftp::Failure why;
    };
    std::vector<Spare> m_spares;
    /// Downloads: the walk's folders, listed on the other connections while it runs.
    std::unique_ptr<ListingsAhead> m_ahead;
    std::vector<std::thread> m_connectors;
    std::thread m_walker;
    std::thread m_mover;
};
