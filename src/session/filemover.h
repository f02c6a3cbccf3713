#pragma once

// One file moved whole over one connection, or a reason why not: tries again after the
// network's faults, goes on from where a try broke only when the other side still holds the
// same file, and never takes a short or long transfer for a whole one.

#include "core/localio.h"
#include "remotefiles.h"
#include "retrypolicy.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// What the mover learns of a server from one file, kept for its later files.
struct ServerQuirks
{
    std::atomic<bool> restartIgnored{false}; ///< took a restart, then sent from the first byte
    std::atomic<bool> appendRefused{false};  ///< will not add to a file
};

class FileMover
{
  public:
    struct Hooks
    {
        /// The connection for the next try: the one in use while it stands, else one made
        /// anew; nullptr, with `failure` set, when none can be had.
        std::function<RemoteFiles*(ftp::Failure& failure)> connection;
        /// Says why the file is tried again and waits; false when Cancel ended the wait.
        std::function<bool(int failures, const ftp::Failure& failure)> waitToTryAgain;
        /// The file's bytes held now (fewer when it starts again).
        std::function<void(uint64_t held)> progress;
        /// A line for the log about the file.
        std::function<void(const std::string& line)> note;
        /// The transfer just opened, nullptr once it has ended: what Cancel interrupts.
        std::function<void(RemoteFile* file)> opened;
        std::function<bool()> cancelled;
    };
    struct Result
    {
        bool moved = false;
        ftp::Failure failure;
        /// The file's size as last known: what a part kept for later may be checked against.
        std::optional<uint64_t> size;
    };

    /// The most one block moves: large, so that a file costs few calls.
    static constexpr std::size_t blockSize = 1u << 20;
    /// Said where a download goes on from bytes held without a look at whether the file changed.
    static constexpr const char* unchangedUnchecked =
        "The server tells no time of the file: that it is unchanged could not be checked";

    FileMover(RetryPolicy policy, ServerQuirks& quirks, Hooks hooks);

    /// Receives `source` into `part`, which holds `from` bytes to go on from. `size` is the
    /// file's size as known beforehand (a listing's), checked against what arrives. `opened`
    /// is the first try's transfer where the caller opened it already (from `from` on).
    Result download(const std::string& source, std::optional<uint64_t> size, DownloadFile& part,
                    uint64_t from, std::unique_ptr<RemoteFile> opened = nullptr);
    /// Sends `source` to `target`, adding to the `from` bytes the server holds there already;
    /// `opened` as for download.
    Result upload(UploadSource& source, const std::string& target, uint64_t from,
                  std::unique_ptr<RemoteFile> opened = nullptr);

  private:
    /// The file's size now, and whether the server said so (else a listing did).
    struct Size
    {
        std::optional<uint64_t> bytes;
        bool told = false;
    };
    /// One try; `notes` say where it starts, once the transfer is open.
    bool fetch(RemoteFiles& c, const std::string& source, DownloadFile& part, uint64_t offset, Size& size,
               bool& ranLong, ftp::Failure& failure, std::unique_ptr<RemoteFile> file,
               const std::vector<std::string>& notes);
    bool send(RemoteFiles& c, UploadSource& source, const std::string& target, uint64_t offset, bool append,
              ftp::Failure& failure, std::unique_ptr<RemoteFile> file, std::string note);
    /// Whether a failed try is followed by another, after the wait.
    bool again(int failures, const ftp::Failure& failure, std::chrono::steady_clock::time_point began,
               ftp::Failure& verdict);

    const RetryPolicy m_policy;
    ServerQuirks& m_quirks;
    const Hooks m_hooks;
    std::chrono::steady_clock::time_point m_movedAt{}; ///< when the last byte moved
};
