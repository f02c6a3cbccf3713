/*
 * Appends protocol trace entries to a file on disk. Opening checks and narrows the file through
 * its descriptor, then writes a first entry. Each entry is stamped once, split into lines, escaped
 * and handed straight to the descriptor, with no buffer of the program's own in between. The
 * object owns the descriptor until it is destroyed.
 */
#include "tracefile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The local time with milliseconds: "2026-12-17 06:48:14.123".
std::string timeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    // The date and time take 19 characters; n is where the milliseconds go on, over the
    // terminating null.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(millis));
    return text;
}

char mark(ftp::TraceKind kind)
{
    switch (kind) {
    case ftp::TraceKind::Sent:
        return '>';
    case ftp::TraceKind::Received:
        return '<';
    case ftp::TraceKind::Event:
        break;
    }
    return '*';
}

void appendEscaped(std::string& out, std::string_view line)
{
    static const char hex[] = "0123456789abcdef";
    for (char c : line) {
        // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative,
        // pass as below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            out += "\\x";
            // The high half comes first: an escape character, 0x1b, is written as \x1b.
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
}

} // namespace

std::string traceLines(ftp::TraceKind kind, std::string_view text, std::string_view stamp)
{
    std::string out;
    std::size_t start = 0;
    // The body runs before the test, so an empty text still gives one stamped line. A final
    // newline adds none: "a\nb\n" gives two lines.
    do {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        out.append(stamp).append(1, ' ').append(1, mark(kind)).append(1, ' ');
        appendEscaped(out, text.substr(start, end - start));
        out += '\n';
        start = end + 1;
    } while (start < text.size());
    return out;
}

std::unique_ptr<TraceFile> TraceFile::open(const std::string& path, std::string& error)
{
    // No following a link: a link planted under a shared folder such as /tmp would otherwise
    // have us append to, and narrow the mode of, a file of the link's choosing. Non-blocking,
    // so that a named pipe cannot hold the start; regular files do not block anyway.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = "Cannot open the trace file " + path + ": " +
                (errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
        return nullptr;
    }
    struct stat st
    {
    };
    // Asking the open descriptor rather than the path means that the file checked is the file
    // written.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "Cannot use " + path + " as the trace file: it is not a regular file";
        ::close(fd);
        return nullptr;
    }
    // The mode given to open counts only for a file it creates, so one that was there is narrowed
    // here.
    if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
        error = "Cannot make the trace file " + path + " private to you: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // From here the object closes the descriptor; the failures above had to do it themselves.
    std::unique_ptr<TraceFile> file(new TraceFile(fd));
    file->write(ftp::TraceKind::Event, "Trace started");
    return file;
}

TraceFile::~TraceFile()
{
    ::close(m_fd);
}

void TraceFile::write(ftp::TraceKind kind, std::string_view text)
{
    const std::string lines = traceLines(kind, text, timeStamp());
    std::size_t done = 0;
    while (done < lines.size()) {
        // A write may take only part of the bytes, so the next one goes on from done.
        const ssize_t n = ::write(m_fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk loses trace lines, never the session
        done += static_cast<std::size_t>(n);
    }
}
