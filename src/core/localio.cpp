#include "core/localio.h"

#include "core/displaytext.h"
#include "core/paths.h"
#include "core/wholefile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t bufferSize = 1 << 20;

// A temporary download is TemporaryPrefix, randomLength of these characters, then ".part".
constexpr std::string_view randomCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t randomLength = 12;
constexpr std::string_view temporarySuffix = ".part";
constexpr std::string_view recordSuffix = ".resume";
// An upload's temporary name has this between the prefix and the random characters.
constexpr std::string_view uploadInfix = "up-";
constexpr std::string_view recordHeading = "Quillon kept download";

/// A name we generate ourselves, not one that merely looks alike (".quillon-notes.part" is a
/// user's own file).
bool isTemporaryName(std::string_view name, std::string_view suffix = temporarySuffix)
{
    const std::string_view prefix = TemporaryPrefix;
    if (name.size() != prefix.size() + randomLength + suffix.size() ||
        name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    return name.substr(prefix.size(), randomLength).find_first_not_of(randomCharacters) ==
           std::string_view::npos;
}

/// The record that keeps a temporary file: the same generated name with its own suffix.
std::string recordPathOf(const std::string& part)
{
    return part.substr(0, part.size() - temporarySuffix.size()) + std::string(recordSuffix);
}

/// A regular file of this user in the folder, not reached through a link.
bool isOwnFile(int folder, const char* name, struct stat& info)
{
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

std::string recordText(const KeptDownload& r)
{
    return std::string(recordHeading) + "\nserver " + r.server + "\nuser " + r.user + "\npath " +
           r.remotePath + "\nsize " + std::to_string(r.size) + "\ntime " + r.time + "\n";
}

/// A record's text read back; nullopt for anything else (a record is small: 16 KiB at most).
std::optional<KeptDownload> readRecord(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text(16 * 1024, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n <= 0 || static_cast<std::size_t>(n) == text.size())
        return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return std::nullopt;
        lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }
    const char* const keys[] = {"server ", "user ", "path ", "size ", "time "};
    if (lines.size() != 6 || lines[0] != recordHeading)
        return std::nullopt;
    std::string values[5];
    for (int i = 0; i < 5; ++i) {
        const std::string_view key = keys[i];
        if (lines[i + 1].substr(0, key.size()) != key)
            return std::nullopt;
        values[i] = lines[i + 1].substr(key.size());
    }
    KeptDownload r{values[0], values[1], values[2], 0, values[4]};
    const auto [end, error] = std::from_chars(values[3].data(), values[3].data() + values[3].size(), r.size);
    if (values[3].empty() || error != std::errc() || end != values[3].data() + values[3].size())
        return std::nullopt;
    return r;
}

/// The permission bits a new file gets here: 0666 less the process's umask. Read from the
/// kernel's status of the process where it can be: setting the umask to learn it would leave
/// it at 0 for a moment, in which a file or folder another thread makes is open to everyone.
mode_t newFileMode()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string randomSuffix()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string s;
    for (std::size_t i = 0; i < randomLength; ++i)
        s += randomCharacters[generator() % randomCharacters.size()];
    return s;
}

std::string uploadTemporaryName()
{
    return std::string(TemporaryPrefix) + std::string(uploadInfix) + randomSuffix() +
           std::string(temporarySuffix);
}

bool isOwnTemporaryName(std::string_view name)
{
    if (isTemporaryName(name) || isTemporaryName(name, recordSuffix))
        return true;
    const std::string_view prefix = TemporaryPrefix;
    if (name.substr(0, prefix.size()) != prefix ||
        name.substr(prefix.size(), uploadInfix.size()) != uploadInfix)
        return false;
    // The upload's name is the download's with its infix taken out.
    std::string plain(prefix);
    plain += name.substr(prefix.size() + uploadInfix.size());
    return isTemporaryName(plain);
}

bool isSafeLocalName(const std::string& name)
{
    // Control characters in a file name reach every terminal and script that lists it.
    return isSingleFileName(name) && !holdsControlCharacter(name);
}

