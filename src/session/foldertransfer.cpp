#include "foldertransfer.h"

#include "ftp/socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Job threads only look for a Cancel in their waits: a few times a second is enough.
constexpr std::chrono::milliseconds cancelLookInterval{20};
// After a Cancel, a connection may still end its file politely (ABOR) for this long before
// its waits are broken off.
constexpr std::chrono::milliseconds politeEnd{500};
constexpr std::size_t blockSize = 1u << 20;
constexpr int mostConnections = 10;
constexpr std::size_t mostWaitingCommits = 64;
// Listings made ahead of the walk, held at once per connection; folders waiting for one.
constexpr std::size_t listingsAheadEach = 2;
constexpr std::size_t mostFoldersAhead = 256;
// A run of downloads gathers until it is this long or this old before its sync: a sync per
// file, the way files come on a fast link, makes each new file wait for the journal.
constexpr std::size_t fullRun = mostWaitingCommits / 2;
constexpr std::chrono::milliseconds runGathers{100};

std::string folderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

int64_t ticksNow()
{
    return ftp::Clock::now().time_since_epoch().count();
}

/// A name for an upload on its way to replacing a file: hidden, and unlike any user's file.
std::string uploadName(const std::string& folder)
{
    return folder + uploadTemporaryName();
}

/// Copies the first `length` bytes of the file at `path` into `part`, for a download that goes
/// on where an existing file ends.
bool copyStart(const std::string& path, uint64_t length, DownloadFile& part, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1u << 16);
    uint64_t left = length;
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::read(fd, buffer.data(), std::min<uint64_t>(buffer.size(), left));
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "The file got shorter";
            ok = false;
        } else if (!part.write(buffer.data(), static_cast<std::size_t>(n))) {
            why = part.error();
            ok = false;
        } else {
            left -= static_cast<uint64_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

/// One connection of the job, with the transfer it has open, which a Cancel interrupts.
struct FolderTransfer::Connection
{
    std::unique_ptr<ftp::Client> client;
    ftp::Transfer* transfer = nullptr;
};

FolderTransfer::FolderTransfer(FolderLogin login, FolderDirection direction, std::string source,
                               std::string targetParent, Settings settings)
    : m_login(std::move(login)), m_direction(direction), m_source(std::move(source)),
      m_targetParent(std::move(targetParent)), m_settings(settings)
{
    if (m_direction == FolderDirection::Download && m_settings.connections > 1)
        m_ahead = std::make_unique<ListingsAhead>(
            listingsAheadEach * static_cast<std::size_t>(std::min(m_settings.connections, mostConnections)),
            mostFoldersAhead);
}

FolderTransfer::~FolderTransfer()
{
    cancel();
    if (m_walker.joinable())
        m_walker.join();
    joinConnectors();
    if (m_mover.joinable())
        m_mover.join();
}

void FolderTransfer::walk()
{
    setStage(Stage::Walking);
    m_walker = std::thread([this] { runWalk(); });
}

void FolderTransfer::connectSpares()
{
    // The other connections log in while the walk lists, ready for the files: only once the
    // walk's own is in, so that a server limiting the sessions of an address leaves it its place.
    // Meanwhile they list the folders the walk is about to reach.
    m_spares.resize(static_cast<std::size_t>(std::clamp(m_settings.connections, 1, mostConnections) - 1));
    for (std::size_t i = 0; i < m_spares.size(); ++i)
        m_connectors.emplace_back([this, i] {
            auto c = std::make_unique<Connection>();
            c->client = connect(m_spares[i].why);
            if (!c->client)
                return;
            if (m_ahead)
                listAhead(*c);
            m_spares[i].connection = std::move(c);
        });
}

/// One try at listing `folder`, for a listing made ahead: whoever needs it lists it again
/// where it failed.
ListingsAhead::Listing FolderTransfer::listOnce(const Connection& c, const std::string& folder)
{
    std::vector<ftp::Entry> entries;
    if (c.client && c.client->list(folder, entries))
        return entries;
    return std::nullopt;
}

void FolderTransfer::listAhead(Connection& c)
{
    watchCancel(c);
    std::string folder;
    while (m_ahead->next(folder)) {
        ListingsAhead::Listing listing = listOnce(c, folder);
        const bool listed = listing.has_value();
        m_ahead->made(folder, std::move(listing));
        // A connection that went down is made again when it moves files.
        if (!listed && !c.client->alive())
            break;
    }
    ftp::setWaitHook({});
}

void FolderTransfer::joinConnectors()
{
    for (std::thread& t : m_connectors)
        t.join();
    m_connectors.clear();
}

void FolderTransfer::decide(std::size_t index, ConflictDecision decision)
{
    if (index < m_decisions.size())
        m_decisions[index] = std::move(decision);
}

void FolderTransfer::start()
{
    if (m_walker.joinable())
        m_walker.join();
    setStage(Stage::Moving);
    m_mover = std::thread([this] { runMove(); });
}

void FolderTransfer::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancel.exchange(true))
            m_cancelAt = ticksNow();
    }
    m_wake.notify_all();
    if (m_ahead)
        m_ahead->end();
}

