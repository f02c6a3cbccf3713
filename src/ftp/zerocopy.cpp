// The bulk path of plain data connections: received bytes go from the socket into the file
// through a pipe (splice), sent bytes from the file into the socket (sendfile). TLS connections
// never come here; their bytes have to pass through OpenSSL.

#include "zerocopy.h"

#include "socket.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace ftp {

namespace {

constexpr int pipeDepth = 1 << 20;

std::string systemText(int code)
{
    return std::strerror(code);
}

/// Errors that mean the connection failed, not the file: sendfile reports both sides' alike.
bool networkError(int code)
{
    switch (code) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
        return true;
    default:
        return false;
    }
}

Failure networkFailure(int code)
{
    return {code == EPIPE || code == ECONNRESET ? Error::Closed : Error::Network, systemText(code)};
}

/// Moves `size` bytes that wait in the pipe into the file.
bool drain(SplicePipe& pipe, int fd, std::size_t size, int& error)
{
    while (size > 0) {
        ssize_t n = ::splice(pipe.readEnd(), nullptr, fd, nullptr, size, SPLICE_F_MOVE);
        if (n > 0) {
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EINVAL) {
            // A file system that takes no spliced pages: copy them out instead.
            char chunk[64 * 1024];
            ssize_t got = ::read(pipe.readEnd(), chunk, std::min(size, sizeof chunk));
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                return false;
            }
            if (!writeAllTo(fd, chunk, static_cast<std::size_t>(got), error))
                return false;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        error = n < 0 ? errno : EIO;
        return false;
    }
    return true;
}

} // namespace

SplicePipe::~SplicePipe()
{
    close();
}

bool SplicePipe::open(int& error)
{
    if (isOpen())
        return true;
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = errno;
        m_fds[0] = m_fds[1] = -1;
        return false;
    }
    const int depth = ::fcntl(m_fds[1], F_SETPIPE_SZ, pipeDepth);
    m_capacity = static_cast<std::size_t>(depth > 0 ? depth : ::fcntl(m_fds[1], F_GETPIPE_SZ));
    return true;
}

void SplicePipe::close()
{
    for (int& fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    m_capacity = 0;
}

bool writeAllTo(int fd, const char* data, std::size_t size, int& error)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::ptrdiff_t Socket::spliceInto(SplicePipe& pipe, int fd, std::size_t max, Deadline deadline, Failure& err,
                                  int& localError)
{
    localError = 0;
    if (!pipe.open(localError)) {
        err = {Error::Local, "Cannot open a pipe: " + systemText(localError)};
        return -1;
    }
    std::size_t moved = 0;
    while (moved < max) {
        ssize_t n = ::splice(m_fd, nullptr, pipe.writeEnd(), nullptr, std::min(max - moved, pipe.capacity()),
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            if (!drain(pipe, fd, static_cast<std::size_t>(n), localError)) {
                pipe.close(); // it may still hold bytes of this file
                err = {Error::Local, systemText(localError)};
                return -1;
            }
            moved += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            break; // the peer's end; the next call returns 0 if bytes came before it
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            err = networkFailure(errno);
            return -1;
        }
        // What is there has been taken: hand it over rather than wait for more.
        if (moved > 0)
            break;
        if (!waitFor(POLLIN, deadline, err))
            return -1;
    }
    return static_cast<std::ptrdiff_t>(moved);
}

std::ptrdiff_t Socket::sendFile(int fd, uint64_t& offset, std::size_t max, Deadline deadline, Failure& err,
                                int& localError)
{
    // sendfile has no MSG_NOSIGNAL: a server that went away must give an error, not end us.
    static const bool brokenPipesIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)brokenPipesIgnored;
    localError = 0;
    std::size_t sent = 0;
    while (sent < max) {
        off_t at = static_cast<off_t>(offset);
        ssize_t n = ::sendfile(m_fd, fd, &at, max - sent);
        if (n > 0) {
            offset += static_cast<uint64_t>(n);
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            break; // the file ends here
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            // The socket is full: hand over what went, or wait for room for the first byte.
            if (sent > 0)
                break;
            if (!waitFor(POLLOUT, deadline, err))
                return -1;
            continue;
        }
        if (networkError(errno)) {
            err = networkFailure(errno);
            return -1;
        }
        localError = errno;
        err = {Error::Local, systemText(errno)};
        return -1;
    }
    return static_cast<std::ptrdiff_t>(sent);
}

} // namespace ftp
