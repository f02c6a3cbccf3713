// Download folder and Upload folder: a whole tree moved over connections of its own while the
// progress window watches, the questions about files already there, and the summary.

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/localfiles.h"
#include "core/preferences.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/transfer/folderconflicts.h"
#include "gui/transfer/frmfolder.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "session/foldertransfer.h"
#include "session/sessionstate.h"

#include <QListWidget>
#include <QStandardItem>

#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace {

/// Whether a local path is in use (as a file, folder or link).
bool localExists(const std::string& path)
{
    struct stat info
    {
    };
    // lstat looks at the link itself, so a link whose target is missing still counts as a name in
    // use; stat would report that name as free.
    return ::lstat(path.c_str(), &info) == 0;
}

/// Whether a remote path is in use, by the listing of its folder through the session (each
/// folder listed once).
class RemoteNames
{
  public:
    bool operator()(const std::string& path)
    {
        // "/pub/docs/a.txt" splits into the folder "/pub/docs/" and the name "a.txt". The folder
        // keeps its slash, so the search pattern can be appended directly.
        const std::size_t slash = path.rfind('/');
        const std::string folder = path.substr(0, slash + 1);
        // try_emplace adds an empty set for a folder not met before and says whether it did. Later
        // questions about the same folder are answered from memory, without another trip to the
        // server.
        auto [it, fresh] = m_folders.try_emplace(folder);
        if (fresh) {
            WIN32_FIND_DATAA data;
            HINTERNET hFind =
                FtpFindFirstFileA(SessionState.hConnection, folder + "*.*", &data, INTERNET_FLAG_RELOAD, 0);
            // Without a handle the set stays empty: the folder's names all count as free, and it
            // is not listed again.
            if (hFind) {
                // The first entry is already in data when the find call returns, so it is stored
                // before the next one is fetched.
                do
                    it->second.insert(data.cFileName);
                while (InternetFindNextFileA(hFind, &data));
                InternetCloseHandle(hFind);
            }
        }
        return it->second.count(path.substr(slash + 1)) > 0;
    }

  private:
    std::map<std::string, std::set<std::string>> m_folders;
};

std::string files(std::size_t n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

} // namespace

void frmmain::zRemDownFolder_Click()
{
    if (!sessionOpen())
        return;
    QStandardItem* node = selectedNode();
    const std::string key = node ? node->data(KeyRole).toByteArray().toStdString() : "/";
    // No selection becomes "/", so this one check turns away both a missing choice and the root.
    if (key.size() < 2) {
        m_dialogs.message("Select a folder below the root to download.", AppTitle, Dialogs::Icon::None,
                          Dialogs::Buttons::Ok);
        return;
    }
    // Folder keys in the tree end in a slash, which the source must not: "/pub/docs/" is passed on
    // as "/pub/docs". The target folder, in contrast, gets one.
    runFolderTransfer(FolderDirection::Download, key.substr(0, key.size() - 1),
                      withTrailingSlash(Dir1Path()));
}

void frmmain::zLokUpFolder_Click()
{
    if (!sessionOpen())
        return;
    QListWidgetItem* item = Dir1->currentItem();
    const std::string folder = item ? item->data(Qt::UserRole).toByteArray().toStdString() : "/";
    if (folder == "/") {
        m_dialogs.message("Select a folder below the root to upload.", AppTitle, Dialogs::Icon::None,
                          Dialogs::Buttons::Ok);
        return;
    }
    runFolderTransfer(FolderDirection::Upload, folder, SessionState.RemotePath);
}

void frmmain::runFolderTransfer(FolderDirection direction, const std::string& source,
                                const std::string& targetParent)
{
    using Stage = FolderTransfer::Stage;
    const bool download = direction == FolderDirection::Download;
    FolderLogin login;
    // The job logs in by itself with the open session's details. A failure returns before
    // m_folderRunning is set, so there is nothing to reset.
    if (!FtpGetFolderLogin(SessionState.hConnection, login)) {
        m_log->timed(" > The folder transfer could not start.");
        m_log->serverReason();
        return;
    }
    const Preferences preferences = Preferences::load();
    FolderTransfer::Settings settings;
    settings.connections = preferences.folderConnections;
    settings.retry = RetryPolicy::of(preferences);
    m_log->timed(std::string(download ? " > Downloading folder: \"" : " > Uploading folder: \"") +
                 displayText(source) + "\" into \"" + displayText(targetParent) + "\"");

    m_folderRunning = true;
    FolderTransfer job(login, direction, source, targetParent, settings);
    // Goes before the job it watches.
    auto window = std::make_unique<frmFolder>(this, job, direction, *m_log);
    job.walk();
    FolderTransfer::Counts counts = window->waitFor(Stage::Planned);
    bool declined = false;
    // Another stage here means the walk did not lead to a plan; questions and start are then
    // skipped and the outcome below tells why.
    if (counts.stage == Stage::Planned) {
        RemoteNames remote;
        // A download checks names on the local disk, an upload checks them on the server through
        // the session's own connection.
        const auto exists = [download, &remote](const std::string& path) {
            return download ? localExists(path) : remote(path);
        };
        if (askConflicts(job, m_dialogs, exists)) {
            job.start();
            counts = window->waitFor(Stage::Done);
        } else {
            declined = true;
            job.cancel();
        }
    }
    window->poll();
    // Replaces what waitFor returned, so the summary uses present figures on every path, also
    // after a declined question.
    counts = job.counts();

    const FolderTransfer::Outcome outcome =
        declined ? FolderTransfer::Outcome{true, false, {}, {}} : job.outcome();
    std::string box;
    Dialogs::Icon icon = Dialogs::Icon::Information;
    if (outcome.walkFailed) {
        m_log->timed(" > The folder could not be read: " + outcome.why);
        box = "The folder could not be read: " + outcome.why;
        icon = Dialogs::Icon::Error;
    } else {
        m_log->timed(" > Folder transfer: " + files(counts.filesMoved) + " (" +
                     std::to_string(counts.bytesMoved) + " bytes) moved, " +
                     std::to_string(counts.filesSkipped) + " skipped, " +
                     std::to_string(outcome.failures.size()) + " failed.");
        for (const auto& [name, why] : outcome.failures)
            m_log->plain("   " + displayText(name) + ": " + why);
        // Cancellation is looked at before the failures: a cancelled run still logs the files that
        // failed, but its box speaks only of the cancelling.
        if (outcome.cancelled) {
            m_log->timed(" > Folder transfer cancelled.");
            box = "Folder transfer cancelled.";
        } else if (outcome.failures.empty()) {
            box = "Data transfer completed.";
        } else {
            box = files(outcome.failures.size()) + " could not be transferred. The log names them.";
            icon = Dialogs::Icon::Warning;
        }
    }
    // Done before the box opens, because its text may send the user to the log for the names.
    m_log->flush();
    m_dialogs.message(box, AppTitle, icon, Dialogs::Buttons::Ok);
    // The window is taken down while the job it refers to still exists, and before the run is
    // marked as over.
    window.reset();
    m_folderRunning = false;
    // Both lists are read again whatever the direction or outcome, since a failed or cancelled run
    // may have moved some files. The remote one needs a session that is still connected.
    RefreshLocalList();
    if (SessionState.connected())
        List();
    // Stays last, when m_folderRunning is false again and the method has nothing left to do with
    // the lists.
    closeIfAskedDuringRun();
}
