#include "wininet.h"

#include "ftp/client.h"
#include "login.h"
#include "reconnectpolicy.h"
#include "serveraddress.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace {

struct OpenHandle
{
    std::string agent;
    std::chrono::milliseconds timeout{30000};
};

struct ConnectionHandle
{
    std::unique_ptr<ftp::Client> client;
    /// The server names a file's size in its answer to RETR, and that size has agreed with
    /// SIZE's: downloads take it from there and spare SIZE's round trip.
    bool sizeInAnswer = false;
    Login login;        ///< what the session was opened with, to open it again the same way
    std::string folder; ///< the folder last made current, returned to after a reconnect
    /// The folder whose latest listing came from MLSD, with each file's exact size; empty once
    /// a write, delete or rename through this session may have changed a size listed there.
    std::string exactListing;
    /// Connections the server dropped: a file handle opened on one still refers to it until the
    /// caller closes that handle.
    std::vector<std::unique_ptr<ftp::Client>> dropped;
};

struct FindHandle
{
    std::vector<ftp::Entry> entries;
    std::size_t next = 0;
};

struct FileHandle
{
    std::unique_ptr<ftp::Transfer> transfer;
    std::optional<uint64_t> size; ///< SIZE before RETR, when the server answered it
    std::string path;
    /// What the bulk writes sent so far: the local file and the span of it, so that an upload
    /// the server refused at once can be sent again from the start.
    int sentFrom = -1;
    uint64_t sentBegin = 0;
    uint64_t sentEnd = 0;
    bool plainWrites = false; ///< written from memory: those bytes are gone, no second try
    bool sizeListed = false;  ///< `size` is the listing's, not asked of the server now
    bool writing = false;
    /// Opened in the middle of the file (a restart, an append): never opened again from its
    /// start, which would replace a file with its rest or splice one into itself.
    bool midFile = false;
};

struct Handle
{
    HINTERNET parent = 0;
    std::variant<OpenHandle, ConnectionHandle, FindHandle, FileHandle> object;
};

// Handles are numbered from 1 and never reused, so a stale handle can only miss, never hit
// another object.
std::map<HINTERNET, Handle> g_handles;
HINTERNET g_nextHandle = 1;
ftp::Failure g_lastError;
std::chrono::milliseconds g_defaultTimeout{30000};
CertificateCheck g_certificateCheck;
InternetStatusCallback g_status;
bool g_autoReconnect = false;

// A call that waits lets the window repaint (the wait hook); anything that runs then must not
// reach into the connection the waiting call is using. Such calls fail instead.
int g_callDepth = 0;

class CallGuard
{
  public:
    CallGuard() : m_entered(g_callDepth == 0)
    {
        if (m_entered)
            ++g_callDepth;
        else
            g_lastError = {ftp::Error::Busy, "Another operation on the server is still running"};
    }
    ~CallGuard()
    {
        if (m_entered)
            --g_callDepth;
    }
    explicit operator bool() const { return m_entered; }

  private:
    bool m_entered;
};

HINTERNET add(HINTERNET parent, decltype(Handle::object) object)
{
    HINTERNET h = g_nextHandle++;
    g_handles.emplace(h, Handle{parent, std::move(object)});
    return h;
}

template <typename T> T* find(HINTERNET h)
{
    auto it = g_handles.find(h);
    if (it == g_handles.end()) {
        g_lastError = {ftp::Error::BadArgument, "Invalid handle"};
        return nullptr;
    }
    T* object = std::get_if<T>(&it->second.object);
    if (!object)
        g_lastError = {ftp::Error::BadArgument, "Invalid handle"};
    return object;
}

ftp::Client* clientOf(HINTERNET hConnect)
{
    auto* connection = find<ConnectionHandle>(hConnect);
    return connection ? connection->client.get() : nullptr;
}

ftp::Failure localFailure(int error)
{
    return {ftp::Error::Local, std::strerror(error)};
}

/// Why a write to a file failed when the local side did not: the transfer's failure, or a
/// write to a file opened for reading.
ftp::Failure writeFailure(const ftp::Transfer& transfer)
{
    return transfer.failed() ? transfer.failure()
                             : ftp::Failure{ftp::Error::BadArgument, "The file is not open for writing"};
}

