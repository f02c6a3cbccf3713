#include "wininet.h"

#include "ftp/client.h"
#include "serveraddress.h"

#include <cstring>
#include <map>
#include <memory>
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
TraceSink g_trace;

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

bool closeHandle(HINTERNET handle);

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
        if (!ok)
            g_lastError = file->transfer->failure();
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
    g_trace = std::move(sink);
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
    auto client = std::make_unique<ftp::Client>(options);
    client->setTrace([](ftp::TraceKind kind, std::string_view text) {
        if (g_trace)
            g_trace(kind, text);
    });
    if (!client->connect(address.host, port) || !client->login(userName, password)) {
        failed(*client);
        return 0;
    }
    return add(hOpen, ConnectionHandle{std::move(client)});
}

bool FtpGetCurrentDirectoryA(HINTERNET hConnect, char* buffer, uint32_t* length)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* client = clientOf(hConnect);
    if (!client || !buffer || !length)
        return false;
    auto folder = client->currentFolder();
    if (!folder)
        return failed(*client);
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
    auto* client = clientOf(hConnect);
    return client && (client->changeFolder(directory) || failed(*client));
}

HINTERNET FtpFindFirstFileA(HINTERNET hConnect, const std::string& searchFile, WIN32_FIND_DATAA* findData,
                            uint32_t, uintptr_t)
{
    CallGuard guard;
    if (!guard)
        return 0;
    auto* client = clientOf(hConnect);
    if (!client || !findData)
        return 0;
    // The mask after the last slash is always "*.*", which matches every name; list the folder.
    auto slash = searchFile.rfind('/');
    std::string folder = slash == std::string::npos ? std::string{} : searchFile.substr(0, slash + 1);
    FindHandle search;
    if (!client->list(folder, search.entries)) {
        failed(*client);
        return 0;
    }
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

HINTERNET FtpOpenFileA(HINTERNET hConnect, const std::string& fileName, uint32_t access, uint32_t, uintptr_t)
{
    CallGuard guard;
    if (!guard)
        return 0;
    auto* connection = find<ConnectionHandle>(hConnect);
    if (!connection)
        return 0;
    ftp::Client* client = connection->client.get();
    if (access != GENERIC_READ && access != GENERIC_WRITE) {
        g_lastError = {ftp::Error::BadArgument, "Open a file either for reading or for writing"};
        return 0;
    }
    if (access == GENERIC_WRITE) {
        auto transfer = client->openWrite(fileName);
        if (!transfer) {
            failed(*client);
            return 0;
        }
        return add(hConnect, FileHandle{std::move(transfer), std::nullopt});
    }

    // The size now, not as listed: a file that has grown since is still received whole. It
    // comes from SIZE, or, once the server has shown that its answer to RETR names the same
    // size, from that answer, which saves a round trip per file. A name with a parenthesis
    // could itself read like "(N bytes)" in that answer: such files always ask SIZE.
    const bool sizeCommand = client->hasFeature("SIZE");
    const bool plainName = fileName.find('(') == std::string::npos;
    const bool fromAnswer = sizeCommand && plainName && connection->sizeInAnswer;
    std::optional<uint64_t> size;
    if (sizeCommand && !fromAnswer)
        size = client->fileSize(fileName);
    auto transfer = client->openRead(fileName);
    if (transfer && sizeCommand && !fromAnswer && plainName && size && transfer->announcedSize() == size)
        connection->sizeInAnswer = true;
    if (transfer && fromAnswer) {
        size = transfer->announcedSize();
        if (!size) {
            // The answer named no size this time: drop this opening and ask as before.
            connection->sizeInAnswer = false;
            transfer->close();
            size = client->fileSize(fileName);
            transfer = client->openRead(fileName);
        }
    }
    if (!transfer) {
        failed(*client);
        return 0;
    }
    return add(hConnect, FileHandle{std::move(transfer), size});
}

std::optional<uint64_t> FtpGetFileSize(HINTERNET hFile)
{
    auto* file = find<FileHandle>(hFile);
    return file ? file->size : std::nullopt;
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
    const bool ok = file->transfer->receiveInto(fd, toMove, got, *localError);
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
    std::size_t sent = 0;
    const bool ok = file->transfer->sendFrom(fd, *offset, toMove, sent, *localError);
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
    auto* client = clientOf(hConnect);
    return client && (client->makeFolder(directory) || failed(*client));
}

bool FtpRemoveDirectoryA(HINTERNET hConnect, const std::string& directory)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* client = clientOf(hConnect);
    return client && (client->removeFolder(directory) || failed(*client));
}

bool FtpDeleteFileA(HINTERNET hConnect, const std::string& fileName)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* client = clientOf(hConnect);
    return client && (client->deleteFile(fileName) || failed(*client));
}

bool FtpRenameFileA(HINTERNET hConnect, const std::string& existing, const std::string& renamed)
{
    CallGuard guard;
    if (!guard)
        return false;
    auto* client = clientOf(hConnect);
    return client && (client->rename(existing, renamed) || failed(*client));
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
