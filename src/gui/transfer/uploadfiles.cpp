// The upload engine: each file of the batch from the open local folder into the current remote
// folder. The file mover sends each file and tries it again; this engine says how it went.

#include "core/dialogs.h"
#include "core/localio.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <QLabel>

#include <utility>

namespace {

const char* const sendFailedLine =
    " > Nastala chyba p\u00f8i p\u00f8evodu dat! Po\u017eadavek stornov\u00e1n!";

} // namespace

bool frmProg::UploadFiles()
{
    BeginProgress();
    beginRun();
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
        // A Cancel pressed while the remote file is opened is taken once it is open.
        std::unique_ptr<RemoteFile> file = m_files->openWrite(remotePath, false);
        if (!file) {
            announceEnd(true);
            say("Cant create requested file on server", AppTitle, Dialogs::Icon::Warning);
            m_log.timed(" > Cant create requested file on server! request canceled!");
            m_log.serverReason();
            return false;
        }
        setOpenFile(file.get());
        BeginFileProgress();
        // The length taken at the open is what is sent, even if the file grows meanwhile.
        m_held = 0;
        m_cancelledWaiting = false;
        const FileMover::Result result = mover().upload(source, remotePath, 0, std::move(file));
        setOpenFile(nullptr);
        EndFileProgress();

        // How the file's last transfer ended, where it did not end in order: what the server
        // then said it holds.
        const std::optional<WinInetFile::Ending> ending = m_files->ending();
        if (result.moved) {
            if (std::exchange(m_cancelRequested, false))
                m_log.plain("Cancel came after the server had stored the whole file");
        } else if (result.failure.code == ftp::Error::Local) {
            // The upload was aborted before the box opens, so that the server does not wait on it.
            source.close();
            localFailure(localPath, result.failure.text());
            if (ending && !ending->answer.empty())
                m_log.plain(ending->answer);
        } else if (result.failure.code == ftp::Error::Cancelled && m_cancelledWaiting) {
            // Cancel during the wait before another try: the box said so already.
        } else if (result.failure.code == ftp::Error::Cancelled) {
            // Cancel aborted the file: the server's answer says what it holds. Nothing was
            // cancelled where it had the whole file: no box says otherwise.
            if (ending && ending->whole)
                m_cancelRequested = false;
            else
                takeCancel();
            say("OK", AppTitle, Dialogs::Icon::Warning);
            m_log.timed(sendFailedLine);
            if (ending)
                m_log.plain(ending->answer);
        } else {
            say("OK", AppTitle, Dialogs::Icon::Warning);
            m_log.timed(sendFailedLine);
            // The server's verdict on the whole file, where it refused it at the end.
            if (ending && ending->atClose)
                m_log.plain(ending->answer);
            else
                m_log.reason(result.failure.text());
        }
        source.close();
        m_log.timed(result.moved ? " > OK" : " > Incomplete!");
        m_done += result.moved ? 1 : 0;
    }
    return finishRun();
}