bool failed(const ftp::Client& client)
{
    g_lastError = client.failure();
    return false;
}

constexpr int64_t secondsFrom1601To1970 = 11644473600;
constexpr uint64_t ticksPerSecond = 10'000'000;

FILETIME toFileTime(int64_t unixSeconds)
{
    uint64_t ticks = static_cast<uint64_t>(unixSeconds + secondsFrom1601To1970) * ticksPerSecond;
    return {static_cast<uint32_t>(ticks & 0xffffffffu), static_cast<uint32_t>(ticks >> 32)};
}

void fill(WIN32_FIND_DATAA& data, const ftp::Entry& e)
{
    data = WIN32_FIND_DATAA{};
    data.dwFileAttributes = e.isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data.sizeKnown = e.size.has_value();
    uint64_t size = e.size.value_or(0);
    data.nFileSizeLow = static_cast<uint32_t>(size & 0xffffffffu);
    data.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    data.timeKnown = e.modified.has_value();
    if (e.modified)
        data.ftLastWriteTime = toFileTime(*e.modified);
    data.cFileName = e.name;
}

void status(HINTERNET handle, uint32_t code, const std::string& info)
{
    if (g_status)
        g_status(handle, code, info);
}

/// Opens the session of `connection` again, as it was opened, and returns to its folder.
bool reconnect(HINTERNET hConnect, ConnectionHandle& connection)
{
    status(hConnect, INTERNET_STATUS_RECONNECTING, connection.client->failure().text());
    ftp::Failure failure;
    auto client = connection.login.open(failure);
    if (!client) {
        const std::string why = failure.text();
        g_lastError = {ftp::Error::SessionDead,
                       "The connection to the server is gone and could not be made again (" + why + ")"};
        status(hConnect, INTERNET_STATUS_RECONNECT_FAILED, why);
        return false;
    }
    // The outcome is not used: every path the windows send is absolute.
    if (!connection.folder.empty())
        client->changeFolder(connection.folder);
    connection.dropped.push_back(std::move(connection.client));
    connection.client = std::move(client);
    connection.sizeInAnswer = false;
    status(hConnect, INTERNET_STATUS_RECONNECTED, {});
    return true;
}

/// Runs `operation` on the connection; when it finds the connection gone, reconnects and runs
/// it once more as the policy allows. False with the last error set when it failed.
template <typename Operation>
bool run(HINTERNET hConnect, ConnectionHandle& connection, SessionOperation kind, Operation operation)
{
    const bool goneBefore = connection.client->state() == ftp::ControlState::Dead;
    const uint64_t sentBefore = connection.client->commandsSent();
    if (operation(*connection.client))
        return true;
    if (connection.client->state() != ftp::ControlState::Dead)
        return failed(*connection.client);
    const bool sent = !goneBefore && connection.client->commandsSent() != sentBefore;
    const ftp::Error code = connection.client->failure().code;
    const Loss loss =
        goneBefore ? Loss::Found
        : code == ftp::Error::SessionDead || code == ftp::Error::Closed || code == ftp::Error::Network
            ? Loss::Dropped
            : Loss::OurSide;
    const Recovery recovery = recoveryAfterLoss(kind, loss, sent, g_autoReconnect);
    if (recovery == Recovery::None)
        return failed(*connection.client);
    const ftp::Failure lost = connection.client->failure();
    if (!reconnect(hConnect, connection))
        return false;
    if (recovery == Recovery::Reconnect) {
        g_lastError = lost;
        return false;
    }
    return operation(*connection.client) || failed(*connection.client);
}

bool closeHandle(HINTERNET handle);

