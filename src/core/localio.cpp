#include "core/localio.h"

#include "core/displaytext.h"
#include "core/paths.h"

#include <cerrno>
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

std::string randomSuffix()
{
    static std::mt19937_64 generator{std::random_device{}()};
    std::string s;
    for (std::size_t i = 0; i < randomLength; ++i)
        s += randomCharacters[generator() % randomCharacters.size()];
    return s;
}

/// A name we generate ourselves, not one that merely looks alike (".quillon-notes.part" is a
/// user's own file).
bool isTemporaryName(std::string_view name)
{
    const std::string_view prefix = TemporaryPrefix;
    if (name.size() != prefix.size() + randomLength + temporarySuffix.size() ||
        name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - temporarySuffix.size()) != temporarySuffix)
        return false;
    return name.substr(prefix.size(), randomLength).find_first_not_of(randomCharacters) ==
           std::string_view::npos;
}

/// The permission bits a new file gets here: 0666 less the process's umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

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
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat info
        {
        };
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            now - static_cast<int64_t>(info.st_mtime) > aDay &&
            ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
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

bool DownloadFile::commit(const std::string& target)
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
    if (!flush() || ::fsync(m_fd) != 0) {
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
