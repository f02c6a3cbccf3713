/*
 * Writes the text to a temporary file, syncs it and renames it over the target, removing the
 * temporary on failure.
 */
#include "core/wholefile.h"

#include <cerrno>
#include <cstring>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

bool replaceWholeFile(const std::string& path, std::string_view text, std::string& error)
{
    // Made beside the target, because rename cannot cross file systems.
    std::string name = path + ".XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        // A write may take only part of the text; the loop goes on from done.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    // close comes first in the condition so that it runs even after a failure.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(name.c_str(), path.c_str()) != 0) {
        saved = errno;
        ok = false;
    }
    if (!ok) {
        error = std::strerror(saved ? saved : errno);
        ::unlink(name.c_str());
    }
    return ok;
}
