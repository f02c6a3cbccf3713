#pragma once

// The FTP operations the windows use, shaped like the Windows Internet API they were designed
// around: opaque handles (0 is failure), a find-data record, and 1024-byte block reads. Each
// call runs to completion on the caller's thread; the engine's deadlines bound every wait.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ftp/error.h"
#include "ftp/tls.h"
#include "ftp/trace.h"
#include "login.h"

using HINTERNET = std::uintptr_t;

constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr uint32_t INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
constexpr uint32_t INTERNET_FLAG_PASSIVE = 0x08000000;
constexpr uint32_t INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
constexpr uint32_t INTERNET_SERVICE_FTP = 1;
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t FTP_TRANSFER_TYPE_BINARY = 2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t MAX_PATH = 260;

/// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME
{
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

/// The time as seconds since 1970-01-01 UTC.
int64_t unixSecondsOf(const FILETIME& t);

/// One entry of a remote folder. The name is kept whole, in the server's bytes, so that
/// long names and names that are not UTF-8 still reach the commands that use them.
struct WIN32_FIND_DATAA
{
    uint32_t dwFileAttributes = 0;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh = 0;
    uint32_t nFileSizeLow = 0;
    bool sizeKnown = false; ///< the server gave a size we could read
    bool timeKnown = false; ///< the server gave a date we could read
    std::string cFileName;
};

HINTERNET InternetOpenA(const std::string& agent, uint32_t accessType, const std::string& proxy,
                        const std::string& proxyBypass, uint32_t flags);
/// Connects and logs in; the handle is returned only for a logged-in session. A server name
/// "ftpes://host" asks for explicit TLS, "ftps://host" for implicit TLS (port 990 when the
/// port given is 21); with TLS asked for, the connection is encrypted or it is not made.
HINTERNET InternetConnectA(HINTERNET hOpen, const std::string& serverName, int16_t serverPort,
                           const std::string& userName, const std::string& password, uint32_t service,
                           uint32_t flags, uintptr_t context);
/// Writes the server's current folder, NUL-terminated, into `buffer`. Fails when it does not
/// fit in `*length` characters; `*length` then tells the size needed.
bool FtpGetCurrentDirectoryA(HINTERNET hConnect, char* buffer, uint32_t* length);
bool FtpSetCurrentDirectoryA(HINTERNET hConnect, const std::string& directory);
/// Lists the folder part of `searchFile` ("/pub/*.*" lists "/pub/"). Returns 0 for an empty
/// folder as for a refusal; InternetLastErrorCode tells which.
HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const std::string& searchFile, WIN32_FIND_DATAA* findData,
                            uint32_t flags, uintptr_t context);
bool InternetFindNextFileA(HINTERNET hFind, WIN32_FIND_DATAA* findData);
HINTERNET FtpOpenFileA(HINTERNET hConnect, const std::string& fileName, uint32_t access, uint32_t flags,
                       uintptr_t context);
/// FtpOpenFileA for reading, given the file's size as its row in the latest listing showed it.
/// Where that listing of the file's folder came from MLSD (exact sizes) and nothing was written,
/// deleted or renamed through the session since, that size stands for SIZE's, sparing its round
/// trip, unless the server's answer to RETR names another.
HINTERNET FtpOpenListedFileA(HINTERNET hConnect, const std::string& fileName,
                             std::optional<uint64_t> listedSize);
