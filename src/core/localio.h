#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// A download that broke for good, kept for a later download of the same file into the same
/// folder: where it came from, and how the file looked.
struct KeptDownload
{
    std::string server; ///< host and port, as "host port"
    std::string user;
    std::string remotePath;
    uint64_t size = 0;
    std::string time; ///< as the server gave it (MDTM); empty when it gave none

    bool sameFile(const KeptDownload& other) const
    {
        return server == other.server && user == other.user && remotePath == other.remotePath;
    }
};

/// The kept download in `folder` (ending in "/") of the file `wanted` names (server, user and
/// path): the temporary file's path and its record. Only our own generated names count, and
/// only regular files of this user, never through a link.
std::optional<std::pair<std::string, KeptDownload>> findKeptDownload(const std::string& folder,
                                                                     const KeptDownload& wanted);
/// Every kept download in `folder`, read once for a whole batch, and the one of them for `wanted`.
std::vector<std::pair<std::string, KeptDownload>> keptDownloads(const std::string& folder);
std::optional<std::pair<std::string, KeptDownload>>
findKeptDownload(const std::vector<std::pair<std::string, KeptDownload>>& kept, const KeptDownload& wanted);

/// A downloaded file on its way to the disk: written into a hidden temporary file beside the
/// target and put in the target's place in one step, so that the target is either the old file
/// or the whole new one, never a half-written mix.
class DownloadFile
{
  public:
    DownloadFile() = default;
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    /// Creates the temporary file in `folder` (which ends in "/").
    bool create(const std::string& folder);
    /// Takes up a temporary file that an earlier download kept (see keep), to add to it.
    bool adopt(const std::string& path);
    /// Keeps the temporary file, closed, with `record` beside it, for a later download of the
    /// same file to go on from. False (the file then stays open) when the record cannot be written.
    bool keep(const KeptDownload& record);
    bool write(const char* data, std::size_t size);
    /// The temporary file, for bytes moved into it directly (after what write() buffered);
    /// -1 when it is not open or the buffered bytes could not be written.
    int descriptor();
    /// Empties the temporary file, to receive the file again from its start.
    bool restart();
    /// How many bytes the temporary file holds, buffered ones included; nullopt on failure.
    std::optional<uint64_t> length();
    /// Writes out what is buffered, syncs and renames the temporary file onto `target`.
    /// `synced`: the file's bytes are on the disk already (its file system was synced since the
    /// last write), so the rename alone remains.
    bool commit(const std::string& target, bool synced = false);
    /// Removes the temporary file.
    void discard();

    /// The system's reason for the last failure.
    const std::string& error() const { return m_error; }
    const std::string& temporaryPath() const { return m_path; }

  private:
    bool flush();
    bool fail(int error);

    int m_fd = -1;
    std::string m_path;
    std::vector<char> m_buffer;
    std::string m_error;
};

/// A local file to be sent: opened, its length taken, and handed to the sending call whole.
class UploadSource
{
  public:
    UploadSource() = default;
    ~UploadSource();
    UploadSource(const UploadSource&) = delete;
    UploadSource& operator=(const UploadSource&) = delete;

    /// Opens the file, takes its length and checks that it can be read.
    bool open(const std::string& path);
    uint64_t length() const { return m_length; }
    int descriptor() const { return m_fd; }
    void close();
    const std::string& error() const { return m_error; }

  private:
    int m_fd = -1;
    uint64_t m_length = 0;
    std::string m_error;
};

/// The prefix of our temporary download files; the leading dot keeps them out of the list.
inline constexpr const char* TemporaryPrefix = ".quillon-";

/// Letters and digits at random, for a temporary name no other writer will pick.
std::string randomSuffix();

/// A name for an upload on its way to its real name: hidden, and unlike any user's file.
std::string uploadTemporaryName();

/// Whether `name` is one this program writes for itself: a download's temporary file, the
/// record that keeps one for later, or an upload's temporary file. Names that merely start
/// alike (".quillon-notes.part") are the user's own.
bool isOwnTemporaryName(std::string_view name);

/// Removes the temporary download files of ours that a crash left in `folder` (ending in "/"):
/// regular files with a name of the exact form we generate (not a symbolic link), owned by this
/// user, untouched for more than a day (a running download writes to its file all the time),
/// or for more than a week where a record keeps them for a later download; and records whose
/// file is gone. Returns how many files went.
int removeStaleDownloads(const std::string& folder, int64_t now);

/// True when a name from the server can be a file in the local folder as it stands: a single
/// file name without control characters.
bool isSafeLocalName(const std::string& name);
