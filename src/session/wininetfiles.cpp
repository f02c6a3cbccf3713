/*
 * Carries remote file calls over to `HINTERNET` handles: `WinInetFiles` opens files on a
 * connection it does not own, and `WinInetFile` then moves the bytes and ends the transfer. The
 * two share one ending: each file holds a reference to the optional inside the `WinInetFiles` that
 * opened it, so that object must outlive its files. An opening clears the ending, and a refused
 * close or an abandon fills it, so it has to be read before the next opening.
 */
#include "wininetfiles.h"

// A file dropped without `close()` or `abandon()` is closed here, but a refusal goes unrecorded.
WinInetFile::~WinInetFile()
{
    if (m_handle != 0)
        InternetCloseHandle(m_handle);
}

// Returns false in every case, so that callers can write `ok || failed()` and keep the error of
// the call just made.
bool WinInetFile::failed()
{
    m_failure = {InternetLastErrorCode(), InternetLastError()};
    return false;
}

bool WinInetFile::receiveInto(int fd, std::size_t max, std::size_t& moved, int& localError)
{
    uint32_t got = 0;
    const bool ok = InternetReadFileInto(m_handle, fd, static_cast<uint32_t>(max), &got, &localError);
    // Set on failure too, so the caller still learns the count the call reported.
    moved = got;
    return ok || failed();
}

bool WinInetFile::sendFrom(int fd, uint64_t& offset, std::size_t max, std::size_t& moved, int& localError)
{
    uint32_t sent = 0;
    const bool ok =
        InternetWriteFileFrom(m_handle, fd, &offset, static_cast<uint32_t>(max), &sent, &localError);
    moved = sent;
    return ok || failed();
}

bool WinInetFile::close()
{
    // The handle stays while the close waits, for an interrupt to reach it.
    const bool closed = InternetCloseHandle(m_handle);
    // Zeroed whether or not the close succeeded, so the destructor does not close the handle
    // again.
    m_handle = 0;
    if (closed)
        return true;
    // Called for its effect: it fills `m_failure`, whose text the ending then takes.
    failed();
    m_ending = Ending{false, true, m_failure.text()};
    return false;
}

// Leaves `m_failure` alone, so an earlier read or write error can still be asked for afterwards.
void WinInetFile::abandon(const std::string& reason)
{
    const bool whole = InternetAbandonFile(m_handle, reason);
    m_handle = 0;
    m_ending = Ending{whole, false, InternetLastError()};
}

std::optional<uint64_t> WinInetFile::size() const
{
    // A listing's size is no word of the server's now.
    return FtpFileSizeIsListed(m_handle) ? std::nullopt : FtpGetFileSize(m_handle);
}

bool WinInetFiles::list(const std::string& folder, std::vector<ftp::Entry>& out)
{
    out.clear();
    WIN32_FIND_DATAA data;
    const bool slash = !folder.empty() && folder.back() == '/';
    const HINTERNET search = FtpFindFirstFileA(m_connection, folder + (slash ? "*.*" : "/*.*"), &data, 0, 0);
    // A search that matches nothing is an empty folder, so it succeeds with `out` empty.
    if (search == 0)
        return InternetLastErrorCode() == ftp::Error::NoMoreFiles;
    do {
        ftp::Entry e;
        e.name = data.cFileName;
        e.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The halves are 32 bits each, so the high one is widened before the shift: high 1 and low
        // 5 make 4294967301.
        if (data.sizeKnown)
            e.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (data.timeKnown)
            e.modified = unixSecondsOf(data.ftLastWriteTime);
        out.push_back(std::move(e));
    } while (InternetFindNextFileA(search, &data));
    InternetCloseHandle(search);
    return true;
}

std::unique_ptr<WinInetFile> WinInetFiles::opened(HINTERNET hFile)
{
    return hFile != 0 ? std::make_unique<WinInetFile>(hFile, m_ending) : nullptr;
}

std::unique_ptr<RemoteFile> WinInetFiles::openRead(const std::string& path, uint64_t offset)
{
    // Cleared before the attempt, so that a failed opening does not show the previous transfer's
    // ending.
    m_ending.reset();
    return opened(offset > 0 ? FtpOpenFileAtA(m_connection, path, offset)
                             : FtpOpenFileA(m_connection, path, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0));
}

std::unique_ptr<WinInetFile> WinInetFiles::openListed(const std::string& path, std::optional<uint64_t> listed)
{
    m_ending.reset();
    return opened(FtpOpenListedFileA(m_connection, path, listed));
}

std::unique_ptr<RemoteFile> WinInetFiles::openWrite(const std::string& path, bool append)
{
    m_ending.reset();
    return opened(append ? FtpOpenFileForAppendA(m_connection, path)
                         : FtpOpenFileA(m_connection, path, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0));
}
