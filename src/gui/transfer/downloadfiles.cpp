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
#include <cstring>

bool frmProg::DownloadFiles()
{
    BeginProgress();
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

        m_cancelRequested = false;
        hFile = FtpOpenFileA(SessionState.hConnection, remotePath, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (hFile == 0) {
            say("Can't open file path!", "Probl\u00e9m s URL", Dialogs::Icon::Warning);
            m_log.timed(" > Can't open file path! Request canceled!");
            m_log.serverReason();
            return false;
        }
        BeginFileProgress();
        DownloadFile target;
        if (!target.create(SessionState.LocalPath)) {
            localFailure(localPath, target.error());
            continue;
        }

        // The file's size as the server gives it now, else as listed: a server that ends the
        // data early, or sends more, has not sent the file.
        std::optional<uint64_t> size = FtpGetFileSize(hFile);
        if (!size && i < batch.ListedBytes.size())
            size = batch.ListedBytes[i];
        uint64_t received = 0;
        std::string sizeProblem;

        // The blocks of a plain connection go from the network into the temporary file
        // without passing through the program; the statistics advance by what each one moved.
        const int fd = target.descriptor();
        bool cancelled = false, broken = false;
        int localError = fd < 0 ? EBADF : 0;
        uint32_t r = 0;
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
            if (size && received > *size) {
                sizeProblem = "The server sent more than the " + std::to_string(*size) + " bytes of the file";
                broken = true;
                break;
            }
            UpdateProgress(r);
            showProgress(false);
            if (r == 0 || cancelled)
                break;
        }
        if (!broken && !cancelled && localError == 0 && size && received < *size) {
            sizeProblem = "The data ended after " + std::to_string(received) + " of the " +
                          std::to_string(*size) + " bytes of the file";
            broken = true;
        }

        if (localError != 0) {
            EndFileProgress();
            localFailure(localPath, fd < 0 ? target.error() : std::strerror(localError));
            continue;
        }
        if (broken) {
            // Not the end of the file: the local file stays as it was.
            target.discard();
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
    }
    return finishRun();
}
