#include "foldertransfer.h"

#include "ftp/socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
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
// An upload's polite end also removes what was sent: a few round trips of a slow link.
constexpr std::chrono::milliseconds cleanUpGrace{3000};
// A connection idle this long is looked at before it moves files.
constexpr std::chrono::seconds idleBeforeUse{5};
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
    std::optional<FtpFiles> files; ///< the mover's view of `client`
    RemoteFile* transfer = nullptr;
    /// How long after a Cancel the connection may still end its file politely.
    std::chrono::milliseconds grace = politeEnd;
};

FolderTransfer::FolderTransfer(Login login, FolderDirection direction, std::string source,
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
    // The mover joins the connectors itself once it runs: it goes first, so that each is
    // joined once.
    if (m_mover.joinable())
        m_mover.join();
    joinConnectors();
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

std::unique_ptr<ftp::Client> FolderTransfer::connect(ftp::Failure& why)
{
    // A Cancel ends a connect or login at once: no politeness is owed to a session not yet in.
    auto client = m_login.open(why, [this] { return m_cancel.load(); });
    if (!client)
        return nullptr;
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
            if (c.client && since >= c.grace)
                c.client->interrupt();
        },
        cancelLookInterval);
}

bool FolderTransfer::reconnect(Connection& c, ftp::Failure& why)
{
    if (c.client) {
        // One left standing (given up for TLS 1.2) says goodbye: some servers count sessions.
        if (c.client->alive())
            c.client->quit();
        c.client.reset();
        std::lock_guard lock(m_mutex);
        --m_counts.connections;
    }
    c.client = connect(why);
    return c.client != nullptr;
}

bool FolderTransfer::waitToTryAgain(const std::string& name, int failures, const ftp::Failure& failure)
{
    const auto wait = m_settings.retry.wait(failures);
    log(" > " + name + ": " + failure.text() + ", trying again in " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s (" +
        std::to_string(failures) + " of " + std::to_string(m_settings.retry.retries) + ")");
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, wait, [this] { return m_cancel.load(); });
}

bool FolderTransfer::tryAgain(Connection& c, const std::string& name, int failures,
                              const ftp::Failure& failure, std::chrono::steady_clock::time_point began)
{
    if (m_cancel || !m_settings.retry.again(failures, failure, std::chrono::steady_clock::now() - began) ||
        !waitToTryAgain(name, failures, failure))
        return false;
    // A connection the failure left standing is used again; one it took down is made anew, as
    // is one whose server wants TLS 1.2 for its data connections.
    if (c.client && c.client->alive() && !m_login.learnTls12(*c.client))
        return true;
    ftp::Failure why;
    if (reconnect(c, why))
        return true;
    log(" > The connection could not be made again: " + why.text());
    return !m_cancel;
}

