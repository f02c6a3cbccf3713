// The download engine: each file of the batch from the current remote folder into the open
// local folder, block by block, through a temporary file that replaces the target in one
// step when the file ends.

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/localio.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <QLabel>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

bool frmProg::DownloadFiles()
{
    BeginProgress();
    // The folder is read for kept downloads once per batch, not once per file.
    m_keptDownloads = FtpCanRestart(SessionState.hConnection) ? keptDownloads(SessionState.LocalPath)
                                                              : decltype(m_keptDownloads){};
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

        FileRetry tries;
        tries.remotePath = remotePath;
        DownloadFile target;
        uint64_t received = 0;
        const std::optional<KeptDownload> kept = takeUpKeptDownload(remotePath, target, received);
        // The size the row showed spares asking the server again, where the listing was exact.
        if (hFile == 0)
            hFile = FtpOpenListedFileA(SessionState.hConnection, remotePath,
                                       i < batch.ListedBytes.size() ? batch.ListedBytes[i] : std::nullopt);
        if (hFile == 0) {
            if (kept)
                target.keep(*kept); // for another time
            announceEnd(true);
            say("Can't open file path!", "Probl\u00e9m s URL", Dialogs::Icon::Warning);
            m_log.timed(" > Can't open file path! Request canceled!");
            m_log.serverReason();
            return false;
        }
        BeginFileProgress();
        if (!kept && !target.create(SessionState.LocalPath)) {
            localFailure(localPath, target.error());
            continue;
        }

        // The file's size as the server gives it now, else as listed: a server that ends the
        // data early, or sends more, has not sent the file.
        std::optional<uint64_t> size = FtpGetFileSize(hFile);
        if (!size && i < batch.ListedBytes.size())
            size = batch.ListedBytes[i];
        std::string sizeProblem;

        // The blocks of a plain connection go from the network into the temporary file
        // without passing through the program; the statistics advance by what each one moved.
        const int fd = target.descriptor();
        bool cancelled = false, broken = false;
        int localError = fd < 0 ? EBADF : 0;
        uint32_t r = 0;
        takeCancel(); // pressed while the file was opened
        for (;;) {
            while (localError == 0) {
                r = 0;
                // Cancel closes the file between two blocks, or ends a read that waits.
                const bool read = hFile != 0 && InternetReadFileInto(hFile, fd, BlockSize, &r, &localError);
                takeCancel();
                if (hFile == 0) {
                    cancelled = true;
                } else if (!read) {
                    broken = localError == 0;
                    break;
                }
                received += r;
                if (r > 0)
                    tries.progressAt = std::chrono::steady_clock::now();
                // A size from the listing is checked once the data has ended.
                if (size && received > *size && !FtpFileSizeIsListed(hFile)) {
                    sizeProblem =
                        "The server sent more than the " + std::to_string(*size) + " bytes of the file";
                    broken = true;
                    break;
                }
                UpdateProgress(r);
                showProgress(false);
                if (r == 0 || cancelled)
                    break;
            }
            // The listing may be older than the file: the server tells the size now.
            if (!broken && !cancelled && localError == 0 && size && received != *size &&
                FtpFileSizeIsListed(hFile)) {
                broken = !FtpConfirmListedSize(hFile);
                size = FtpGetFileSize(hFile);
            }
            if (!broken && !cancelled && localError == 0 && size && received > *size) {
                sizeProblem = "The server sent more than the " + std::to_string(*size) + " bytes of the file";
                broken = true;
            }
            if (!broken && !cancelled && localError == 0 && size && received < *size) {
                sizeProblem = "The data ended after " + std::to_string(received) + " of the " +
                              std::to_string(*size) + " bytes of the file";
                broken = true;
            }
            if (!broken || cancelled || localError != 0 ||
                !tryAgain(tries, target, size, received, sizeProblem, cancelled))
                break;
            broken = false;
            sizeProblem.clear();
        }

        if (localError != 0) {
            EndFileProgress();
            localFailure(localPath, fd < 0 ? target.error() : std::strerror(localError));
            continue;
        }
        if (broken && cancelled) {
            // Cancel during the wait before another try: the box said so already.
            target.discard();
            EndFileProgress();
            m_log.timed(" > Incomplete!");
            continue;
        }
        if (broken) {
            // Not the end of the file: the local file stays as it was. What came is kept for
            // the next download of the file, where the server can go on from it.
            keepForLater(tries, target, size, received);
            say("Error while receiving data!", AppTitle, Dialogs::Icon::Warning);
            m_log.timed(" > Error while receiving data! File not saved!");
            if (sizeProblem.empty())
                m_log.serverReason();
            else
                m_log.plain(sizeProblem);
            EndFileProgress();
            InternetCloseHandle(hFile);
            hFile = 0;
            m_log.timed(" > Incomplete!");
            continue;
        }
        // A whole file, or what came before Cancel, replaces the local file in one step.
        if (!target.commit(localPath)) {
            EndFileProgress();
            localFailure(localPath, target.error());
            continue;
        }
        EndFileProgress();
        if (hFile != 0) {
            InternetCloseHandle(hFile);
            hFile = 0;
        }
        m_log.timed(cancelled ? " > Incomplete!" : " > OK");
        m_done += cancelled ? 0 : 1;
    }
    return finishRun();
}

