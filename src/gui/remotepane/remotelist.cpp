// The remote pane of the main window: listing the current folder into the file list and the
// folder tree, and walking the tree.

#include "core/dialogs.h"
#include "core/filerow.h"
#include "core/logline.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/columnsort.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <QApplication>
#include <QSet>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

uint64_t sizeOf(const WIN32_FIND_DATAA& data)
{
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

QStandardItem* findIn(QStandardItem* node, const QByteArray& key)
{
    if (node->data(KeyRole).toByteArray() == key)
        return node;
    for (int i = 0; i < node->rowCount(); ++i)
        if (auto* found = findIn(node->child(i), key))
            return found;
    return nullptr;
}

QStandardItem* makeNode(const std::string& key, const std::string& name, int picture)
{
    auto* node = new QStandardItem(filePicture(picture), displayName(name));
    node->setEditable(false);
    node->setData(bytes(key), KeyRole);
    node->setData(bytes(name), RawNameRole);
    node->setData(picture, IconRole);
    return node;
}

} // namespace

QStandardItem* frmmain::findNode(const std::string& key) const
{
    const QByteArray wanted = bytes(key);
    for (int i = 0; i < m_folders->rowCount(); ++i)
        if (auto* found = findIn(m_folders->item(i), wanted))
            return found;
    return nullptr;
}

QStandardItem* frmmain::addNode(QStandardItem* parent, const std::string& key, const std::string& name)
{
    QStandardItem* node = makeNode(key, name, parent ? IconFolder : IconServer);
    (parent ? parent : m_folders->invisibleRootItem())->appendRow(node);
    return node;
}

QStandardItem* frmmain::selectedNode() const
{
    const QModelIndex current = TView1->currentIndex();
    if (!current.isValid() || !TView1->selectionModel()->isSelected(current))
        return nullptr;
    return m_folders->itemFromIndex(current);
}

void frmmain::List()
{
    if (!sessionOpen("You are not connected to any server"))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_log->timed(" > Transfering data...");
    m_log->timed(" > Opening folder: \"" + SessionState.SearchPattern + "\"");

    QStandardItem* parent = findNode(SessionState.RemotePath);
    // A folder already under the node keeps its node (and what is open below it).
    QSet<QByteArray> known;
    for (int i = 0; parent && i < parent->rowCount(); ++i)
        known.insert(parent->child(i)->data(KeyRole).toByteArray());
    QList<QStandardItem*> folders;
    bool sawFolder = false;
    std::vector<FileListRow> rows;
    WIN32_FIND_DATAA data;
    HINTERNET hFind = FtpFindFirstFileA(SessionState.hConnection, SessionState.SearchPattern, &data,
                                        INTERNET_FLAG_RELOAD, 0);
    // A session that is gone shows what was there, not an empty folder as if listed.
    if (!hFind && InternetLastErrorCode() != ftp::Error::NoMoreFiles &&
        !FtpConnectionAlive(SessionState.hConnection)) {
        QApplication::restoreOverrideCursor();
        sessionGone();
        return;
    }
    ListView2->rows().clear();
    if (!hFind && InternetLastErrorCode() != ftp::Error::NoMoreFiles)
        m_log->serverReason(); // a refused or failed listing, told apart from an empty folder
    if (hFind) {
        do {
            const std::string& name = data.cFileName;
            if (name.empty())
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                sawFolder = true;
                const std::string key = SessionState.RemotePath + name + "/";
                if (parent && !known.contains(bytes(key))) {
                    known.insert(bytes(key));
                    folders.append(makeNode(key, name, IconFolder));
                }
                continue;
            }
            FileListRow row;
            row.raw = name;
            row.icon = IconForExtension(name);
            if (data.sizeKnown)
                row.size = sizeOf(data);
            if (data.timeKnown)
                row.modified = unixSecondsOf(data.ftLastWriteTime);
            rows.push_back(std::move(row));
        } while (InternetFindNextFileA(hFind, &data));
    }
    InternetCloseHandle(hFind);
    // Added in one go each: a folder of many thousands of entries fills without a stall.
    if (parent && !folders.isEmpty())
        parent->appendRows(folders);
    if (sawFolder && m_folders->rowCount() > 0)
        TView1->expand(m_folders->index(0, 0));
    ListView2->rows().append(std::move(rows));
    remoteSort().apply();
    m_log->timed(" > Data transfer completed succesfully.");
    ListView2->selectionModel()->clear();
    QApplication::restoreOverrideCursor();
}

void frmmain::TView1_NodeClick(QStandardItem* node)
{
    node = node ? node : m_folders->itemFromIndex(TView1->currentIndex());
    if (!node)
        return;
    TView1->expand(node->index());
    SessionState.RemotePath = node->text() == ".." ? "/" : node->data(KeyRole).toByteArray().toStdString();
    SessionState.SearchPattern = SessionState.RemotePath + FileMask;
    node->removeRows(0, node->rowCount());
    // Otherwise the outcome is not used: every remote path is absolute. A session found gone
    // here (and not made again) is not listed as well, which would say so twice.
    if (!FtpSetCurrentDirectoryA(SessionState.hConnection, SessionState.RemotePath) &&
        SessionState.connected() && !FtpConnectionAlive(SessionState.hConnection)) {
        sessionGone();
        return;
    }
    List();
}

void frmmain::sessionGone()
{
    m_log->timed(" > The connection to the server is gone.");
    m_log->serverReason();
    m_dialogs.message("The connection to the server is gone. Please connect again.", AppTitle,
                      Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
}

void frmmain::zRemRef_Click()
{
    if (!sessionOpen())
        return;
    if (QStandardItem* node = selectedNode())
        TView1_NodeClick(node);
}

void frmmain::ListView2_ColumnClick(int column)
{
    m_remoteSort->columnClick(column);
}
