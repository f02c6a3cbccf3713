#pragma once

// A whole folder moved in one job: the walk first, on a connection of its own, then the files
// over up to N connections at once, each a session made with the user's own settings. The job
// runs on threads of its own; the window polls it and never waits on the network.

#include "conflictpolicy.h"
#include "folderlogin.h"
#include "folderplan.h"
#include "ftp/client.h"
#include "retrypolicy.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
    struct Outcome
    {
        bool cancelled = false;
        bool walkFailed = false; ///< nothing moved: `why` tells why
        std::string why;
        /// Each failed file with its reason.
        std::vector<std::pair<std::string, std::string>> failures;
    };

    FolderTransfer(FolderLogin login, FolderDirection direction, std::string source, std::string targetParent,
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
};
