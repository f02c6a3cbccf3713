// The upload engine: each file of the batch from the open local folder into the current remote
// folder, block by block.

#include "core/dialogs.h"
#include "core/localio.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

const char* const sendFailedLine =
    " > Nastala chyba p\u00f8i p\u00f8evodu dat! Po\u017eadavek stornov\u00e1n!";

} // namespace

bool frmProg::UploadFiles()
{
    BeginProgress();
    const std::size_t count = batch.FileNames.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = batch.FileNames[i];
        setFileLabels("Uploading file: ", i);
        showProgress(false);
        const std::string localPath = SessionState.LocalPath + name;
        const std::string remotePath = SessionState.RemotePath + name;
        m_log.timed(" > Begining data transfer...");
        m_log.plain(" > Uploading from: " + localPath + ", to: " + remotePath);

        // The local file is opened, and its first block read, before the server is asked to
        // create the remote one: a file that cannot be read must not empty the remote file.
        UploadSource source;
        if (!source.open(localPath)) {
            localFailure(localPath, source.error());
            continue;
        }
        FileRetry tries;
        tries.remotePath = remotePath;
        // A Cancel pressed while the remote file is opened is taken once it is open.
        m_cancelVerdict.reset();
        hFile =
            FtpOpenFileA(SessionState.hConnection, remotePath, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0);
        if (hFile == 0) {
            announceEnd(true);
            say("Cant create requested file on server", AppTitle, Dialogs::Icon::Warning);
            m_log.timed(" > Cant create requested file on server! request canceled!");
            m_log.serverReason();
            return false;
        }
        BeginFileProgress();
        takeCancel();
        const uint64_t length = source.length();
        uint64_t offset = 0;
        bool complete = true;
        int localError = 0;
        bool shrank = false;
        // Sent, then closed, until the server has answered for the whole file.
        bool closed = false, confirmed = false, cancelledAtClose = false;
        std::string answer;
        for (;;) {
            do {
                // The length taken at the open is what is sent, even if the file grows meanwhile.
                // A plain connection sends it from the file without passing it through the program.
                const auto want = static_cast<uint32_t>(std::min<uint64_t>(length - offset, BlockSize));
                uint32_t moved = 0;
                // Cancel aborts the file between two blocks, or ends a write that waits.
                const bool sent = hFile != 0 && InternetWriteFileFrom(hFile, source.descriptor(), &offset,
                                                                      want, &moved, &localError);
                takeCancel();
                if (localError != 0)
                    break;
                if (!sent || hFile == 0) {
                    const bool cancelled = hFile == 0;
                    bool cancelledWaiting = false;
                    if (!cancelled &&
                        sendRestAgain(tries, source.descriptor(), length, offset, cancelledWaiting))
                        continue;
                    if (cancelledWaiting) {
                        // Cancel during the wait before another try: the box said so already.
                        complete = false;
                        break;
                    }
                    say("OK", AppTitle, Dialogs::Icon::Warning);
                    m_log.timed(sendFailedLine);
                    if (!cancelled)
                        m_log.serverReason();
                    complete = false;
                    break;
                }
                if (moved == 0 && offset < length) {
                    // The file shrank since it was opened: what is sent is short.
                    shrank = true;
                    complete = false;
                    break;
                }
                if (moved > 0)
                    tries.progressAt = std::chrono::steady_clock::now();
                UpdateProgress(static_cast<int64_t>(moved));
                showProgress(false);
            } while (offset < length);
            if (localError != 0 || shrank || hFile == 0)
                break;
            // The server's verdict on the whole file comes with the close, which also sends
            // what is still buffered: Cancel may end that wait too, and the upload is then
            // aborted. hFile stays set while the close waits, so that Cancel can still reach it.
            closed = true;
            confirmed = InternetCloseHandle(hFile);
            answer = InternetLastError();
            hFile = 0;
            cancelledAtClose = std::exchange(m_cancelRequested, false);
            if (confirmed || cancelledAtClose || !complete)
                break;
            // Broken before the server had it all (the kernel had taken the last bytes): sent
            // again from what the server holds, as after a broken write.
            bool cancelledWaiting = false;
            if (!sendRestAgain(tries, source.descriptor(), length, offset, cancelledWaiting)) {
                // Cancel during the wait before another try: the box said so already.
                complete = complete && !cancelledWaiting;
                break;
            }
            closed = false;
            if (hFile == 0)
                break; // the server holds the whole file
        }
        EndFileProgress();

        if (localError != 0 || shrank) {
            const std::string reason =
                shrank ? std::string("The file got shorter while it was sent") : std::strerror(localError);
            // Aborted before the box opens, so that the server does not wait on it.
            std::string answer;
            if (hFile != 0) {
                InternetAbandonFile(std::exchange(hFile, 0), "Local file error: " + reason);
                answer = InternetLastError();
            }
            source.close();
            localFailure(localPath, reason);
            if (!answer.empty())
                m_log.plain(answer);
            m_log.timed(" > Incomplete!");
            continue;
        }
        if (m_cancelVerdict) {
            // Cancel aborted the file between two blocks (or after the last one): the server's
            // answer says what it holds.
            complete = complete && m_cancelVerdict->whole;
            m_log.plain(m_cancelVerdict->answer);
        } else if (closed) {
            if (confirmed && cancelledAtClose) {
                m_log.plain("Cancel came after the server had stored the whole file");
            } else if (!confirmed && complete) {
                if (cancelledAtClose)
                    say("Opertion Canceled.", AppTitle, Dialogs::Icon::Information);
                say("OK", AppTitle, Dialogs::Icon::Warning);
                m_log.timed(sendFailedLine);
                m_log.plain(answer);
                complete = false;
            }
        }
        // Open until the remote file is closed: a server that refuses the upload only then is
        // sent it again from the file.
        source.close();
        m_log.timed(complete ? " > OK" : " > Incomplete!");
        m_done += complete ? 1 : 0;
    }
    return finishRun();
}