// A server that insists that every data connection resumes a TLS session may refuse one
// under TLS 1.3 once the sessions it handed out are used up (ProFTPD hands out new ones only
// on the data connections it writes to, so a run of uploads runs dry). Under TLS 1.2 it
// resumes the control connection's session every time. So such a refusal is met once with a
// new control connection limited to TLS 1.2, and the server is remembered for the rest of the
// run. With `file`, that file is opened again on the new connection before the old one goes;
// when anything fails, the old connection and file stay as they were.
bool reconnectWithTls12(ConnectionHandle& connection, FileHandle* file = nullptr)
{
    if (!connection.login.learnTls12(*connection.client))
        return false;
    ftp::Failure failure;
    auto client = connection.login.open(failure);
    if (!client)
        return false;
    std::unique_ptr<ftp::Transfer> transfer;
    if (file) {
        transfer = file->writing ? client->openWrite(file->path) : client->openRead(file->path);
        if (!transfer)
            return false;
        file->transfer.reset(); // it belongs to the connection that goes
    }
    connection.client->quit();
    connection.client = std::move(client);
    if (file)
        file->transfer = std::move(transfer);
    return true;
}

/// Sends the span of the local file that went before again, on a reopened upload.
bool resend(FileHandle& file)
{
    uint64_t at = file.sentBegin;
    while (at < file.sentEnd) {
        std::size_t moved = 0;
        int localError = 0;
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(file.sentEnd - at, 1u << 20));
        if (!file.transfer->sendFrom(file.sentFrom, at, want, moved, localError) || moved == 0) {
            g_lastError = localError != 0 ? localFailure(localError) : file.transfer->failure();
            return false;
        }
    }
    return true;
}

/// After a transfer call failed: true when the server refused the data connection for want
/// of a resumed TLS session and the file is open again, from its start, on a TLS 1.2
/// connection.
bool retriedWithTls12(HINTERNET hFile, FileHandle& file)
{
    auto it = g_handles.find(hFile);
    if (it == g_handles.end() || file.plainWrites || file.midFile)
        return false;
    auto parent = g_handles.find(it->second.parent);
    auto* connection =
        parent == g_handles.end() ? nullptr : std::get_if<ConnectionHandle>(&parent->second.object);
    return connection && reconnectWithTls12(*connection, &file) && (!file.writing || resend(file));
}

void closeChildren(HINTERNET parent)
{
    std::vector<HINTERNET> children;
    for (const auto& [h, handle] : g_handles)
        if (handle.parent == parent)
            children.push_back(h);
    for (HINTERNET child : children)
        closeHandle(child);
}

bool closeHandle(HINTERNET handle)
{
    auto it = g_handles.find(handle);
    if (it == g_handles.end())
        return false;
    closeChildren(handle);
    it = g_handles.find(handle);
    bool ok = true;
    if (auto* file = std::get_if<FileHandle>(&it->second.object)) {
        ok = file->transfer->close();
        // An upload refused only at its end is sent again, whole, over TLS 1.2.
        if (!ok && file->writing && file->sentFrom >= 0 &&
            file->transfer->failure().code != ftp::Error::Cancelled && retriedWithTls12(handle, *file))
            ok = file->transfer->close();
        if (!ok)
            g_lastError = file->transfer ? file->transfer->failure() : g_lastError;
    } else if (auto* connection = std::get_if<ConnectionHandle>(&it->second.object)) {
        connection->client->quit();
    }
    g_handles.erase(it);
    return ok;
}

} // namespace

int64_t unixSecondsOf(const FILETIME& t)
{
    const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<int64_t>(ticks / ticksPerSecond) - secondsFrom1601To1970;
}

HINTERNET InternetOpenA(const std::string& agent, uint32_t, const std::string&, const std::string&, uint32_t)
{
    return add(0, OpenHandle{agent, g_defaultTimeout});
}

void InternetSetCertificateCheck(CertificateCheck check)
{
    g_certificateCheck = std::move(check);
}

void InternetSetTrace(TraceSink sink)
{
    setTraceSink(std::move(sink));
}

void InternetSetStatusCallback(InternetStatusCallback callback)
{
    g_status = std::move(callback);
}

void InternetSetAutoReconnect(bool on)
{
    g_autoReconnect = on;
}

bool InternetBusy()
{
    return g_callDepth > 0;
}

bool InternetInterruptFile(HINTERNET hFile)
{
    // No call guard: this runs inside the waiting call, and only raises a flag it looks at.
    auto* file = find<FileHandle>(hFile);
    if (!file)
        return false;
    file->transfer->interrupt();
    return true;
}

void InternetSetDefaultTimeout(std::chrono::milliseconds timeout)
{
    if (timeout.count() > 0)
        g_defaultTimeout = timeout;
}