/// The size the server gave for a file opened for reading, asked (SIZE) just before it was
/// opened, or named in the server's answer to the opening once the server has shown that this
/// answer agrees with SIZE, or as an exact listing gave it (FtpOpenListedFileA); nullopt when the
/// server has no SIZE or did not answer it.
std::optional<uint64_t> FtpGetFileSize(HINTERNET hFile);
/// True when the size FtpGetFileSize gives is the listing's (FtpOpenListedFileA), which a file
/// changed since it was listed no longer has.
bool FtpFileSizeIsListed(HINTERNET hFile);
/// For a file read to its end whose size is the listing's: ends the transfer, then asks the
/// server for the size now (SIZE), which FtpGetFileSize gives from then on (the listing's stays
/// where the server does not answer). False when the server's answer at the end says the file
/// did not come whole; InternetLastError tells why.
bool FtpConfirmListedSize(HINTERNET hFile);
/// Opens a file for reading from byte `offset` on, to take up a download that broke: the server
/// is asked to restart there (REST). Fails when it refuses. FtpGetFileSize then tells the
/// whole file's size as the server gives it now.
HINTERNET FtpOpenFileAtA(HINTERNET hConnect, const std::string& fileName, uint64_t offset);
/// Opens a file for writing at its end (APPE), to send the rest of an upload that broke.
HINTERNET FtpOpenFileForAppendA(HINTERNET hConnect, const std::string& fileName);
/// A file's size as the server gives it now (SIZE); nullopt when it has no SIZE, or refused
/// (the file is not there).
std::optional<uint64_t> FtpGetFileSizeA(HINTERNET hConnect, const std::string& fileName);
/// True when the server offers restarts of a transfer in the middle (REST STREAM).
bool FtpCanRestart(HINTERNET hConnect);
/// Whether a remote file holds the first `length` bytes of the open local file `fd`, by a
/// digest the server computes (`how` then names it: "SHA-256"); nullopt when the server offers
/// none, refuses, or the local file cannot be read.
std::optional<bool> FtpSameContentA(HINTERNET hConnect, const std::string& fileName, int fd, uint64_t length,
                                    std::string& how);
/// The file's time as the server gives it (MDTM), to tell whether it changed between two
/// looks; nullopt when the server has no MDTM or refused it.
std::optional<std::string> FtpGetFileTimeA(HINTERNET hConnect, const std::string& fileName);
/// Reads `toRead` bytes unless the file ends first. Fails (rather than reading short) when the
/// transfer broke, so a cut file is never taken for a finished one.
bool InternetReadFile(HINTERNET hFile, void* buffer, uint32_t toRead, uint32_t* read);
bool InternetWriteFile(HINTERNET hFile, const void* buffer, uint32_t toWrite, uint32_t* written);
/// The bulk form of InternetReadFile: moves up to `toMove` bytes straight into the local file
/// `fd` at its offset (on plain FTP without passing them through the program). `*moved` is 0
/// only at the end of the file. Fails as InternetReadFile does, or with `*localError` (errno)
/// set when the local file could not take the bytes.
bool InternetReadFileInto(HINTERNET hFile, int fd, uint32_t toMove, uint32_t* moved, int* localError);
/// The bulk form of InternetWriteFile: sends up to `toMove` bytes of the local file `fd` from
/// `*offset` on, advancing it. `*moved` is 0 where the local file ends. Fails as
/// InternetWriteFile does, or with `*localError` (errno) set when the local file failed.
bool InternetWriteFileFrom(HINTERNET hFile, int fd, uint64_t* offset, uint32_t toMove, uint32_t* moved,
                           int* localError);
bool FtpCreateDirectoryA(HINTERNET hConnect, const std::string& directory);
bool FtpRemoveDirectoryA(HINTERNET hConnect, const std::string& directory);
bool FtpDeleteFileA(HINTERNET hConnect, const std::string& fileName);
bool FtpRenameFileA(HINTERNET hConnect, const std::string& existing, const std::string& renamed);
/// Sends a command that changes nothing (NOOP, PWD or TYPE I) on an idle connection, so that the
/// server does not close it. Fails with Busy, sending nothing, while another call waits or a
/// file is open on the connection, and with SessionDead when the connection turns out to be
/// gone; the status callback is then told (INTERNET_STATUS_CONNECTION_CLOSED).
bool FtpKeepAlive(HINTERNET hConnect, const std::string& command);
/// How long the connection has been idle: since the server last answered anything, and since
/// it last answered a command other than a keep-alive. False for a connection that is gone or
/// busy with a transfer, which needs no keep-alive.
bool FtpGetIdleTime(HINTERNET hConnect, std::chrono::milliseconds* sinceReply,
                    std::chrono::milliseconds* sinceCommand);

