#include "filemover.h"

#include "resumepolicy.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

std::string sentMore(uint64_t size)
{
    return "The server sent more than the " + std::to_string(size) + " bytes of the file";
}

std::string endedShort(uint64_t received, uint64_t size)
{
    return "The data ended after " + std::to_string(received) + " of the " + std::to_string(size) +
           " bytes of the file";
}

const ftp::Failure cancelled{ftp::Error::Cancelled, "Cancelled"};

} // namespace

FileMover::FileMover(RetryPolicy policy, ServerQuirks& quirks, Hooks hooks)
    : m_policy(policy), m_quirks(quirks), m_hooks(std::move(hooks))
{
}

bool FileMover::again(int failures, const ftp::Failure& failure, std::chrono::steady_clock::time_point began,
                      ftp::Failure& verdict)
{
    verdict = failure;
    if (m_hooks.cancelled()) {
        verdict = cancelled;
        return false;
    }
    // The budget runs while the file moves nothing: a long file that broke late still has it.
    const auto spent = std::chrono::steady_clock::now() - std::max(began, m_movedAt);
    if (failure.code == ftp::Error::Local || !m_policy.again(failures, failure, spent))
        return false;
    if (!m_hooks.waitToTryAgain(failures, failure)) {
        verdict = cancelled;
        return false;
    }
    return true;
}

FileMover::Result FileMover::download(const std::string& source, std::optional<uint64_t> size,
                                      DownloadFile& part, uint64_t from, std::unique_ptr<RemoteFile> opened)
{
    const auto began = std::chrono::steady_clock::now();
    Size known{size, false};
    uint64_t offset = from;
    std::optional<std::string> firstTime;
    bool timeAsked = false, ranLong = false;
    for (int failures = 0;;) {
        ftp::Failure failure;
        RemoteFiles* c = m_hooks.connection(failure);
        std::vector<std::string> notes;
        if (c && failures > 0) {
            // Where to go on from: the held bytes are of use only while the file is the one
            // they came from, and the server has shown it honours a restart.
            DownloadFacts facts;
            facts.have = part.length().value_or(0);
            facts.size = known.bytes;
            facts.canRestart = c->canRestart() && !m_quirks.restartIgnored;
            facts.ranLong = ranLong;
            if (facts.have > 0 && facts.canRestart && !ranLong) {
                facts.sizeNow = c->size(source);
                facts.timeNow = c->time(source);
                if (!timeAsked)
                    firstTime = facts.timeNow;
                timeAsked = true;
                facts.time = firstTime;
            }
            if (facts.sizeNow)
                known = {facts.sizeNow, true};
            const ResumeVerdict verdict = resumeDownload(facts);
            if (verdict.from == ResumeVerdict::From::Offset) {
                offset = verdict.offset;
                notes.push_back("Resuming at byte " + std::to_string(offset));
                if (verdict.unchecked)
                    notes.emplace_back(unchangedUnchecked);
            } else {
                if (!part.restart())
                    return {false, {ftp::Error::Local, part.error()}, known.bytes};
                offset = 0;
                m_hooks.progress(0);
                notes.emplace_back("Starting again from the first byte");
            }
        }
        ranLong = false;
        if (c && fetch(*c, source, part, offset, known, ranLong, failure, std::move(opened), notes))
            return {true, {}, known.bytes};
        opened.reset();
        // Data that ran long after a restart: the server sent the file from its start.
        if (ranLong && offset > 0)
            m_quirks.restartIgnored = true;
        if (!c && !failure)
            failure = {ftp::Error::SessionDead, "Not connected"};
        ftp::Failure verdict;
        if (!again(++failures, failure, began, verdict))
            return {false, verdict, known.bytes};
    }
}

bool FileMover::fetch(RemoteFiles& c, const std::string& source, DownloadFile& part, uint64_t offset,
                      Size& size, bool& ranLong, ftp::Failure& failure, std::unique_ptr<RemoteFile> file,
                      const std::vector<std::string>& notes)
{
    const int fd = part.descriptor();
    if (fd < 0) {
        failure = {ftp::Error::Local, part.error()};
        return false;
    }
    if (!file)
        file = c.openRead(source, offset);
    if (!file) {
        failure = c.failure();
        return false;
    }
    for (const std::string& note : notes)
        m_hooks.note(note);
    if (const auto told = file->size())
        size = {told, true};
    m_hooks.opened(file.get());
    uint64_t received = offset;
    for (;;) {
        // A Cancel between two blocks ends the file as one during a wait does.
        if (m_hooks.cancelled()) {
            m_hooks.opened(nullptr);
            failure = cancelled;
            return false;
        }
        std::size_t moved = 0;
        int localError = 0;
        if (!file->receiveInto(fd, blockSize, moved, localError)) {
            m_hooks.opened(nullptr);
            failure = localError != 0 ? ftp::Failure{ftp::Error::Local, std::strerror(localError)}
                                      : file->failure();
            return false;
        }
        if (moved == 0)
            break;
        received += moved;
        m_hooks.progress(received);
        m_movedAt = std::chrono::steady_clock::now();
        // A size the server told is the file's: more is not the file. A listing's may be
        // older than the file, and is checked once the data has ended.
        if (size.told && size.bytes && received > *size.bytes) {
            m_hooks.opened(nullptr);
            file->abandon(sentMore(*size.bytes));
            ranLong = true;
            failure = {ftp::Error::Network, sentMore(*size.bytes)};
            return false;
        }
    }
    // Cancel still reaches the file while its close waits for the server's verdict.
    const bool closed = file->close();
    m_hooks.opened(nullptr);
    if (!closed) {
        failure = file->failure();
        return false;
    }
    if (!size.bytes || received == *size.bytes)
        return true;
    // The file may have changed since it was listed, and come whole as it is now. Where the
    // server tells no size, the listing's stands.
    if (!size.told) {
        if (const auto now = c.size(source)) {
            size = {now, true};
            if (received == *now)
                return true;
        }
    }
    ranLong = received > *size.bytes;
    failure = {ftp::Error::Network, ranLong ? sentMore(*size.bytes) : endedShort(received, *size.bytes)};
    return false;
}