bool InternetSetTimeout(HINTERNET hOpen, std::chrono::milliseconds timeout)
{
    auto* open = find<OpenHandle>(hOpen);
    if (!open || timeout.count() <= 0)
        return false;
    open->timeout = timeout;
    return true;
}

HINTERNET InternetConnectA(HINTERNET hOpen, const std::string& serverName, int16_t serverPort,
                           const std::string& userName, const std::string& password, uint32_t, uint32_t flags,
                           uintptr_t)
{
    CallGuard guard;
    if (!guard)
        return 0;
    auto* open = find<OpenHandle>(hOpen);
    if (!open)
        return 0;
    const ServerAddress address = parseServerAddress(serverName);
    ftp::Options options;
    options.timeout = open->timeout;
    options.passive = (flags & INTERNET_FLAG_PASSIVE) != 0;
    options.security = address.scheme == ServerAddress::Scheme::ExplicitTls   ? ftp::Security::Explicit
                       : address.scheme == ServerAddress::Scheme::ImplicitTls ? ftp::Security::Implicit
                                                                              : ftp::Security::None;
    // The port travels as a 16-bit word: a value above 32767 arrives negative.
    const uint16_t port = address.port(static_cast<uint16_t>(serverPort));
    if (g_certificateCheck)
        options.trustCertificate = [host = address.host, port](const ftp::Certificate& c) {
            return g_certificateCheck(c, host, port);
        };
    Login login{options, address.host, port, userName, password, {}};
    ftp::Failure failure;
    auto client = login.open(failure);
    if (!client) {
        g_lastError = failure;
        return 0;
    }
    login.certificate = client->certificate().sha256;
    ConnectionHandle connection;
    connection.client = std::move(client);
    connection.login = std::move(login);
    return add(hOpen, std::move(connection));
}

bool FtpGetCurrentDirectoryA(HINTERNET hConnect, char* buffer, uint32_t* length)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection || !buffer || !length)
        return false;
    std::optional<std::string> folder;
    if (!run(hConnect, *connection, SessionOperation::CurrentFolder, [&folder](ftp::Client& client) {
            folder = client.currentFolder();
            return folder.has_value();
        }))
        return false;
    if (folder->size() + 1 > *length) {
        *length = static_cast<uint32_t>(folder->size() + 1);
        g_lastError = {ftp::Error::BadArgument, "The folder name is too long"};
        return false;
    }
    std::copy(folder->begin(), folder->end(), buffer);
    buffer[folder->size()] = '\0';
    *length = static_cast<uint32_t>(folder->size());
    return true;
}

bool FtpSetCurrentDirectoryA(HINTERNET hConnect, const std::string& directory)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection || !run(hConnect, *connection, SessionOperation::ChangeFolder,
                            [&directory](ftp::Client& client) { return client.changeFolder(directory); }))
        return false;
    connection->folder = directory;
    return true;
}

HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const std::string& searchFile, WIN32_FIND_DATAA* findData,
                            uint32_t, uintptr_t)
{
    CallGuard guard;
    if (!guard)
        return 0;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection || !findData)
        return 0;
    // The mask after the last slash is always "*.*", which matches every name; list the folder.
    auto slash = searchFile.rfind('/');
    std::string folder = slash == std::string::npos ? std::string{} : searchFile.substr(0, slash + 1);
    FindHandle search;
    const auto list = [&](ftp::Client& client) { return client.list(folder, search.entries); };
    // A refusal of a TLS data connection gets one more try over TLS 1.2.
    if (!run(hConnect, *connection, SessionOperation::List, list) &&
        !(reconnectWithTls12(*connection) && (list(*connection->client) || failed(*connection->client))))
        return 0;
    if (!folder.empty())
        connection->folder = folder;
    connection->exactListing = connection->client->listedExactSizes() ? folder : std::string{};
    if (search.entries.empty()) {
        g_lastError = {ftp::Error::NoMoreFiles, "No more files"};
        return 0;
    }
    fill(*findData, search.entries.front());
    search.next = 1;
    return add(hConnect, std::move(search));
}

