// The left pane of the main window: drives, folders and the files of the open folder, and the
// local file commands.

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/filerow.h"
#include "core/localfiles.h"
#include "core/localio.h"
#include "core/logline.h"
#include "core/paths.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/columnsort.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QListWidget>
#include <QStorageInfo>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// stat follows links, so a link to a folder counts as a folder. A path that is missing or cannot
// be examined gives false, just as a plain file does.
bool isFolder(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// Mount points of real volumes, "/" first.
std::vector<std::string> mountRoots()
{
    // "/" is put in by hand and skipped in the loop, so the list is never empty and its first
    // entry is the root, which fillDrives falls back on.
    std::vector<std::string> roots{"/"};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const std::string root = QFile::encodeName(volume.rootPath()).toStdString();
        // The device must be a path, such as /dev/sda1. That leaves out tmpfs, whose device is
        // just a word, and an NFS share, whose device reads host:/export.
        if (volume.isValid() && volume.isReady() && root != "/" && !volume.device().isEmpty() &&
            volume.device().startsWith('/'))
            roots.push_back(root);
    }
    return roots;
}

} // namespace

std::string frmmain::programFolder() const
{
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
}

std::string frmmain::localStartFolder() const
{
    const std::string program = programFolder();
    const char* home = std::getenv("HOME");
    // getenv gives null when HOME is unset; startFolder then gets an empty string in its place.
    return startFolder(program, ::access(program.c_str(), W_OK) == 0, home ? home : "");
}

// Signals stay blocked while the box is rebuilt, because clearing and filling it changes the
// current index. A Drive1_Change set off from here could come back through setDir1Path and
// RefreshLocalList into this method.
void frmmain::fillDrives()
{
    const QString current = Drive1->currentText();
    Drive1->blockSignals(true);
    Drive1->clear();
    for (const std::string& root : mountRoots())
        Drive1->addItem(filePicture(IconServer), displayName(root), bytes(root));
    // The earlier choice is looked up by its shown text. On the first fill, or when that volume is
    // gone, findText gives -1 and row 0, "/", is taken; the open folder itself is not changed
    // here.
    int index = Drive1->findText(current);
    Drive1->setCurrentIndex(index >= 0 ? index : 0);
    Drive1->blockSignals(false);
}

void frmmain::fillDir1()
{
    // The classic folder list: the open folder's ancestors from "/" down, then its subfolders.
    Dir1->clear();
    std::vector<std::string> ancestors;
    // Walks upwards and inserts at the front: "/srv/data" gives "/srv/data", "/srv", "/", stored
    // as "/", "/srv", "/srv/data". Only "/" ends the loop, so m_dir1Path has to be an absolute
    // path.
    for (std::string p = m_dir1Path;; p = parentFolder(p)) {
        ancestors.insert(ancestors.begin(), p);
        if (p == "/")
            break;
    }
    int depth = 0;
    // Each level is indented by two more spaces. For "/srv/data" the rows get 0, 2 and 4, and
    // depth ends at 3, which puts the subfolders below at 6.
    for (const std::string& path : ancestors) {
        auto* item = new QListWidgetItem(
            QString(depth * 2, ' ') + displayName(path == "/" ? "/" : lastPart(path)), Dir1);
        item->setIcon(filePicture(IconFolderOpen));
        // The row text is indented and made for display, so the real path travels in the item's
        // data as raw bytes; zLokUpFolder_Click reads it from there.
        item->setData(Qt::UserRole, bytes(path));
        ++depth;
    }
    // Has to run before the subfolders are added: at this moment the last row is the open folder.
    Dir1->setCurrentRow(Dir1->count() - 1);
    const std::string base = m_dir1Path == "/" ? "/" : m_dir1Path + "/";
    for (const std::string& name : listSubfolders(m_dir1Path)) {
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + displayName(name), Dir1);
        item->setIcon(filePicture(IconFolder));
        item->setData(Qt::UserRole, bytes(base + name));
    }
}