bool frmProg::tryAgain(FileRetry& file, DownloadFile& target, std::optional<uint64_t>& size,
                       uint64_t& received, const std::string& sizeProblem, bool& cancelled)
{
    // Data that ended short or ran long is taken for a cut: the next try shows whether the file
    // itself changed. Data that ran long after a restart means the server ignored the restart.
    bool sizeWrong = !sizeProblem.empty();
    ftp::Failure failure = sizeWrong ? ftp::Failure{ftp::Error::Network, sizeProblem}
                                     : ftp::Failure{InternetLastErrorCode(), InternetLastError()};
    for (;;) {
        if (!retry.again(file.failures + 1, failure, std::chrono::steady_clock::now() - file.progressAt))
            return false;
        ++file.failures;
        if (hFile != 0)
            InternetCloseHandle(std::exchange(hFile, 0));
        if (!waitToTryAgain(file, failure)) {
            cancelled = true;
            return false;
        }
        if (sizeWrong && received > 0 && size && received > *size)
            file.restartIgnored = true;
        // A read that broke may have put bytes into the file that it could not count: the
        // file's own length says where the next try starts.
        if (const auto held = target.length())
            received = *held;

        // The size must be the first try's and the time the first break's: a file that changed
        // meanwhile is received again from its start, never spliced from two versions.
        const auto time = FtpGetFileTimeA(SessionState.hConnection, file.remotePath);
        if (!file.timeAsked) {
            file.time = time;
            file.timeAsked = true;
        }
        const bool resume = received > 0 && !sizeWrong && !file.restartIgnored && size &&
                            FtpCanRestart(SessionState.hConnection) && time == file.time;
        if (resume) {
            hFile = FtpOpenFileAtA(SessionState.hConnection, file.remotePath, received);
            if (hFile != 0 && FtpGetFileSize(hFile) == size) {
                m_log.plain(" > Resuming at byte " + std::to_string(received));
                return true;
            }
            if (hFile != 0)
                InternetCloseHandle(std::exchange(hFile, 0));
        }
        if (!target.restart()) {
            failure = {ftp::Error::Local, target.error()};
            return false;
        }
        received = 0;
        hFile = FtpOpenFileA(SessionState.hConnection, file.remotePath, GENERIC_READ,
                             FTP_TRANSFER_TYPE_BINARY, 0);
        if (hFile == 0) {
            failure = {InternetLastErrorCode(), InternetLastError()};
            sizeWrong = false;
            continue;
        }
        if (const auto now = FtpGetFileSize(hFile))
            size = now;
        m_log.plain(" > Starting again from the first byte");
        return true;
    }
}

std::optional<KeptDownload> frmProg::takeUpKeptDownload(const std::string& remotePath, DownloadFile& target,
                                                        uint64_t& received)
{
    if (!FtpCanRestart(SessionState.hConnection))
        return std::nullopt;
    auto kept = findKeptDownload(m_keptDownloads, keptRecord(remotePath, 0, {}));
    if (!kept || !target.adopt(kept->first))
        return std::nullopt;
    const KeptDownload& record = kept->second;
    const auto length = target.length();
    const auto time = FtpGetFileTimeA(SessionState.hConnection, remotePath);
    if (length && *length > 0 && *length < record.size && time.value_or("") == record.time) {
        hFile = FtpOpenFileAtA(SessionState.hConnection, remotePath, *length);
        if (hFile != 0 && FtpGetFileSize(hFile) == record.size) {
            received = *length;
            m_log.plain(" > Resuming at byte " + std::to_string(received) +
                        ", where an earlier download broke");
            return record;
        }
        if (hFile != 0)
            InternetCloseHandle(std::exchange(hFile, 0));
    }
    // The file changed since: what was kept is of no use.
    if (!target.restart()) {
        target.discard();
        return std::nullopt;
    }
    return record;
}

void frmProg::keepForLater(const FileRetry& tries, DownloadFile& target, const std::optional<uint64_t>& size,
                           uint64_t received)
{
    if (received == 0 || !size || !FtpCanRestart(SessionState.hConnection)) {
        target.discard();
        return;
    }
    std::optional<std::string> time = tries.time;
    if (!tries.timeAsked)
        time = FtpGetFileTimeA(SessionState.hConnection, tries.remotePath);
    if (!target.keep(keptRecord(tries.remotePath, *size, time.value_or("")))) {
        target.discard();
        return;
    }
    m_log.plain(" > The " + std::to_string(received) +
                " bytes received are kept: downloading the file again goes on from them");
}

KeptDownload frmProg::keptRecord(const std::string& remotePath, uint64_t size, const std::string& time)
{
    const auto port = static_cast<uint16_t>(SessionState.ServerPort);
    return {SessionState.ServerName + " " + std::to_string(port), SessionState.UserName, remotePath, size,
            time};
}