bool InternetFindNextFileA(HINTERNET hFind, WIN32_FIND_DATAA* findData)
{
    auto* search = find<FindHandle>(hFind);
    if (!search || !findData)
        return false;
    if (search->next >= search->entries.size()) {
        g_lastError = {ftp::Error::NoMoreFiles, "No more files"};
        return false;
    }
    fill(*findData, search->entries[search->next++]);
    return true;
}

namespace {

/// Opens a file for reading, with the size it has now. `listed` is the size the latest listing
/// of its folder gave, taken instead of asking SIZE where that listing's sizes were exact.
HINTERNET openReadFile(HINTERNET hConnect, ConnectionHandle& connection, const std::string& fileName,
                       std::optional<uint64_t> listed)
{
    const auto slash = fileName.rfind('/');
    const bool exact = listed && slash != std::string::npos && !connection.exactListing.empty() &&
                       fileName.compare(0, slash + 1, connection.exactListing) == 0;
    std::unique_ptr<ftp::Transfer> transfer;
    std::optional<uint64_t> size;
    bool sizeListed = false;
    const auto openRead = [&](ftp::Client& client) {
        // The size now, not as listed: a file that has grown since is still received whole. It
        // comes from SIZE, or, once the server has shown that its answer to RETR names the same
        // size, from that answer, which saves a round trip per file. A name with a parenthesis
        // could itself read like "(N bytes)" in that answer: such files always ask SIZE. An
        // exact listing just made counts as now, unless the answer to RETR names another size.
        const bool sizeCommand = client.hasFeature("SIZE");
        const bool plainName = fileName.find('(') == std::string::npos;
        const bool fromAnswer = sizeCommand && plainName && connection.sizeInAnswer;
        size.reset();
        sizeListed = false;
        if (exact) {
            transfer = client.openRead(fileName);
            size = listed;
            sizeListed = true;
            const auto announced = transfer && plainName ? transfer->announcedSize() : std::nullopt;
            if (announced && announced != listed) {
                sizeListed = false;
                if (!sizeCommand) {
                    size = announced;
                    return true;
                }
                transfer->close();
                size = client.fileSize(fileName);
                transfer = client.openRead(fileName);
            }
            return transfer != nullptr;
        }
        if (sizeCommand && !fromAnswer)
            size = client.fileSize(fileName);
        transfer = client.openRead(fileName);
        if (transfer && sizeCommand && !fromAnswer && plainName && size && transfer->announcedSize() == size)
            connection.sizeInAnswer = true;
        if (transfer && fromAnswer) {
            size = transfer->announcedSize();
            if (!size) {
                // The answer named no size this time: drop this opening and ask as before.
                connection.sizeInAnswer = false;
                transfer->close();
                size = client.fileSize(fileName);
                transfer = client.openRead(fileName);
            }
        }
        return transfer != nullptr;
    };
    if (!run(hConnect, connection, SessionOperation::OpenRead, openRead) &&
        !(reconnectWithTls12(connection) && (openRead(*connection.client) || failed(*connection.client))))
        return 0;
    FileHandle file{std::move(transfer), size, fileName};
    file.sizeListed = sizeListed;
    return add(hConnect, std::move(file));
}

} // namespace

HINTERNET FtpOpenFileA(HINTERNET hConnect, const std::string& fileName, uint32_t access, uint32_t, uintptr_t)
{
    CallGuard guard;
    if (!guard)
        return 0;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection)
        return 0;
    if (access != GENERIC_READ && access != GENERIC_WRITE) {
        g_lastError = {ftp::Error::BadArgument, "Open a file either for reading or for writing"};
        return 0;
    }
    if (access == GENERIC_READ)
        return openReadFile(hConnect, *connection, fileName, std::nullopt);
    connection->exactListing.clear();
    std::unique_ptr<ftp::Transfer> transfer;
    const auto openWrite = [&](ftp::Client& client) {
        transfer = client.openWrite(fileName);
        return transfer != nullptr;
    };
    if (!run(hConnect, *connection, SessionOperation::OpenWrite, openWrite) &&
        !(reconnectWithTls12(*connection) && (openWrite(*connection->client) || failed(*connection->client))))
        return 0;
    FileHandle file{std::move(transfer), std::nullopt, fileName};
    file.writing = true;
    return add(hConnect, std::move(file));
}

