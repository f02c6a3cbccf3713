#pragma once

// A folder transfer's plan: every folder to make and every file to move, found by walking the
// source tree before anything moves, with the target as it stands beside each file.

#include "ftp/error.h"
#include "ftp/listing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class FolderDirection
{
    Download, ///< a remote folder into a local one
    Upload,   ///< a local folder into a remote one
};

/// A file that is already where a planned file goes.
struct ExistingTarget
{
    std::optional<uint64_t> size;
    std::optional<int64_t> modified; ///< seconds since 1970, UTC
};

struct PlannedFile
{
    std::string source; ///< full path on the sending side
    std::string target; ///< full path on the receiving side
    std::optional<uint64_t> size;
    std::optional<int64_t> modified; ///< seconds since 1970, UTC
    std::optional<ExistingTarget> existing;
};

/// A file or folder of the source that the walk could not take in: the user asked for it, and
/// it will not arrive.
struct LeftOut
{
    std::string path; ///< full path on the sending side
    bool folder = false;
    ftp::Failure why;
};

struct FolderPlan
{
    /// Folders to make on the receiving side, each after its parent; the top folder first.
    std::vector<std::string> folders;
    std::vector<PlannedFile> files;
    /// Log lines: what the walk skipped on purpose (a loop, a name that cannot travel, our own
    /// temporary files), and why.
    std::vector<std::string> notes;
    /// What could not be read or has something else in its place, in the order met.
    std::vector<LeftOut> leftOut;
    uint64_t knownBytes = 0; ///< the sum of the sizes known
};

/// Lists one remote folder (an absolute path without a last slash, "/" for the root).
/// nullopt when it cannot be listed; `why` then tells the reason.
using RemoteLister =
    std::function<std::optional<std::vector<ftp::Entry>>(const std::string& folder, ftp::Failure& why)>;

/// How far a walk has come: folders listed and files found so far.
using WalkProgress = std::function<void(std::size_t folders, std::size_t files)>;

/// Walks the remote folder `source` (absolute, no last slash) into the local folder
/// `localParent` (ending in "/"): the plan's top folder is `localParent` + the source's own
/// name. "." and ".." are never followed; a folder met again (a link to a folder above it) is
/// skipped with a note, as are a name that cannot be a local file and our own temporary files.
/// Local targets that exist are looked at (lstat). False when `cancel` was set or the top
/// folder could not be listed (`why` then says why); a folder below that cannot be listed, or
/// deeper than 64 levels, is left out, and the walk goes on.
bool walkRemoteFolder(const std::string& source, const std::string& localParent, const RemoteLister& list,
                      const std::atomic<bool>& cancel, const WalkProgress& progress, FolderPlan& plan,
                      ftp::Failure& why);

/// Walks the local folder `source` (absolute, no last slash) into the remote folder
/// `remoteParent` (ending in "/"). Symbolic links to folders are followed once: a folder whose
/// device and inode were met already is skipped with a note. Names that cannot travel in an
/// FTP command, and our own temporary files, are skipped with a note. The remote target
/// folders that exist are listed with `listTarget`, to fill each file's `existing`.
bool walkLocalFolder(const std::string& source, const std::string& remoteParent,
                     const RemoteLister& listTarget, const std::atomic<bool>& cancel,
                     const WalkProgress& progress, FolderPlan& plan, ftp::Failure& why);