FolderTransfer::Counts FolderTransfer::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

std::vector<std::string> FolderTransfer::takeLog()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_log, {});
}

FolderTransfer::Outcome FolderTransfer::outcome() const
{
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

void FolderTransfer::log(std::string line)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(line));
}

void FolderTransfer::setStage(Stage stage)
{
    std::lock_guard lock(m_mutex);
    m_counts.stage = stage;
}

std::unique_ptr<ftp::Client> FolderTransfer::connect(std::string& why)
{
    auto client = std::make_unique<ftp::Client>(m_login.options);
    if (!client->connect(m_login.host, m_login.port) || !client->login(m_login.user, m_login.password)) {
        why = client->failure().text();
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    ++m_counts.connections;
    return client;
}

void FolderTransfer::watchCancel(Connection& c)
{
    ftp::setWaitHook(
        [this, &c] {
            if (!m_cancel)
                return;
            if (c.transfer) {
                c.transfer->interrupt();
                return;
            }
            const auto since = ftp::Clock::duration(ticksNow() - m_cancelAt.load());
            if (c.client && since >= politeEnd)
                c.client->interrupt();
        },
        cancelLookInterval);
}

bool FolderTransfer::reconnect(Connection& c, std::string& why)
{
    if (c.client) {
        c.client.reset();
        std::lock_guard lock(m_mutex);
        --m_counts.connections;
    }
    c.client = connect(why);
    return c.client != nullptr;
}

bool FolderTransfer::tryAgain(Connection& c, const std::string& name, int failures,
                              const ftp::Failure& failure)
{
    if (m_cancel || !m_settings.retry.again(failures, failure))
        return false;
    const auto wait = m_settings.retry.wait(failures);
    log(" > " + name + ": " + failure.text() + ", trying again in " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s (" +
        std::to_string(failures) + " of " + std::to_string(m_settings.retry.retries) + ")");
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, wait, [this] { return m_cancel.load(); }))
            return false;
    }
    // A connection the failure left standing is used again; one it took down is made anew.
    if (c.client && c.client->alive())
        return true;
    std::string why;
    if (reconnect(c, why))
        return true;
    log(" > The connection could not be made again: " + why);
    return !m_cancel;
}

std::optional<std::vector<ftp::Entry>> FolderTransfer::listRemote(Connection& c, const std::string& folder,
                                                                  ftp::Failure& why)
{
    for (int failures = 0;;) {
        std::vector<ftp::Entry> entries;
        if (c.client && c.client->list(folder, entries))
            return entries;
        const ftp::Failure failure =
            c.client ? c.client->failure() : ftp::Failure{ftp::Error::SessionDead, "Not connected"};
        if (!tryAgain(c, folder, ++failures, failure)) {
            why = failure;
            return std::nullopt;
        }
    }
}

void FolderTransfer::runWalk()
{
    m_first = std::make_unique<Connection>();
    Connection& c = *m_first;
    watchCancel(c);
    std::string unconnected;
    c.client = connect(unconnected);
    ftp::Failure why{ftp::Error::Connect, unconnected};
    bool walked = false;
    if (c.client) {
        connectSpares();
        RemoteLister lister = [this, &c](const std::string& folder, ftp::Failure& reason) {
            return listRemote(c, folder, reason);
        };
        if (m_ahead)
            lister = m_ahead->walkLister(m_source, std::move(lister),
                                         [&c](const std::string& folder) { return listOnce(c, folder); });
        const WalkProgress progress = [this](std::size_t folders, std::size_t files) {
            std::lock_guard lock(m_mutex);
            m_counts.foldersListed = folders;
            m_counts.filesFound = files;
        };
        walked = m_direction == FolderDirection::Download
                     ? walkRemoteFolder(m_source, m_targetParent, lister, m_cancel, progress, m_plan, why)
                     : walkLocalFolder(m_source, m_targetParent, lister, m_cancel, progress, m_plan, why);
    }
    ftp::setWaitHook({});
    if (m_ahead)
        m_ahead->end();
    setStage(takeWalk(walked, std::move(why)) ? Stage::Planned : Stage::Done);
}