HINTERNET FtpOpenListedFileA(HINTERNET hConnect, const std::string& fileName,
                             std::optional<uint64_t> listedSize)
{
    CallGuard guard;
    if (!guard)
        return 0;
    auto* connection = find<ConnectionHandle>(hConnect);
    return connection ? openReadFile(hConnect, *connection, fileName, listedSize) : 0;
}

/// Opens a file in its middle (a restart or an append) through `open`, which fills in the
/// handle's transfer, and its size where it asks.
template <typename Open>
HINTERNET openMidFile(HINTERNET hConnect, const std::string& fileName, SessionOperation kind, Open open)
{
    CallGuard guard;
    if (!guard)
        return 0;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection)
        return 0;
    if (kind == SessionOperation::OpenWrite)
        connection->exactListing.clear();
    FileHandle file{nullptr, std::nullopt, fileName};
    if (!run(hConnect, *connection, kind, [&](ftp::Client& client) { return open(client, file); }))
        return 0;
    file.writing = kind == SessionOperation::OpenWrite;
    file.midFile = true;
    return add(hConnect, std::move(file));
}

HINTERNET FtpOpenFileAtA(HINTERNET hConnect, const std::string& fileName, uint64_t offset)
{
    // The size is asked again: the caller compares it with the first attempt's, and a restart
    // of a file that changed meanwhile would splice two files together.
    return openMidFile(hConnect, fileName, SessionOperation::OpenRead,
                       [&](ftp::Client& client, FileHandle& file) {
                           file.size = client.hasFeature("SIZE") ? client.fileSize(fileName) : std::nullopt;
                           file.transfer = client.openRead(fileName, offset);
                           return file.transfer != nullptr;
                       });
}

HINTERNET FtpOpenFileForAppendA(HINTERNET hConnect, const std::string& fileName)
{
    return openMidFile(hConnect, fileName, SessionOperation::OpenWrite,
                       [&](ftp::Client& client, FileHandle& file) {
                           file.transfer = client.openWrite(fileName, true);
                           return file.transfer != nullptr;
                       });
}

/// Asks the server about a file through `ask`, where it offers the command (`feature`).
template <typename Ask>
auto askAboutFile(HINTERNET hConnect, const char* feature, Ask ask)
    -> decltype(ask(std::declval<ftp::Client&>()))
{
    CallGuard guard;
    if (!guard)
        return std::nullopt;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection || !connection->client->hasFeature(feature))
        return std::nullopt;
    decltype(ask(*connection->client)) answer;
    run(hConnect, *connection, SessionOperation::OpenRead, [&](ftp::Client& client) {
        answer = ask(client);
        return answer.has_value();
    });
    return answer;
}

std::optional<uint64_t> FtpGetFileSizeA(HINTERNET hConnect, const std::string& fileName)
{
    return askAboutFile(hConnect, "SIZE", [&](ftp::Client& client) { return client.fileSize(fileName); });
}

bool FtpCanRestart(HINTERNET hConnect)
{
    auto* connection = find<ConnectionHandle>(hConnect);
    return connection && connection->client->hasFeature("REST");
}

std::optional<bool> FtpSameContentA(HINTERNET hConnect, const std::string& fileName, int fd, uint64_t length,
                                    std::string& how)
{
    CallGuard guard;
    if (!guard)
        return std::nullopt;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection)
        return std::nullopt;
    std::optional<std::pair<ftp::DigestKind, std::string>> remote;
    run(hConnect, *connection, SessionOperation::OpenRead, [&](ftp::Client& client) {
        remote = client.remoteDigest(fileName);
        return remote.has_value();
    });
    return ftp::sameDigest(remote, fd, length, how);
}

std::optional<std::string> FtpGetFileTimeA(HINTERNET hConnect, const std::string& fileName)
{
    return askAboutFile(hConnect, "MDTM",
                        [&](ftp::Client& client) { return client.modificationTime(fileName); });
}

std::optional<uint64_t> FtpGetFileSize(HINTERNET hFile)
{
    auto* file = find<FileHandle>(hFile);
    return file ? file->size : std::nullopt;
}