int removeStaleDownloads(const std::string& folder, int64_t now)
{
    constexpr int64_t aDay = 24 * 3600;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    const int fd = ::dirfd(dir);
    int removed = 0;
    std::vector<std::string> records;
    while (dirent* entry = ::readdir(dir)) {
        if (isTemporaryName(entry->d_name, recordSuffix)) {
            records.emplace_back(entry->d_name);
            continue;
        }
        struct stat info
        {
        };
        if (!isTemporaryName(entry->d_name) || !isOwnFile(fd, entry->d_name, info))
            continue;
        // A kept download waits a week for the user to try again; a crash's leftover a day.
        const std::string record = recordPathOf(entry->d_name);
        struct stat recordInfo
        {
        };
        const int64_t allowed = isOwnFile(fd, record.c_str(), recordInfo) ? 7 * aDay : aDay;
        if (now - static_cast<int64_t>(info.st_mtime) > allowed && ::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    // A record outlives its file only until the clean-up comes by.
    for (const std::string& record : records) {
        const std::string part =
            record.substr(0, record.size() - recordSuffix.size()) + std::string(temporarySuffix);
        struct stat info
        {
        };
        if (isOwnFile(fd, record.c_str(), info) && !isOwnFile(fd, part.c_str(), info))
            ::unlinkat(fd, record.c_str(), 0);
    }
    ::closedir(dir);
    return removed;
}

std::vector<std::pair<std::string, KeptDownload>> keptDownloads(const std::string& folder)
{
    std::vector<std::pair<std::string, KeptDownload>> kept;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return kept;
    const int fd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        struct stat info
        {
        };
        if (!isTemporaryName(entry->d_name, recordSuffix) || !isOwnFile(fd, entry->d_name, info))
            continue;
        const auto record = readRecord(fd, entry->d_name);
        const std::string name = entry->d_name;
        const std::string part =
            name.substr(0, name.size() - recordSuffix.size()) + std::string(temporarySuffix);
        if (record && isOwnFile(fd, part.c_str(), info))
            kept.emplace_back(folder + part, *record);
    }
    ::closedir(dir);
    return kept;
}

std::optional<std::pair<std::string, KeptDownload>>
findKeptDownload(const std::vector<std::pair<std::string, KeptDownload>>& kept, const KeptDownload& wanted)
{
    for (const auto& entry : kept)
        if (entry.second.sameFile(wanted))
            return entry;
    return std::nullopt;
}

std::optional<std::pair<std::string, KeptDownload>> findKeptDownload(const std::string& folder,
                                                                     const KeptDownload& wanted)
{
    return findKeptDownload(keptDownloads(folder), wanted);
}

DownloadFile::~DownloadFile()
{
    discard();
}

bool DownloadFile::fail(int error)
{
    m_error = std::strerror(error);
    return false;
}

bool DownloadFile::create(const std::string& folder)
{
    discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_path = folder + TemporaryPrefix + randomSuffix() + std::string(temporarySuffix);
        // Private while it fills: the file it replaces may be private, and the bytes are not
        // anyone's until they are whole.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    int error = errno;
    m_path.clear();
    return fail(error);
}

bool DownloadFile::adopt(const std::string& path)
{
    discard();
    m_fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        ::lseek(m_fd, 0, SEEK_END) < 0) {
        const int error = m_fd < 0 ? errno : EPERM;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return fail(error);
    }
    m_path = path;
    return true;
}

bool DownloadFile::keep(const KeptDownload& record)
{
    if (m_fd < 0)
        return fail(EBADF);
    std::string error;
    if (!flush() || ::fsync(m_fd) != 0 ||
        !replaceWholeFile(recordPathOf(m_path), recordText(record), error)) {
        if (!error.empty())
            m_error = error;
        else if (m_error.empty())
            fail(errno);
        return false;
    }
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    return true;
}

bool DownloadFile::flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool DownloadFile::write(const char* data, std::size_t size)
{
    if (m_fd < 0)
        return fail(EBADF);
    if (m_buffer.size() + size > bufferSize && !flush())
        return false;
    m_buffer.reserve(bufferSize);
    m_buffer.insert(m_buffer.end(), data, data + size);
    return true;
}

int DownloadFile::descriptor()
{
    if (m_fd < 0) {
        fail(EBADF);
        return -1;
    }
    return flush() ? m_fd : -1;
}

bool DownloadFile::restart()
{
    if (m_fd < 0)
        return fail(EBADF);
    m_buffer.clear();
    if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)
        return fail(errno);
    return true;
}

std::optional<uint64_t> DownloadFile::length()
{
    struct stat info
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size) + m_buffer.size();
}

bool DownloadFile::commit(const std::string& target, bool synced)
{
    if (m_fd < 0)
        return fail(EBADF);
    // A file that is replaced keeps its permissions (a private file stays private), but never
    // setuid, setgid or sticky: those were granted to the old bytes, not to these. A new file
    // gets what any new file gets here.
    struct stat replaced
    {
    };
    const bool replaces = ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    if (::fchmod(m_fd, replaces ? replaced.st_mode & 0777 : newFileMode()) != 0)
        return fail(errno);
    // Synced before the rename: after a crash the target is the old file or the whole new one.
    if (!flush() || (!synced && ::fsync(m_fd) != 0)) {
        if (m_error.empty())
            fail(errno);
        return false;
    }
    if (::close(m_fd) != 0) {
        m_fd = -1;
        return fail(errno);
    }
    m_fd = -1;
    if (::rename(m_path.c_str(), target.c_str()) != 0)
        return fail(errno);
    ::unlink(recordPathOf(m_path).c_str()); // a record of an earlier try, done with
    m_path.clear();
    return true;
}

void DownloadFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        ::unlink(recordPathOf(m_path).c_str());
        m_path.clear();
    }
    m_buffer.clear();
}

UploadSource::~UploadSource()
{
    close();
}

bool UploadSource::open(const std::string& path)
{
    close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        m_error = std::strerror(errno);
        close();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        m_error = std::strerror(EISDIR);
        close();
        return false;
    }
    m_length = static_cast<uint64_t>(info.st_size);
    // A byte is read now, so that a file that opens but cannot be read fails before anything
    // is sent.
    char probe;
    if (m_length > 0 && ::pread(m_fd, &probe, 1, 0) < 0) {
        m_error = std::strerror(errno);
        close();
        return false;
    }
    return true;
}

void UploadSource::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
