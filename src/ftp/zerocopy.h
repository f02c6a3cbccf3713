#pragma once

#include <cstddef>

namespace ftp {

/// A kernel pipe that carries a data connection's bytes into a file with splice(2), so that
/// they never pass through the program. Opened on first use, 1 MiB deep where the system lets
/// us (the default 64 KiB otherwise).
class SplicePipe
{
  public:
    SplicePipe() = default;
    ~SplicePipe();
    SplicePipe(const SplicePipe&) = delete;
    SplicePipe& operator=(const SplicePipe&) = delete;

    /// Opens the pipe unless it is open; false with `error` (errno) when it cannot be.
    bool open(int& error);
    bool isOpen() const { return m_fds[0] >= 0; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }
    std::size_t capacity() const { return m_capacity; }
    /// Drops the pipe with whatever it still holds (after the file could not take it).
    void close();

  private:
    int m_fds[2] = {-1, -1};
    std::size_t m_capacity = 0;
};

/// Writes all of `data` to the file `fd`; false with `error` (errno) when the file fails.
bool writeAllTo(int fd, const char* data, std::size_t size, int& error);

} // namespace ftp