bool FtpFileSizeIsListed(HINTERNET hFile)
{
    // A look only: the last error stays the one the caller may still report.
    auto it = g_handles.find(hFile);
    const auto* file = it == g_handles.end() ? nullptr : std::get_if<FileHandle>(&it->second.object);
    return file && file->sizeListed;
}

bool FtpConfirmListedSize(HINTERNET hFile)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* file = find<FileHandle>(hFile);
    if (!file)
        return false;
    if (!file->sizeListed)
        return true;
    if (!file->transfer->close()) {
        g_lastError = file->transfer->failure();
        return false;
    }
    file->sizeListed = false;
    auto* connection = find<ConnectionHandle>(g_handles.at(hFile).parent);
    if (!connection || !connection->client->hasFeature("SIZE"))
        return true;
    std::optional<uint64_t> now;
    if (run(g_handles.at(hFile).parent, *connection, SessionOperation::OpenRead, [&](ftp::Client& client) {
            now = client.fileSize(file->path);
            return now.has_value();
        }))
        file->size = now;
    return true;
}

bool InternetReadFile(HINTERNET hFile, void* buffer, uint32_t toRead, uint32_t* read)
{
    CallGuard guard;
    if (!guard)
        return false;
    if (read)
        *read = 0;
    auto* file = find<FileHandle>(hFile);
    if (!file || !buffer || !read)
        return false;
    std::size_t got = 0;
    bool ok = file->transfer->read(static_cast<char*>(buffer), toRead, got);
    // Refused before a byte came: opened again over TLS 1.2, the file is read from its start.
    if (!ok && got == 0 && file->transfer->bytesMoved() == 0 && retriedWithTls12(hFile, *file))
        ok = file->transfer->read(static_cast<char*>(buffer), toRead, got);
    *read = static_cast<uint32_t>(got);
    if (!ok)
        g_lastError = file->transfer->failure();
    return ok;
}

bool InternetWriteFile(HINTERNET hFile, const void* buffer, uint32_t toWrite, uint32_t* written)
{
    CallGuard guard;
    if (!guard)
        return false;
    if (written)
        *written = 0;
    auto* file = find<FileHandle>(hFile);
    if (!file || (!buffer && toWrite > 0) || !written)
        return false;
    file->plainWrites = true;
    if (!file->transfer->write(static_cast<const char*>(buffer), toWrite)) {
        g_lastError = writeFailure(*file->transfer);
        return false;
    }
    *written = toWrite;
    return true;
}

bool InternetAbandonFile(HINTERNET hFile, const std::string& reason)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* file = find<FileHandle>(hFile);
    if (!file)
        return false;
    ftp::Transfer& transfer = *file->transfer;
    const bool whole = transfer.abandon(reason);
    g_lastError = whole ? ftp::Failure{ftp::Error::None, transfer.verdict()} : transfer.failure();
    closeHandle(hFile);
    return whole;
}

bool InternetReadFileInto(HINTERNET hFile, int fd, uint32_t toMove, uint32_t* moved, int* localError)
{
    CallGuard guard;
    if (!guard || !moved || !localError)
        return false;
    *moved = 0;
    *localError = 0;
    auto* file = find<FileHandle>(hFile);
    if (!file)
        return false;
    std::size_t got = 0;
    bool ok = file->transfer->receiveInto(fd, toMove, got, *localError);
    if (!ok && *localError == 0 && file->transfer->bytesMoved() == 0 && retriedWithTls12(hFile, *file))
        ok = file->transfer->receiveInto(fd, toMove, got, *localError);
    *moved = static_cast<uint32_t>(got);
    if (!ok)
        g_lastError = *localError != 0 ? localFailure(*localError) : file->transfer->failure();
    return ok;
}

