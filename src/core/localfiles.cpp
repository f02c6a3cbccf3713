#include "core/localfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

LocalResult fromErrno(int error)
{
    return error == 0 ? LocalResult{} : LocalResult{error, std::strerror(error)};
}

bool hidden(const char* name)
{
    return name[0] == '.';
}

} // namespace

std::vector<LocalFile> listLocalFiles(const std::string& folder)
{
    std::vector<LocalFile> files;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return files;
    const int dirFd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (hidden(entry->d_name))
            continue;
        struct stat info
        {
        };
        if (entry->d_type == DT_DIR)
            continue;
        // stat follows links: a link to a file is a file here.
        if (::fstatat(dirFd, entry->d_name, &info, 0) != 0) {
            // Gone or unreadable since the listing: the row stays, without size and date,
            // unless we know it was not a regular file.
            if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)
                files.push_back({entry->d_name, std::nullopt, std::nullopt});
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        files.push_back(
            {entry->d_name, static_cast<uint64_t>(info.st_size), static_cast<int64_t>(info.st_mtime)});
    }
    ::closedir(dir);
    return files;
}

std::vector<std::string> listSubfolders(const std::string& folder)
{
    std::vector<std::string> folders;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return folders;
    const int dirFd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (hidden(entry->d_name))
            continue;
        struct stat info
        {
        };
        if (entry->d_type == DT_DIR ||
            ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
             ::fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode)))
            folders.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::string withTrailingSlash(const std::string& folder)
{
    std::string out = folder;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

std::string parentFolder(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string lastPart(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

LocalResult makeFolder(const std::string& path)
{
    return fromErrno(::mkdir(path.c_str(), 0777) == 0 ? 0 : errno);
}

LocalResult removeFolder(const std::string& path)
{
    return fromErrno(::rmdir(path.c_str()) == 0 ? 0 : errno);
}

LocalResult deleteFile(const std::string& path)
{
    return fromErrno(::unlink(path.c_str()) == 0 ? 0 : errno);
}

LocalResult renameNoReplace(const std::string& from, const std::string& to)
{
    // renameat2 refuses atomically when the target exists; file systems without it get a
    // check first, which leaves only a tiny window.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return fromErrno(errno);
    struct stat info
    {
    };
    if (::lstat(to.c_str(), &info) == 0)
        return fromErrno(EEXIST);
    return fromErrno(::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
}
