// The remote pane's commands: create and remove folders, delete and rename files.

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/filerow.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"
#include "session/wininet.h"

#include <QStandardItemModel>
#include <QTreeView>

namespace {

/// A name that would end or split the FTP command it travels in.
bool invalidName(const std::string& name)
{
    return FtpUnsafeName(name);
}

/// The texts of the nodes from the root down to `node`, joined by "\".
std::string treePath(const QStandardItem* node)
{
    std::string path;
    for (; node; node = node->parent())
        path = rawName(node->index()) + (path.empty() ? "" : "\\" + path);
    return path;
}

} // namespace

void frmmain::zRemNF_Click()
{
    if (!sessionOpen("Not connected to any server"))
        return;
    auto name = m_dialogs.input("Type name for the new folder", "New Folder", "");
    if (!name || name->empty())
        return;
    if (invalidName(*name)) {
        m_dialogs.message("Invalid name!", AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    const std::string path = SessionState.RemotePath + *name;
    m_log->timed(" > Sending request to create folder: \"" + path + "\"");
    if (!FtpCreateDirectoryA(SessionState.hConnection, path)) {
        m_dialogs.message("An error osccured while creating folder!", AppTitle, Dialogs::Icon::Warning,
                          Dialogs::Buttons::Ok);
        m_log->timed(" > An error osccured while creating folder!");
        m_log->serverReason();
        return;
    }
    m_log->timed(" > Folder created.");
    zRemRef_Click();
}

void frmmain::zRemDF_Click()
{
    if (!sessionOpen("Not connected to any Server!"))
        return;
    QStandardItem* node = selectedNode();
    if (!node)
        return;
    const std::string name = rawName(node->index());
    if (name == "..") {
        m_dialogs.message("This is the root folder that can not be removed!", AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    if (m_dialogs.message("Are you sure to remove this folder: \"" + displayText(name) + "\"?\n", AppTitle,
                          Dialogs::Icon::Question, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return;
    // The folder removed is the one the question named, the selected node's, which need not be
    // the open one: the arrow keys select nodes without opening them.
    std::string path = node->data(KeyRole).toByteArray().toStdString();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string parent = path.substr(0, path.rfind('/') + 1);
    m_log->timed(" > Sending request to remove folder: \"" + treePath(node) + "\"");
    if (!FtpRemoveDirectoryA(SessionState.hConnection, path)) {
        m_dialogs.message("An error occured! Make sure that folder contains no files", AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        m_log->timed(" > An error occured while removing folder!");
        m_log->serverReason();
        return;
    }
    m_log->timed(" > Request accomplished successfuly.");
    if (QStandardItem* up = findNode(parent)) {
        TView1->setCurrentIndex(up->index());
        TView1->scrollTo(up->index());
    }
    zRemRef_Click();
}

void frmmain::zRemDS_Click()
{
    if (!sessionOpen())
        return;
    if (!ListView2->currentIndex().isValid()) {
        m_dialogs.message("No file is selected to be deleted!!", AppTitle, Dialogs::Icon::Information,
                          Dialogs::Buttons::Ok);
        return;
    }
    if (m_dialogs.message("Are you sure to delete all of these files?", AppTitle, Dialogs::Icon::Question,
                          Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return;
    m_log->timed(" > Sending request.");
    // The names are taken before the first request: a box may let the list be refilled.
    std::vector<std::string> names;
    for (const QModelIndex& row : selectedRowsInOrder(ListView2))
        names.push_back(rawName(row));
    for (const std::string& name : names) {
        const std::string path = SessionState.RemotePath + name;
        m_log->timed(" > Deleting: \"" + path + "\"");
        if (!FtpDeleteFileA(SessionState.hConnection, path)) {
            m_dialogs.message("An error occured while deleting file!", AppTitle, Dialogs::Icon::Warning,
                              Dialogs::Buttons::Ok);
            m_log->timed(" > An error occured while deleting file!");
            m_log->serverReason();
            return;
        }
        m_log->timed(" > OK");
    }
    zRemRef_Click();
}

void frmmain::zRemRS_Click()
{
    if (!sessionOpen())
        return;
    const QModelIndex row = chosenRow(ListView2);
    if (!row.isValid()) {
        m_dialogs.message("Nothing to rename!", AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    ListView2->rows().row(row.row()).editable = true;
    ListView2->edit(row);
}

bool frmmain::ListView2_AfterLabelEdit(const QModelIndex& row, const QString& newName)
{
    const std::string oldName = rawName(row);
    // A name shown escaped and left as it was is the same name, not its escaped spelling.
    const std::string typed = newName == displayName(oldName) ? oldName : newName.toStdString();
    const std::string oldExtension = extensionOf(oldName);
    const std::string newExtension = extensionOf(typed);
    if (invalidName(typed)) {
        m_dialogs.message("Invalid name!", AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return false;
    }
    if (oldExtension != newExtension &&
        m_dialogs.message("Are you sure to exchange the file extension from: \"" + displayText(oldExtension) +
                              "\" to: \"" + displayText(newExtension) + "\"",
                          AppTitle, Dialogs::Icon::Question, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return false;
    const std::string oldPath = SessionState.RemotePath + oldName;
    const std::string newPath = SessionState.RemotePath + typed;
    // Most servers let a rename replace a file of that name: refused, as in the local list.
    // The server is asked too, for a file that came since the listing; a change of letter
    // case only is left to it, since a server may not tell the two names apart.
    const bool caseOnly =
        QString::fromStdString(typed).compare(QString::fromStdString(oldName), Qt::CaseInsensitive) == 0;
    if (typed != oldName &&
        (listsName(ListView2, typed) || (!caseOnly && FtpGetFileSizeA(SessionState.hConnection, newPath)))) {
        m_dialogs.message("More than one file with the same name in one folder? no way!", AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return false;
    }
    m_log->timed(" > Sending request to rename file: \"" + oldPath + "\"");
    if (!FtpRenameFileA(SessionState.hConnection, oldPath, newPath)) {
        m_dialogs.message("Can't accomplishe request!", AppTitle, Dialogs::Icon::Warning,
                          Dialogs::Buttons::Ok);
        m_log->timed(" > request accomplished with no success at all!");
        m_log->serverReason();
        // The server kept the old name, so the row shows it again.
        return false;
    }
    m_log->timed(" > File renamed to: \"" + newPath + "\"");
    // The list is rebuilt once the edit has ended, not under the editor's feet.
    QMetaObject::invokeMethod(this, &frmmain::zRemRef_Click, Qt::QueuedConnection);
    return true;
}