FileMover::Result FileMover::upload(UploadSource& source, const std::string& target, uint64_t from,
                                    std::unique_ptr<RemoteFile> opened)
{
    const auto began = std::chrono::steady_clock::now();
    const uint64_t length = source.length();
    uint64_t offset = from;
    bool append = from > 0;
    for (int failures = 0;;) {
        ftp::Failure failure;
        RemoteFiles* c = m_hooks.connection(failure);
        std::string note;
        if (c && failures > 0) {
            // What the server holds is the start of the file where its size says so and, where
            // it computes digests, its digest agrees: then it is sent only what it lacks.
            UploadFacts facts;
            facts.length = length;
            facts.canAppend = c->canRestart() && !m_quirks.appendRefused;
            if (facts.canAppend)
                facts.held = c->size(target);
            std::string how;
            if (facts.held && *facts.held > 0 && *facts.held <= length) {
                facts.heldMatches = c->sameStart(target, source.descriptor(), *facts.held, how);
                if (facts.heldMatches)
                    m_hooks.note(std::string("The server's part of the file ") +
                                 (*facts.heldMatches ? "matches" : "differs from") + " it (" + how + ")");
            }
            const ResumeVerdict verdict = resumeUpload(facts);
            if (verdict.from == ResumeVerdict::From::Done) {
                m_hooks.progress(length);
                m_hooks.note("The server holds the whole file");
                return {true, {}, length};
            }
            append = verdict.from == ResumeVerdict::From::Offset;
            offset = append ? verdict.offset : 0;
            m_hooks.progress(offset);
            note =
                append ? "Resuming at byte " + std::to_string(offset) : "Starting again from the first byte";
        }
        if (c && send(*c, source, target, offset, append, failure, std::move(opened), std::move(note)))
            return {true, {}, length};
        opened.reset();
        if (!c && !failure)
            failure = {ftp::Error::SessionDead, "Not connected"};
        ftp::Failure verdict;
        if (!again(++failures, failure, began, verdict))
            return {false, verdict, length};
    }
}

bool FileMover::send(RemoteFiles& c, UploadSource& source, const std::string& target, uint64_t offset,
                     bool append, ftp::Failure& failure, std::unique_ptr<RemoteFile> file, std::string note)
{
    if (!file)
        file = c.openWrite(target, append);
    if (!file && append && c.alive() && !RetryPolicy::networkFault(c.failure())) {
        // A server that will not add to a file may still take it whole.
        m_quirks.appendRefused = true;
        note = "Starting again from the first byte";
        offset = 0;
        m_hooks.progress(0);
        file = c.openWrite(target, false);
    }
    if (!file) {
        failure = c.failure();
        return false;
    }
    // Where the try starts is said once the server took it.
    if (!note.empty())
        m_hooks.note(note);
    m_hooks.opened(file.get());
    const uint64_t length = source.length();
    while (offset < length) {
        std::size_t moved = 0;
        int localError = 0;
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(length - offset, blockSize));
        // A Cancel between two blocks ends the file as one during a wait does.
        const bool stopped = m_hooks.cancelled();
        if (stopped || !file->sendFrom(source.descriptor(), offset, want, moved, localError) || moved == 0) {
            m_hooks.opened(nullptr);
            failure = stopped           ? cancelled
                      : localError != 0 ? ftp::Failure{ftp::Error::Local, std::strerror(localError)}
                      : moved == 0 && !file->failure()
                          ? ftp::Failure{ftp::Error::Local, "The file got shorter while it was sent"}
                          : file->failure();
            file->abandon(stopped ? "Cancelled by the user" : failure.text());
            return false;
        }
        m_hooks.progress(offset);
        m_movedAt = std::chrono::steady_clock::now();
    }
    // Cancel still reaches the file while its close waits for the server's verdict.
    const bool closed = file->close();
    m_hooks.opened(nullptr);
    if (!closed) {
        failure = file->failure();
        return false;
    }
    return true;
}
