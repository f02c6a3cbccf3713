// The download engine: each file of the batch from the current remote folder into the open
// local folder, through a temporary file that replaces the target in one step when the file
// ends. The file mover moves each file and tries it again; this engine says how it went.

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/localio.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/logpane.h"
#include "session/resumepolicy.h"
#include "session/sessionstate.h"

#include <QLabel>

#include <utility>

bool frmProg::DownloadFiles()
{
    BeginProgress();
    beginRun();
    // The folder is read for kept downloads once per batch, not once per file.
    m_keptDownloads =
        m_files->canRestart() ? keptDownloads(SessionState.LocalPath) : decltype(m_keptDownloads){};
    const std::size_t count = batch.FileNames.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = batch.FileNames[i];
        setFileLabels("Downloading File: ", i);
        showProgress(false);
        // A name from the server that is no plain file name would write elsewhere.
        if (!isSafeLocalName(name)) {
            const std::string text = "Unsafe file name: \"" + displayText(name) + "\"";
            say(text, AppTitle, Dialogs::Icon::Warning);
            m_log.timed(" > " + text);
            continue;
        }
        const std::string remotePath = SessionState.RemotePath + name;
        const std::string localPath = SessionState.LocalPath + name;
        m_log.timed(" > Accomplishing data transfer...");
        m_log.plain(" > Downloading from: " + remotePath + ", to: " + localPath);

        DownloadFile target;
        uint64_t from = 0;
        std::unique_ptr<RemoteFile> file;
        const std::optional<KeptDownload> kept = takeUpKeptDownload(remotePath, target, from, file);
        // The size the row showed spares asking the server again, where the listing was exact.
        const std::optional<uint64_t> listed =
            i < batch.ListedBytes.size() ? batch.ListedBytes[i] : std::nullopt;
        if (!file)
            file = m_files->openListed(remotePath, listed);
        if (!file) {
            if (kept)
                target.keep(*kept); // for another time
            announceEnd(true);
            say("Can't open file path!", "Probl\u00e9m s URL", Dialogs::Icon::Warning);
            m_log.timed(" > Can't open file path! Request canceled!");
            m_log.serverReason();
            return false;
        }
        setOpenFile(file.get());
        BeginFileProgress();
        if (!kept && !target.create(SessionState.LocalPath)) {
            setOpenFile(nullptr);
            file.reset();
            localFailure(localPath, target.error());
            continue;
        }

        // The file's size as the server gives it when it is opened, else as listed: a server
        // that ends the data early, or sends more, has not sent the file.
        m_held = from;
        m_cancelledWaiting = false;
        const FileMover::Result result = mover().download(remotePath, listed, target, from, std::move(file));
        setOpenFile(nullptr);
        const bool cancelled = !result.moved && result.failure.code == ftp::Error::Cancelled;
        if (result.failure.code == ftp::Error::Local) {
            EndFileProgress();
            localFailure(localPath, result.failure.text());
            continue;
        }
        if (cancelled && m_cancelledWaiting) {
            // Cancel during the wait before another try: the box said so already.
            target.discard();
            EndFileProgress();
            m_log.timed(" > Incomplete!");
            continue;
        }
        if (!result.moved && !cancelled) {
            // Not the end of the file: the local file stays as it was. What came is kept for
            // the next download of the file, where the server can go on from it.
            keepForLater(remotePath, target, result.size);
            say("Error while receiving data!", AppTitle, Dialogs::Icon::Warning);
            m_log.timed(" > Error while receiving data! File not saved!");
            m_log.reason(result.failure.text());
            EndFileProgress();
            m_log.timed(" > Incomplete!");
            continue;
        }
        // A whole file, or what came before Cancel, replaces the local file in one step.
        takeCancel();
        if (!target.commit(localPath)) {
            EndFileProgress();
            localFailure(localPath, target.error());
            continue;
        }
        EndFileProgress();
        m_log.timed(cancelled ? " > Incomplete!" : " > OK");
        m_done += cancelled ? 0 : 1;
    }
    return finishRun();
}

std::optional<KeptDownload> frmProg::takeUpKeptDownload(const std::string& remotePath, DownloadFile& target,
                                                        uint64_t& from, std::unique_ptr<RemoteFile>& file)
{
    if (!m_files->canRestart())
        return std::nullopt;
    auto kept = findKeptDownload(m_keptDownloads, keptRecord(remotePath, 0, {}));
    if (!kept || !target.adopt(kept->first))
        return std::nullopt;
    const KeptDownload& record = kept->second;
    // The part is the file's start only while the file is the one it came from: decided as
    // after a broken try, with the record for the first try's facts.
    DownloadFacts facts;
    facts.have = target.length().value_or(0);
    facts.size = record.size;
    facts.canRestart = !m_quirks->restartIgnored;
    if (!record.time.empty())
        facts.time = record.time;
    if (facts.have > 0 && facts.have < record.size) {
        facts.sizeNow = m_files->size(remotePath);
        facts.timeNow = m_files->time(remotePath);
    }
    const ResumeVerdict verdict = resumeDownload(facts);
    if (verdict.from == ResumeVerdict::From::Offset &&
        (file = m_files->openRead(remotePath, verdict.offset))) {
        from = verdict.offset;
        m_log.plain(" > Resuming at byte " + std::to_string(from) + ", where an earlier download broke");
        if (verdict.unchecked)
            m_log.plain(std::string(" > ") + FileMover::unchangedUnchecked);
        return record;
    }
    // The file changed since: what was kept is of no use.
    if (!target.restart()) {
        target.discard();
        return std::nullopt;
    }
    return record;
}

void frmProg::keepForLater(const std::string& remotePath, DownloadFile& target,
                           const std::optional<uint64_t>& size)
{
    // More than the file holds is not its start: a download that ran long keeps nothing.
    const uint64_t held = target.length().value_or(0);
    if (held == 0 || !size || held > *size || !m_files->canRestart()) {
        target.discard();
        return;
    }
    const std::optional<std::string> time = m_files->time(remotePath);
    if (!target.keep(keptRecord(remotePath, *size, time.value_or("")))) {
        target.discard();
        return;
    }
    m_log.plain(" > The " + std::to_string(held) +
                " bytes received are kept: downloading the file again goes on from them");
}

KeptDownload frmProg::keptRecord(const std::string& remotePath, uint64_t size, const std::string& time)
{
    const auto port = static_cast<uint16_t>(SessionState.ServerPort);
    return {SessionState.ServerName + " " + std::to_string(port), SessionState.UserName, remotePath, size,
            time};
}