std::optional<std::vector<ftp::Entry>> FolderTransfer::listRemote(Connection& c, const std::string& folder,
                                                                  ftp::Failure& why)
{
    const auto began = std::chrono::steady_clock::now();
    for (int failures = 0;;) {
        std::vector<ftp::Entry> entries;
        if (c.client && c.client->list(folder, entries))
            return entries;
        const ftp::Failure failure =
            c.client ? c.client->failure() : ftp::Failure{ftp::Error::SessionDead, "Not connected"};
        if (!tryAgain(c, folder, ++failures, failure, began)) {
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
    ftp::Failure why;
    c.client = connect(why);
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
    freshen(first);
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
                log(" > Connection " + std::to_string(i + 2) + " was not made (" + m_spares[i].why.text() +
                    "): going on with fewer");
            continue;
        }
        more.emplace_back([this, i] {
            Connection& c = *m_spares[i].connection;
            watchCancel(c);
            freshen(c);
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
        // What an earlier crash left in the folders written to goes, as the local pane does
        // for the folder it shows.
        const auto now = static_cast<int64_t>(std::time(nullptr));
        for (const std::string& folder : m_plan.folders)
            removeStaleDownloads(folder + "/", now);
    }
    {
        std::lock_guard lock(m_mutex);
        m_outcome.cancelled = m_cancel;
        m_counts.connections = 0;
    }
    setStage(Stage::Done);
}

void FolderTransfer::freshen(Connection& c)
{
    // The server may have closed a connection that sat idle while the user answered questions:
    // a harmless command finds out, and one found gone is made again before it is used.
    if (!c.client || c.client->sinceLastReply() < idleBeforeUse || c.client->keepAlive("NOOP"))
        return;
    ftp::Failure why;
    if (!m_cancel && !reconnect(c, why))
        log(" > The connection could not be made again: " + why.text());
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
        } else {
            // A folder that is there already refuses MKD; one missing still is made again when
            // a file needs it.
            const auto began = std::chrono::steady_clock::now();
            for (int failures = 0; c.client && !c.client->makeFolder(folder);) {
                const ftp::Failure failure = c.client->failure();
                if (!RetryPolicy::networkFault(failure) || !tryAgain(c, folder, ++failures, failure, began))
                    break;
            }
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
    ftp::Failure why;
    if (m_direction == FolderDirection::Download) {
        auto part = std::make_unique<DownloadFile>();
        if (download(c, file, target, decision, *part, why)) {
            awaitCommit({std::move(part), target, file.source, false});
            return;
        }
        countFile(false, file.source, std::move(why));
        return;
    }
    const bool moved = upload(c, file, target, decision, why);
    countFile(moved, file.source, std::move(why));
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

FileMover FolderTransfer::moverFor(Connection& c, const std::string& name, uint64_t& counted)
{
    FileMover::Hooks hooks;
    hooks.connection = [this, &c](ftp::Failure& failure) -> RemoteFiles* {
        if (!c.client || !c.client->alive() || m_login.learnTls12(*c.client)) {
            // One the failure took down is made anew; one it left standing is used again.
            if (m_cancel || !reconnect(c, failure)) {
                if (m_cancel)
                    failure = {ftp::Error::Cancelled, "Cancelled"};
                return nullptr;
            }
        }
        c.files.emplace(*c.client);
        return &*c.files;
    };
    hooks.waitToTryAgain = [this, name](int failures, const ftp::Failure& failure) {
        return waitToTryAgain(name, failures, failure);
    };
    hooks.progress = [this, &counted](uint64_t held) { countBytes(counted, held); };
    hooks.note = [this, name](const std::string& line) { log(" > " + name + ": " + line); };
    hooks.opened = [&c](RemoteFile* file) { c.transfer = file; };
    hooks.cancelled = [this] { return m_cancel.load(); };
    return FileMover(m_settings.retry, m_quirks, std::move(hooks));
}

bool FolderTransfer::download(Connection& c, const PlannedFile& file, const std::string& target,
                              const ConflictDecision& d, DownloadFile& part, ftp::Failure& why)
{
    if (!part.create(folderOf(target))) {
        why = {ftp::Error::Local, part.error()};
        return false;
    }
    uint64_t offset = 0;
    if (d.action == ConflictDecision::Action::Resume) {
        std::string reason;
        if (!copyStart(target, d.offset, part, reason)) {
            why = {ftp::Error::Local, reason};
            return false;
        }
        offset = d.offset;
    }
    uint64_t counted = 0;
    countBytes(counted, offset);
    const FileMover::Result result =
        moverFor(c, file.source, counted).download(file.source, file.size, part, offset);
    why = result.failure;
    return result.moved;
}

bool FolderTransfer::upload(Connection& c, const PlannedFile& file, const std::string& target,
                            const ConflictDecision& d, ftp::Failure& why)
{
    UploadSource source;
    if (!source.open(file.source)) {
        why = {ftp::Error::Local, source.error()};
        return false;
    }
    // The file goes under a hidden name of its own until it is whole, then takes its place: a
    // cut file never stands under the real name. Only a resumed file is added to where it is.
    const bool resume = d.action == ConflictDecision::Action::Resume;
    const std::string written = resume ? target : uploadName(folderOf(target));
    uint64_t counted = 0;
    countBytes(counted, resume ? d.offset : 0);
    // Ending the file politely (ABOR, then removing what was written) takes round trips that a
    // Cancel waits for.
    c.grace = cleanUpGrace;
    FileMover mover = moverFor(c, file.source, counted);
    FileMover::Result result = mover.upload(source, written, resume ? d.offset : 0);
    if (!result.moved && !m_cancel && result.failure.code == ftp::Error::Refused && c.client &&
        c.client->alive() && c.client->makeFolder(folderOf(target))) {
        // Its folder was missing (gone since the walk, or never made).
        result = mover.upload(source, written, resume ? d.offset : 0);
    }
    bool placed = result.moved && (resume || place(c, written, target, file.existing.has_value(), why));
    if (result.moved && !placed && !file.existing && c.client && c.client->alive()) {
        // A server that renames nothing still takes a new file under its own name: no file of
        // the user's stands there to be cut.
        log(" > " + file.source + ": the server renames no file; it is sent under its own name");
        removeWritten(c, written);
        result = mover.upload(source, target, 0);
        placed = result.moved;
        if (!placed)
            removeWritten(c, target);
    }
    if (!result.moved) {
        why = result.failure;
        if (!resume)
            removeWritten(c, written);
    }
    c.grace = politeEnd;
    return placed;
}

bool FolderTransfer::place(Connection& c, const std::string& written, const std::string& target,
                           bool existing, ftp::Failure& why)
{
    bool targetRefused = false;
    if (c.files->rename(written, target, targetRefused))
        return true;
    // Some servers rename onto no file: the old one goes first. Only when the server refused
    // the target, never when it could not find ours, or the old file would go for nothing.
    if (targetRefused && existing && c.client->deleteFile(target) &&
        c.files->rename(written, target, targetRefused))
        return true;
    why = {c.client->failure().code,
           std::string(existing ? "The new file could not take the old one's place ("
                                : "The file could not be given its name (") +
               c.client->failure().text() + "); it is kept as " + written};
    return false;
}

void FolderTransfer::removeWritten(Connection& c, const std::string& written)
{
    if (c.client && c.client->alive() && c.client->deleteFile(written))
        return;
    const ftp::Failure failure =
        c.client ? c.client->failure() : ftp::Failure{ftp::Error::SessionDead, "Not connected"};
    // A name absent from the server never came to be; anything else stays, hidden, and is named.
    if (failure.code == ftp::Error::Refused && c.client && c.client->lastReply().code == 550)
        return;
    log(" > The part sent could not be removed: " + written + " (" + failure.text() + ")");
}
