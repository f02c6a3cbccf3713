#pragma once

#include "ftp/trace.h"

#include <memory>
#include <string>
#include <string_view>

/// The protocol trace on disk, one line per command, reply line or event, each behind a local
/// time stamp and a mark: ">" sent, "<" received, "*" event.
///
///   2026-12-17 06:48:14.123 > USER bob
///   2026-12-17 06:48:14.130 < 331 Username ok, send password.
///   2026-12-17 06:48:14.130 > PASS ****
///   2026-12-17 06:48:14.262 * Data connection to 127.0.0.1 port 40213 (passive)
class TraceFile
{
  public:
    /// Opens the file for appending (an earlier trace is kept), created if missing, readable
    /// and writable by the user alone (mode 0600, also for a file that was there). A symbolic
    /// link or anything but a regular file is refused. Null with the reason in `error`.
    static std::unique_ptr<TraceFile> open(const std::string& path, std::string& error);
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    /// Appends the lines at once, so a crash right after still leaves them in the file.
    void write(ftp::TraceKind kind, std::string_view text);

  private:
    explicit TraceFile(int fd) : m_fd(fd) {}
    int m_fd;
};

/// The trace lines of one entry: every line of `text` behind `stamp` and the mark. Control
/// characters from the server (an escape sequence that would work on the reader's terminal)
/// are written as \xNN.
std::string traceLines(ftp::TraceKind kind, std::string_view text, std::string_view stamp);
