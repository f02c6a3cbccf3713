// Download folder and Upload folder: the folder the user picked, handed to the folder
// transfer's window with where it goes; the panes are listed again after.

#include "core/dialogs.h"
#include "core/localfiles.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/transfer/frmfolder.h"
#include "gui/widgets/listrows.h"
#include "session/sessionstate.h"

#include <QListWidget>
#include <QStandardItem>

void frmmain::zRemDownFolder_Click()
{
    if (!sessionOpen())
        return;
    QStandardItem* node = selectedNode();
    const std::string key = node ? node->data(KeyRole).toByteArray().toStdString() : "/";
    if (key.size() < 2) {
        m_dialogs.message("Select a folder below the root to download.", AppTitle, Dialogs::Icon::None,
                          Dialogs::Buttons::Ok);
        return;
    }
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
    m_folderRunning = true;
    const bool ran = frmFolder::run(this, m_dialogs, *m_log, m_preferences, direction, source, targetParent);
    m_folderRunning = false;
    if (ran) {
        RefreshLocalList();
        if (SessionState.connected())
            List();
    }
    closeIfAskedDuringRun();
}