bool frmmain::setDir1Path(const std::string& path)
{
    // m_dir1Path is kept without a closing slash, except for "/" itself: "/srv" becomes "/srv/"
    // and then "/srv" again. The comparison below and the path building in fillDir1 count on this
    // form.
    std::string folder = withTrailingSlash(path);
    if (folder.size() > 1)
        folder.pop_back();
    // Listing a folder needs read permission, and reaching what is in it needs search permission.
    // If either is lacking, the method returns before any member or list has been touched.
    if (!isFolder(folder) || ::access(folder.c_str(), R_OK | X_OK) != 0)
        return false;
    const bool changed = folder != m_dir1Path;
    // Set before either branch runs, since both fill the lists from this member.
    m_dir1Path = folder;
    // A new folder is listed by Dir1_Change, which fills the folder list too.
    if (changed)
        Dir1_Change();
    else
        fillDir1();
    return true;
}

void frmmain::Dir1_Change()
{
    RefreshLocalList();
}

void frmmain::Drive1_Change(int index)
{
    // A volume that cannot be opened leaves the pane where it was.
    setDir1Path(Drive1->itemData(index).toByteArray().toStdString());
}

void frmmain::RefreshLocalList()
{
    fillDrives();
    fillDir1();
    ListView1->rows().clear();
    // Unlike m_dir1Path, LocalPath ends in a slash, because the delete, rename and open commands
    // append a bare file name to it.
    SessionState.LocalPath = withTrailingSlash(m_dir1Path);
    // Comes before the folder is read, so that whatever it removes does not turn up as a row.
    removeStaleDownloads(SessionState.LocalPath, static_cast<int64_t>(std::time(nullptr)));
    std::vector<FileListRow> rows;
    for (LocalFile& file : listLocalFiles(m_dir1Path)) {
        FileListRow row;
        // The icon is chosen while file.name still holds the name; the next line moves the string
        // out.
        row.icon = IconForExtension(file.name);
        row.raw = std::move(file.name);
        row.size = file.size;
        row.modified = file.modified;
        row.editable = true;
        rows.push_back(std::move(row));
    }
    ListView1->rows().append(std::move(rows));
    m_localSort->apply();
    // Clears the current index along with the selection, so collectBatch refuses an upload until a
    // row is chosen again.
    ListView1->selectionModel()->clear();
}

void frmmain::zLokRef_Click()
{
    RefreshLocalList();
}

