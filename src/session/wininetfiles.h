#pragma once

// The file mover's calls made through the session's handles, so that a batch of files moves on
// the session itself: its own reconnect, its trace, and the wait hook that keeps the window
// answering while a call waits.

#include "remotefiles.h"
#include "wininet.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// One file opened on the session; closed, if still open, when it goes.
class WinInetFile final : public RemoteFile
{
  public:
    /// How a transfer that did not end in order ended: an upload aborted, a close refused.
    struct Ending
    {
        bool whole = false;   ///< the server had stored the whole file all the same
        bool atClose = false; ///< refused at the end, rather than aborted
        std::string answer;   ///< the server's answer, or why there was none
    };

    WinInetFile(HINTERNET hFile, std::optional<Ending>& ending) : m_handle(hFile), m_ending(ending) {}
    ~WinInetFile() override;
    WinInetFile(const WinInetFile&) = delete;
    WinInetFile& operator=(const WinInetFile&) = delete;

    HINTERNET handle() const { return m_handle; }
    bool receiveInto(int fd, std::size_t max, std::size_t& moved, int& localError) override;
    bool sendFrom(int fd, uint64_t& offset, std::size_t max, std::size_t& moved, int& localError) override;
    bool close() override;
    void abandon(const std::string& reason) override;
    void interrupt() override { InternetInterruptFile(m_handle); }
    const ftp::Failure& failure() const override { return m_failure; }
    std::optional<uint64_t> size() const override;

  private:
    bool failed();

    HINTERNET m_handle;
    std::optional<Ending>& m_ending;
    ftp::Failure m_failure;
};

/// A view of the session's connection, which the session keeps.
class WinInetFiles final : public RemoteFiles
{
  public:
    explicit WinInetFiles(HINTERNET hConnect) : m_connection(hConnect) {}

    bool alive() const override { return FtpConnectionAlive(m_connection); }
    ftp::Failure failure() const override { return {InternetLastErrorCode(), InternetLastError()}; }
    bool list(const std::string& folder, std::vector<ftp::Entry>& out) override;
    std::optional<uint64_t> size(const std::string& path) override
    {
        return FtpGetFileSizeA(m_connection, path);
    }
    std::optional<std::string> time(const std::string& path) override
    {
        return FtpGetFileTimeA(m_connection, path);
    }
    std::optional<bool> sameStart(const std::string& path, int fd, uint64_t length, std::string& how) override
    {
        return FtpSameContentA(m_connection, path, fd, length, how);
    }
    bool canRestart() const override { return FtpCanRestart(m_connection); }
    std::unique_ptr<RemoteFile> openRead(const std::string& path, uint64_t offset) override;
    /// A read from the start, given the file's size as its row in the latest listing showed it:
    /// an exact listing spares asking the server (FtpOpenListedFileA).
    std::unique_ptr<WinInetFile> openListed(const std::string& path, std::optional<uint64_t> listed);
    std::unique_ptr<RemoteFile> openWrite(const std::string& path, bool append) override;
    /// The server's answer tells nothing of which name it refused.
    bool rename(const std::string& from, const std::string& to, bool& targetRefused) override
    {
        targetRefused = false;
        return FtpRenameFileA(m_connection, from, to);
    }
    bool deleteFile(const std::string& path) override { return FtpDeleteFileA(m_connection, path); }
    bool makeFolder(const std::string& path) override { return FtpCreateDirectoryA(m_connection, path); }
    /// A command's wait ends at its deadline; a transfer's at once, through its file.
    void interrupt() override {}
    /// The session is its owner's to end.
    void quit() override {}

    /// How the latest transfer opened here ended, when not in order; cleared at each opening.
    const std::optional<WinInetFile::Ending>& ending() const { return m_ending; }

  private:
    std::unique_ptr<WinInetFile> opened(HINTERNET hFile);

    HINTERNET m_connection;
    std::optional<WinInetFile::Ending> m_ending;
};