bool FolderTransfer::takeWalk(bool walked, ftp::Failure why)
{
    for (std::string& note : m_plan.notes)
        log(std::move(note));
    m_plan.notes.clear();
    std::lock_guard lock(m_mutex);
    if (!walked) {
        m_outcome.cancelled = m_cancel;
        m_outcome.walkFailed = !m_cancel;
        m_outcome.why = std::move(why);
        return false;
    }
    for (LeftOut& left : m_plan.leftOut)
        (left.folder ? m_outcome.foldersLeftOut : m_outcome.filesLeftOut)
            .push_back({std::move(left.path), std::move(left.why)});
    m_plan.leftOut.clear();
    m_decisions.resize(m_plan.files.size());
    m_counts.filesTotal = m_plan.files.size();
    m_counts.bytesTotal = m_plan.knownBytes;
    return true;
}

void FolderTransfer::runMove()
{
    Connection& first = *m_first;
    makeFolders(first);
    joinConnectors();
    std::thread committer;
    if (m_direction == FolderDirection::Download)
        committer = std::thread([this] { commitReceived(); });
    std::vector<std::thread> more;
    for (std::size_t i = 0; i < m_spares.size(); ++i) {
        if (!m_spares[i].connection) {
            // Servers limit the sessions from one address (421, 530): fewer connections do.
            if (!m_cancel)
                log(" > Connection " + std::to_string(i + 2) + " was not made (" + m_spares[i].why +
                    "): going on with fewer");
            continue;
        }
        more.emplace_back([this, i] {
            Connection& c = *m_spares[i].connection;
            watchCancel(c);
            work(c);
            ftp::setWaitHook({});
        });
    }
    watchCancel(first);
    work(first);
    ftp::setWaitHook({});
    for (std::thread& t : more)
        t.join();
    if (committer.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_receivingEnded = true;
        }
        m_commitWake.notify_all();
        committer.join();
    }
    {
        std::lock_guard lock(m_mutex);
        m_outcome.cancelled = m_cancel;
        m_counts.connections = 0;
    }
    setStage(Stage::Done);
}