bool frmProg::sendRestAgain(FileRetry& file, int source, uint64_t length, uint64_t& offset, bool& cancelled)
{
    ftp::Failure failure{InternetLastErrorCode(), InternetLastError()};
    for (;;) {
        if (!retry.again(file.failures + 1, failure, std::chrono::steady_clock::now() - file.progressAt))
            return false;
        ++file.failures;
        if (hFile != 0)
            InternetAbandonFile(std::exchange(hFile, 0), "The connection broke");
        if (!waitToTryAgain(file, failure)) {
            cancelled = true;
            return false;
        }
        // What the server holds is the start of the file: it is sent only what it lacks, where
        // it can add to a file. A server that computes digests has its part compared with the
        // file; without one, its size is taken at its word, as other clients do.
        auto held = FtpCanRestart(SessionState.hConnection)
                        ? FtpGetFileSizeA(SessionState.hConnection, file.remotePath)
                        : std::nullopt;
        if (held && *held > 0 && *held <= length) {
            std::string how;
            const std::optional<bool> same =
                FtpSameContentA(SessionState.hConnection, file.remotePath, source, *held, how);
            if (same == false) {
                m_log.plain(" > The server's part of the file differs from it (" + how + ")");
                held.reset();
            } else if (same) {
                m_log.plain(" > The server's part of the file matches it (" + how + ")");
            }
        }
        if (held && *held == length) {
            offset = length;
            m_log.plain(" > The server holds the whole file");
            return true;
        }
        if (held && *held > 0 && *held < length) {
            hFile = FtpOpenFileForAppendA(SessionState.hConnection, file.remotePath);
            if (hFile != 0) {
                offset = *held;
                m_log.plain(" > Resuming at byte " + std::to_string(offset));
                return true;
            }
            // A server that will not add to a file may still take it whole.
        }
        hFile = FtpOpenFileA(SessionState.hConnection, file.remotePath, GENERIC_WRITE,
                             FTP_TRANSFER_TYPE_BINARY, 0);
        if (hFile != 0) {
            offset = 0;
            m_log.plain(" > Starting again from the first byte");
            return true;
        }
        failure = {InternetLastErrorCode(), InternetLastError()};
    }
}