bool InternetWriteFileFrom(HINTERNET hFile, int fd, uint64_t* offset, uint32_t toMove, uint32_t* moved,
                           int* localError)
{
    CallGuard guard;
    if (!guard || !offset || !moved || !localError)
        return false;
    *moved = 0;
    *localError = 0;
    auto* file = find<FileHandle>(hFile);
    if (!file)
        return false;
    if (file->sentFrom != fd) {
        file->sentFrom = fd;
        file->sentBegin = file->sentEnd = *offset;
    }
    const uint64_t from = *offset;
    std::size_t sent = 0;
    bool ok = file->transfer->sendFrom(fd, *offset, toMove, sent, *localError);
    // Refused for want of a resumed TLS session: opened again over TLS 1.2, the file is sent
    // again from where it began.
    if (!ok && *localError == 0 && retriedWithTls12(hFile, *file)) {
        *offset = from;
        ok = file->transfer->sendFrom(fd, *offset, toMove, sent, *localError);
    }
    if (ok)
        file->sentEnd = *offset;
    *moved = static_cast<uint32_t>(sent);
    if (!ok)
        g_lastError = *localError != 0 ? localFailure(*localError) : writeFailure(*file->transfer);
    return ok;
}

bool FtpCreateDirectoryA(HINTERNET hConnect, const std::string& directory)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* connection = find<ConnectionHandle>(hConnect);
    return connection && run(hConnect, *connection, SessionOperation::MakeFolder,
                             [&directory](ftp::Client& client) { return client.makeFolder(directory); });
}

bool FtpRemoveDirectoryA(HINTERNET hConnect, const std::string& directory)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* connection = find<ConnectionHandle>(hConnect);
    return connection && run(hConnect, *connection, SessionOperation::RemoveFolder,
                             [&directory](ftp::Client& client) { return client.removeFolder(directory); });
}

bool FtpDeleteFileA(HINTERNET hConnect, const std::string& fileName)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (connection)
        connection->exactListing.clear();
    return connection && run(hConnect, *connection, SessionOperation::DeleteFile,
                             [&fileName](ftp::Client& client) { return client.deleteFile(fileName); });
}

bool FtpRenameFileA(HINTERNET hConnect, const std::string& existing, const std::string& renamed)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (connection)
        connection->exactListing.clear();
    return connection &&
           run(hConnect, *connection, SessionOperation::Rename,
               [&existing, &renamed](ftp::Client& client) { return client.rename(existing, renamed); });
}

bool FtpKeepAlive(HINTERNET hConnect, const std::string& command)
{
    // A timer may fire while another call waits (the wait hook lets events run): that call
    // holds the connection, and the keep-alive is simply skipped.
    CallGuard guard;
    if (!guard)
        return false;
    auto* client = clientOf(hConnect);
    if (!client)
        return false;
    const bool wasAlive = client->state() == ftp::ControlState::Ready;
    if (client->keepAlive(command))
        return true;
    if (wasAlive && client->state() == ftp::ControlState::Dead)
        status(hConnect, INTERNET_STATUS_CONNECTION_CLOSED, client->failure().text());
    return failed(*client);
}

bool FtpGetIdleTime(HINTERNET hConnect, std::chrono::milliseconds* sinceReply,
                    std::chrono::milliseconds* sinceCommand)
{
    auto* client = clientOf(hConnect);
    if (!client || !sinceReply || !sinceCommand || client->state() != ftp::ControlState::Ready)
        return false;
    *sinceReply = std::chrono::duration_cast<std::chrono::milliseconds>(client->sinceLastReply());
    *sinceCommand = std::chrono::duration_cast<std::chrono::milliseconds>(client->sinceLastCommand());
    return true;
}

bool FtpConnectionAlive(HINTERNET hConnect)
{
    // No call guard: it only reads the state, and is asked after a call failed.
    auto* client = clientOf(hConnect);
    return client && client->alive();
}

bool FtpGetLogin(HINTERNET hConnect, Login& out)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection)
        return false;
    out = connection->login;
    // Its connections never ask the user: they run on threads of their own.
    out.options.trustCertificate = {};
    return true;
}

bool FtpUnsafeName(const std::string& name)
{
    return ftp::unsafeArgument(name);
}

bool InternetCloseHandle(HINTERNET handle)
{
    CallGuard guard;
    return guard && closeHandle(handle);
}

void InternetSetWaitHook(std::function<void()> hook)
{
    ftp::setWaitHook(std::move(hook));
}

std::string InternetLastError()
{
    return g_lastError.text();
}

ftp::Error InternetLastErrorCode()
{
    return g_lastError.code;
}