void FolderTransfer::makeFolders(Connection& c)
{
    for (const std::string& folder : m_plan.folders) {
        if (m_cancel)
            return;
        if (m_direction == FolderDirection::Download) {
            struct stat st
            {
            };
            if (::mkdir(folder.c_str(), 0777) != 0 &&
                !(errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
                log(" > The folder " + folder + " could not be made: " + std::strerror(errno));
        } else if (c.client) {
            // A folder that is there already refuses MKD; a missing one shows in its files.
            c.client->makeFolder(folder);
        }
    }
}

void FolderTransfer::work(Connection& c)
{
    while (!m_cancel) {
        const std::size_t index = m_next++;
        if (index >= m_plan.files.size())
            break;
        moveFile(c, index);
    }
    if (c.client && !m_cancel)
        c.client->quit();
    if (c.client) {
        c.client.reset();
        std::lock_guard lock(m_mutex);
        --m_counts.connections;
    }
}

void FolderTransfer::moveFile(Connection& c, std::size_t index)
{
    const PlannedFile& file = m_plan.files[index];
    const ConflictDecision decision = m_decisions[index].value_or(ConflictDecision{});
    if (decision.action == ConflictDecision::Action::Skip) {
        log(" > Skipped " + file.target + ": it is there already");
        std::lock_guard lock(m_mutex);
        ++m_counts.filesSkipped;
        ++m_counts.filesDone;
        return;
    }
    const std::string& target =
        decision.action == ConflictDecision::Action::Rename ? decision.target : file.target;
    std::string why;
    if (m_direction == FolderDirection::Download) {
        auto part = std::make_unique<DownloadFile>();
        if (download(c, file, target, decision, *part, why)) {
            awaitCommit({std::move(part), target, file.source, false});
            return;
        }
        countFile(false, file.source, why);
        return;
    }
    countFile(upload(c, file, target, decision, why), file.source, why);
}

void FolderTransfer::countFile(bool moved, const std::string& source, ftp::Failure why)
{
    std::lock_guard lock(m_mutex);
    ++m_counts.filesDone;
    if (moved) {
        ++m_counts.filesMoved;
    } else if (!m_cancel) {
        ++m_counts.filesFailed;
        m_outcome.failures.push_back({source, std::move(why)});
    }
}

void FolderTransfer::countFile(bool moved, const std::string& source, const std::string& why)
{
    // The words alone: no code to tell the failure by.
    countFile(moved, source, ftp::Failure{ftp::Error::None, why});
}

void FolderTransfer::awaitCommit(Received received)
{
    std::unique_lock lock(m_mutex);
    // Bounded: each waiting file holds a descriptor.
    m_commitSpace.wait(lock, [this] { return m_received.size() < mostWaitingCommits; });
    m_received.push_back(std::move(received));
    // The committer waits for a run's first file, then for the run to fill: woken in between,
    // it would only go back to sleep, twice a file.
    if (m_received.size() == 1 || m_received.size() == fullRun)
        m_commitWake.notify_one();
}

// Downloaded files take their targets' places here, off the connections' threads. One sync of
// the file system serves a whole run of them: a sync per file costs more than the network does
// on a fast link, and the target must never be a file whose bytes are not on the disk yet.
void FolderTransfer::commitReceived()
{
    for (;;) {
        std::vector<Received> run;
        {
            std::unique_lock lock(m_mutex);
            m_commitWake.wait(lock, [this] { return !m_received.empty() || m_receivingEnded; });
            if (m_received.empty())
                return;
            m_commitWake.wait_for(lock, runGathers,
                                  [this] { return m_received.size() >= fullRun || m_receivingEnded; });
            run.swap(m_received);
        }
        m_commitSpace.notify_all();
        std::set<dev_t> synced, failed;
        for (Received& r : run) {
            struct stat st
            {
            };
            const int fd = r.part->descriptor();
            if (fd < 0 || ::fstat(fd, &st) != 0 || failed.count(st.st_dev) != 0)
                continue;
            if (synced.count(st.st_dev) == 0)
                (::syncfs(fd) == 0 ? synced : failed).insert(st.st_dev);
            r.synced = synced.count(st.st_dev) != 0;
        }
        for (Received& r : run) {
            const bool committed = r.part->commit(r.target, r.synced);
            countFile(committed, r.source, ftp::Failure{ftp::Error::Local, r.part->error()});
        }
    }
}

void FolderTransfer::countBytes(uint64_t& counted, uint64_t now)
{
    std::lock_guard lock(m_mutex);
    m_counts.bytesMoved = m_counts.bytesMoved + now - counted;
    counted = now;
}

bool FolderTransfer::download(Connection& c, const PlannedFile& file, const std::string& target,
                              const ConflictDecision& d, DownloadFile& part, std::string& why)
{
    if (!part.create(folderOf(target))) {
        why = part.error();
        return false;
    }
    uint64_t offset = 0;
    if (d.action == ConflictDecision::Action::Resume) {
        if (!copyStart(target, d.offset, part, why))
            return false;
        offset = d.offset;
    }
    uint64_t counted = 0;
    countBytes(counted, offset);
    for (int failures = 0;;) {
        ftp::Failure failure;
        const bool fetched = c.client && fetch(c, file.source, part, offset, counted, failure);
        const std::optional<uint64_t> have = part.length();
        countBytes(counted, have ? *have : counted);
        if (fetched)
            break;
        if (!c.client)
            failure = {ftp::Error::SessionDead, "Not connected"};
        if (failure.code == ftp::Error::Local || !tryAgain(c, file.source, ++failures, failure)) {
            why = m_cancel ? "Cancelled" : failure.text();
            return false;
        }
        // What came stays, where the server can restart; else the file comes again whole.
        offset = have && c.client && c.client->hasFeature("REST") ? *have : 0;
        if (offset == 0 && !part.restart()) {
            why = part.error();
            return false;
        }
    }
    return true;
}

bool FolderTransfer::fetch(Connection& c, const std::string& source, DownloadFile& part, uint64_t offset,
                           uint64_t& counted, ftp::Failure& failure)
{
    const int fd = part.descriptor();
    if (fd < 0) {
        failure = {ftp::Error::Local, part.error()};
        return false;
    }
    auto transfer = c.client->openRead(source, offset);
    if (!transfer) {
        failure = c.client->failure();
        return false;
    }
    c.transfer = transfer.get();
    for (;;) {
        std::size_t moved = 0;
        int localError = 0;
        if (!transfer->receiveInto(fd, blockSize, moved, localError)) {
            c.transfer = nullptr;
            failure = localError != 0 ? ftp::Failure{ftp::Error::Local, std::strerror(localError)}
                                      : transfer->failure();
            return false;
        }
        if (moved == 0)
            break;
        countBytes(counted, counted + moved);
    }
    c.transfer = nullptr;
    if (!transfer->close()) {
        failure = transfer->failure();
        return false;
    }
    return true;
}

bool FolderTransfer::upload(Connection& c, const PlannedFile& file, const std::string& target,
                            const ConflictDecision& d, std::string& why)
{
    UploadSource source;
    if (!source.open(file.source)) {
        why = source.error();
        return false;
    }
    // A file that is there is replaced whole: the new one goes under a name of its own, then
    // takes the old one's place.
    const bool replacing = file.existing && d.action == ConflictDecision::Action::Replace;
    const std::string written = replacing ? uploadName(folderOf(target)) : target;
    bool append = d.action == ConflictDecision::Action::Resume;
    uint64_t offset = append ? d.offset : 0;
    uint64_t counted = 0;
    countBytes(counted, offset);
    // What was written is removed if the file fails, unless it held the user's bytes before.
    auto removeWritten = [&] {
        if (d.action == ConflictDecision::Action::Resume)
            return;
        if (c.client && c.client->alive())
            c.client->deleteFile(written);
    };
    for (int failures = 0;;) {
        ftp::Failure failure;
        const bool sent = c.client && send(c, source, written, offset, append, counted, failure);
        countBytes(counted, offset);
        if (sent)
            break;
        if (!c.client)
            failure = {ftp::Error::SessionDead, "Not connected"};
        if (failure.code == ftp::Error::Local || !tryAgain(c, file.source, ++failures, failure)) {
            why = m_cancel ? "Cancelled" : failure.text();
            removeWritten();
            return false;
        }
        // The server is sent only what it lacks, where it can add to a file.
        const std::optional<uint64_t> held =
            c.client && c.client->hasFeature("REST") ? c.client->fileSize(written) : std::nullopt;
        offset = held && *held <= source.length() ? *held : 0;
        append = offset > 0;
    }
    if (replacing && !c.client->rename(written, target)) {
        // Some servers rename onto no file: the old one goes first.
        if (!c.client->deleteFile(target) || !c.client->rename(written, target)) {
            why = "The new file could not take the old one's place (" + c.client->failure().text() +
                  "); it is kept as " + written;
            return false;
        }
    }
    return true;
}

bool FolderTransfer::send(Connection& c, UploadSource& source, const std::string& path, uint64_t& offset,
                          bool append, uint64_t& counted, ftp::Failure& failure)
{
    auto transfer = c.client->openWrite(path, append);
    if (!transfer) {
        failure = c.client->failure();
        return false;
    }
    c.transfer = transfer.get();
    const uint64_t length = source.length();
    while (offset < length) {
        std::size_t moved = 0;
        int localError = 0;
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(length - offset, blockSize));
        if (!transfer->sendFrom(source.descriptor(), offset, want, moved, localError) || moved == 0) {
            c.transfer = nullptr;
            failure = localError != 0 ? ftp::Failure{ftp::Error::Local, std::strerror(localError)}
                      : moved == 0 && !transfer->failed()
                          ? ftp::Failure{ftp::Error::Local, "The file got shorter while it was sent"}
                          : transfer->failure();
            transfer->abandon(failure.text());
            return false;
        }
        countBytes(counted, offset);
    }
    c.transfer = nullptr;
    if (!transfer->close()) {
        failure = transfer->failure();
        return false;
    }
    return true;
}