/// False once the connection to the server is gone (and was not made again), whatever the
/// failure that found it: the next call fails or reconnects.
bool FtpConnectionAlive(HINTERNET hConnect);

/// What a folder transfer's own connections are made with: the session's server, login and
/// options. A certificate is taken only where it is the one this session's server showed (and
/// the user accepted); any other fails the connection, never asking from the job's threads.
bool FtpGetLogin(HINTERNET hConnect, Login& out);

/// Closes any handle; closing a connection closes what was opened on it. For a file opened
/// for writing, it waits for the server to confirm the file and fails when it does not.
bool InternetCloseHandle(HINTERNET handle);

/// True for a name that cannot travel in an FTP command (CR, LF or NUL would end or split it);
/// such a name is refused before anything is sent.
bool FtpUnsafeName(const std::string& name);

/// Closes a file handle as failed: an upload is aborted, so that the server does not take it
/// as complete. True only when the server had stored the whole file before the abort reached
/// it. Either way InternetLastError then tells the server's answer to the upload.
bool InternetAbandonFile(HINTERNET hFile, const std::string& reason);

/// Why the last failing call failed: the server's reply ("550 Permission denied.") or the
/// local reason ("The server did not answer in time").
std::string InternetLastError();
/// The kind of that failure: the engine's code; NoMoreFiles where a listing or search had no
/// (more) entries, BadArgument for a handle or argument the call cannot use, Local for a
/// local file that failed.
ftp::Error InternetLastErrorCode();
/// Asked when a server's certificate is not trusted by itself; true accepts it.
using CertificateCheck = std::function<bool(const ftp::Certificate&, const std::string& host, uint16_t port)>;
void InternetSetCertificateCheck(CertificateCheck check);
/// Receives the protocol trace of every connection, the folder jobs' included (see TraceSink);
/// empty to stop.
void InternetSetTrace(TraceSink sink);
/// What the status callback is told. Values below 1000 are WinInet's own.
constexpr uint32_t INTERNET_STATUS_CONNECTION_CLOSED = 51;  ///< found gone while idle
constexpr uint32_t INTERNET_STATUS_RECONNECTING = 1001;     ///< a call found it gone; `info` says why
constexpr uint32_t INTERNET_STATUS_RECONNECTED = 1002;      ///< made again, back in its folder
constexpr uint32_t INTERNET_STATUS_RECONNECT_FAILED = 1003; ///< could not be made again; `info` says why
/// Receives events of a connection that no call's result tells: `info` is the reason in words.
using InternetStatusCallback =
    std::function<void(HINTERNET hInternet, uint32_t status, const std::string& info)>;
/// Sets the one status callback of all connections; empty to stop.
void InternetSetStatusCallback(InternetStatusCallback callback);
/// Whether a call that finds its connection gone (421, end of stream, reset) makes it again with
/// the session's own settings, returns to its folder and, when the server cannot have acted on
/// the command, runs it once more (off unless set). A change the server may have carried out
/// is reported as failed, on a session made again for the next call. When the session cannot
/// be made again, the call fails with SessionDead.
void InternetSetAutoReconnect(bool on);
/// True while a call waits for the network (a window repainting meanwhile may not start another).
bool InternetBusy();
/// From the wait hook: the read or write waiting on this file ends at once and fails, as do
/// later ones; the handle stays valid until closed. False for a handle that is no open file.
bool InternetInterruptFile(HINTERNET hFile);
/// Called every few tens of milliseconds while a call waits for the network, so the window
/// can repaint; empty to stop.
void InternetSetWaitHook(std::function<void()> hook);
/// The longest silence of handles opened from now on (30 s unless set).
void InternetSetDefaultTimeout(std::chrono::milliseconds timeout);
/// Longest silence any wait of connections opened through `hOpen` accepts (30 s by default).
bool InternetSetTimeout(HINTERNET hOpen, std::chrono::milliseconds timeout);