void frmmain::zLokNF_Click()
{
    // A cancelled box gives no value and a confirmed empty one gives an empty string; both end the
    // command without a word.
    auto name = m_dialogs.input("Type a name of the new folder here", "New Folder creation", "");
    if (!name || name->empty())
        return;
    LocalResult made = makeFolder(SessionState.LocalPath + *name);
    // Only the folder list is filled again, as a new folder adds no row to the file list.
    fillDir1();
    // A folder that exists or may not be created is reported; a name no folder can bear is not.
    if (!made && (made.error == EEXIST || made.error == EACCES || made.error == EPERM || made.error == EROFS))
        m_dialogs.message("an error apeared while creating new folder\nMake sure folder doesn't exist!",
                          AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
}

void frmmain::zLokDF_Click()
{
    // The command removes the folder that is open, not a selected row. The refusals come before
    // the question, so nobody is asked to confirm a removal that would then be turned down.
    const std::string path = m_dir1Path;
    const auto roots = mountRoots();
    if (std::find(roots.begin(), roots.end(), path) != roots.end()) {
        m_dialogs.message("This is the root folder that can't be removed!", AppTitle, Dialogs::Icon::Warning,
                          Dialogs::Buttons::Ok);
        return;
    }
    if (path == programFolder() || path == programFolder() + "/Logon") {
        m_dialogs.message("This is the program folder that can't be removed!", AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    const std::string name = lastPart(path);
    const std::string parent = parentFolder(path);
    if (m_dialogs.message(
            "Are you sure to remove this folder: \"" + name +
                "\"? Make sure it contains no files!\nIf you are, don't look for it in recycle!",
            AppTitle, Dialogs::Icon::Question, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return;
    LocalResult removed = removeFolder(path);
    if (!removed) {
        m_dialogs.message("The folder could not be removed: " + removed.reason, AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    // The open folder no longer exists, so the pane moves to its parent first; a refresh before
    // that would list a path that is gone.
    setDir1Path(parent);
    RefreshLocalList();
}

void frmmain::zLokDS_Click()
{
    const QModelIndexList selected = selectedRowsInOrder(ListView1);
    if (selected.isEmpty()) {
        m_dialogs.message("Nothing to Delete", AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    if (m_dialogs.message("Are you sure to delete these files?\nif you are, don't look for them in recycle!",
                          AppTitle, Dialogs::Icon::Question, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return;
    std::string failures;
    // The names are taken before the first deletion: a box may let the list be refilled.
    std::vector<std::string> names;
    for (const QModelIndex& row : selected)
        names.push_back(rawName(row));
    for (const std::string& name : names) {
        // One failure does not stop the others; they are all reported at the end.
        if (LocalResult deleted = deleteFile(SessionState.LocalPath + name); !deleted)
            failures += "\n" + displayText(name) + ": " + deleted.reason;
    }
    // The list is refreshed even when some deletions failed, and before the box opens, so the rows
    // behind it already show which files are left.
    RefreshLocalList();
    if (!failures.empty())
        m_dialogs.message("These files could not be deleted:" + failures, AppTitle, Dialogs::Icon::Warning,
                          Dialogs::Buttons::Ok);
}

void frmmain::zLokRS_Click()
{
    const QModelIndex row = chosenRow(ListView1);
    if (!row.isValid()) {
        m_dialogs.message("nothing to rename!", AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    // This only opens the editor in the row; the renaming on disk is done by
    // ListView1_AfterLabelEdit.
    ListView1->edit(row);
}

// Returns true only when the file on disk bears the new name. A declined question and a failed
// rename both give false.
bool frmmain::ListView1_AfterLabelEdit(const QModelIndex& row, const QString& newName)
{
    const std::string oldName = rawName(row);
    // A name shown escaped and left as it was is the same name, not its escaped spelling.
    const std::string typed =
        newName == displayName(oldName) ? oldName : QFile::encodeName(newName).toStdString();
    // Changing "notes.txt" to "notes.md" asks first, changing it to "list.txt" does not. The
    // question comes before the disk is touched, so a No needs no undoing.
    const std::string oldExtension = extensionOf(oldName);
    const std::string newExtension = extensionOf(typed);
    if (oldExtension != newExtension &&
        m_dialogs.message("Are you sure to exchange the file extension from: \"" + displayText(oldExtension) +
                              "\" to: \"" + displayText(newExtension) + "\"",
                          AppTitle, Dialogs::Icon::Question, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return false;
    LocalResult renamed = renameNoReplace(SessionState.LocalPath + oldName, SessionState.LocalPath + typed);
    if (renamed) {
        // The rows are rebuilt once the edit has ended, not under the editor's feet.
        QMetaObject::invokeMethod(this, &frmmain::zLokRef_Click, Qt::QueuedConnection);
        return true;
    }
    // Both codes are taken to mean that the name is in use: a rename onto a folder with content
    // may report either one.
    if (renamed.error == EEXIST || renamed.error == ENOTEMPTY)
        m_dialogs.message("More than one file with the same name in one folder? no way!", AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
    else
        m_dialogs.message("The file could not be renamed: " + renamed.reason, AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
    return false;
}

void frmmain::OpenLocalFile()
{
    const QModelIndex row = chosenRow(ListView1);
    if (!row.isValid()) {
        m_dialogs.message("Nothing to open!", AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    const std::string path = SessionState.LocalPath + rawName(row);
    // fromLocalFile escapes characters such as "#" and "?", which are legal in file names but
    // would otherwise start a fragment or a query in the URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(bytes(path))));
}

void frmmain::ListView1_ColumnClick(int column)
{
    m_localSort->columnClick(column);
}
