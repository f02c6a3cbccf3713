// The download engine: each file of the batch from the current remote folder into the open
// local folder, in 1024-byte blocks, through a temporary file that replaces the target in one
// step when the file ends.

#include "common/dialogs.h"
#include "common/displaytext.h"
#include "frmprog.h"
#include "localio.h"
#include "mainwindow/frmmain.h"
#include "session/sessionstate.h"

#include <QLabel>

bool frmProg::DownloadFiles()
{
    BeginProgress();
    const std::size_t count = batch.FileNames.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = batch.FileNames[i];
        setFileLabels("Downloading File: ", i, name);
        showProgress(true);
        // A name from the server that is no plain file name would write elsewhere.
        if (!isSafeLocalName(name)) {
            const std::string text = "Unsafe file name: \"" + displayText(name) + "\"";
            m_dialogs.message(text, AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
            m_main.logTimed(" > " + text);
            continue;
        }
        const std::string remotePath = SessionState.RemotePath + name;
        const std::string localPath = SessionState.LocalPath + name;
        m_main.logTimed(" > Accomplishing data transfer...");
        m_main.logPlain(" > Downloading from: " + remotePath + ", to: " + localPath);

        m_cancelRequested = false;
        hFile = FtpOpenFileA(SessionState.hConnection, remotePath, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 0);
        if (hFile == 0) {
            m_dialogs.message("Can't open file path!", "Probl\u00e9m s URL", Dialogs::Icon::Warning,
                              Dialogs::Buttons::Ok);
            m_main.logTimed(" > Can't open file path! Request canceled!");
            m_main.logServerReason();
            return false;
        }
        BeginFileProgress();
        DownloadFile target;
        if (!target.create(SessionState.LocalPath)) {
            localFailure(target.error());
            continue;
        }

        // The file's size as the server gives it now, else as listed: a server that ends the
        // data early, or sends more, has not sent the file.
        std::optional<uint64_t> size = FtpGetFileSize(hFile);
        if (!size && i < batch.ListedBytes.size())
            size = batch.ListedBytes[i];
        uint64_t received = 0;
        std::string sizeProblem;

        char ReadBuffer[1024];
        bool cancelled = false, broken = false, localError = false;
        uint32_t r = 0;
        do {
            r = 0;
            // Cancel closes the file between two blocks, or ends a read that waits.
            const bool read = hFile != 0 && InternetReadFile(hFile, ReadBuffer, sizeof ReadBuffer, &r);
            takeCancel();
            if (hFile == 0) {
                cancelled = true;
            } else if (!read) {
                broken = true;
                break;
            }
            received += r;
            if (size && received > *size) {
                sizeProblem = "The server sent more than the " + std::to_string(*size) + " bytes of the file";
                broken = true;
                break;
            }
            if (r > 0 && !target.write(ReadBuffer, r)) {
                localError = true;
                break;
            }
            UpdateProgress(r);
            showProgress(false);
        } while (r == sizeof ReadBuffer && !cancelled);
        if (!broken && !cancelled && !localError && size && received < *size) {
            sizeProblem = "The data ended after " + std::to_string(received) + " of the " +
                          std::to_string(*size) + " bytes of the file";
            broken = true;
        }

        if (localError) {
            EndFileProgress();
            localFailure(target.error());
            continue;
        }
        if (broken) {
            // Not the end of the file: the local file stays as it was.
            target.discard();
            m_dialogs.message("Error while receiving data!", AppTitle, Dialogs::Icon::Warning,
                              Dialogs::Buttons::Ok);
            m_main.logTimed(" > Error while receiving data! File not saved!");
            if (sizeProblem.empty())
                m_main.logServerReason();
            else
                m_main.logPlain(sizeProblem);
            EndFileProgress();
            InternetCloseHandle(hFile);
            hFile = 0;
            m_main.logTimed(" > Incomplete!");
            continue;
        }
        // A whole file, or what came before Cancel, replaces the local file in one step.
        if (!target.commit(localPath)) {
            EndFileProgress();
            localFailure(target.error());
            continue;
        }
        EndFileProgress();
        if (hFile != 0) {
            InternetCloseHandle(hFile);
            hFile = 0;
        }
        m_main.logTimed(cancelled ? " > Incomplete!" : " > OK");
    }
    return finishRun();
}
