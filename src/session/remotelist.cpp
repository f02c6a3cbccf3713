// The remote pane of the main window: listing the current folder into the file list and the
// folder tree, and walking the tree.

#include "common/dialogs.h"
#include "common/filerow.h"
#include "common/icons.h"
#include "common/listrows.h"
#include "common/logline.h"
#include "localpane/columnsort.h"
#include "mainwindow/frmmain.h"
#include "sessionstate.h"

#include <QApplication>
#include <QTreeWidget>

namespace {

uint64_t sizeOf(const WIN32_FIND_DATAA& data)
{
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int64_t unixTimeOf(const FILETIME& t)
{
    uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10'000'000) - 11644473600;
}

QTreeWidgetItem* findIn(QTreeWidgetItem* item, const QByteArray& key)
{
    if (item->data(0, frmmain::KeyRole).toByteArray() == key)
        return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (auto* found = findIn(item->child(i), key))
            return found;
    return nullptr;
}

void setPicture(QTreeWidgetItem* item, int index)
{
    item->setIcon(0, filePicture(index));
    item->setData(0, frmmain::IconRole, index);
}

} // namespace

QTreeWidgetItem* frmmain::findNode(const std::string& key) const
{
    const QByteArray wanted = bytes(key);
    for (int i = 0; i < TView1->topLevelItemCount(); ++i)
        if (auto* found = findIn(TView1->topLevelItem(i), wanted))
            return found;
    return nullptr;
}

QTreeWidgetItem* frmmain::addNode(QTreeWidgetItem* parent, const std::string& key, const std::string& name)
{
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TView1);
    node->setText(0, displayName(name));
    node->setData(0, KeyRole, bytes(key));
    node->setData(0, RawNameRole, bytes(name));
    setPicture(node, parent ? IconFolder : IconServer);
    return node;
}

void frmmain::List()
{
    if (!SessionState.connected()) {
        m_dialogs.message("You are not connected to any server", AppTitle, Dialogs::Icon::Error,
                          Dialogs::Buttons::Ok);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ListView2->clear();
    logTimed(" > Transfering data...");
    logTimed(" > Opening folder: \"" + SessionState.SearchPattern + "\"");

    const char separator = decimalSeparator(m_locale);
    QTreeWidgetItem* parent = findNode(SessionState.RemotePath);
    WIN32_FIND_DATAA data;
    HINTERNET hFind = FtpFindFirstFileA(SessionState.hConnection, SessionState.SearchPattern, &data,
                                        INTERNET_FLAG_RELOAD, 0);
    QList<QTreeWidgetItem*> rows;
    if (!hFind && InternetLastErrorCode() != ftp::Error::NoMoreFiles)
        logServerReason(); // a refused or failed listing, told apart from an empty folder
    if (hFind) {
        do {
            const std::string& name = data.cFileName;
            if (name.empty())
                continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                const std::string key = SessionState.RemotePath + name + "/";
                if (parent && !findNode(key))
                    addNode(parent, key, name);
                if (TView1->topLevelItemCount() > 0)
                    TView1->topLevelItem(0)->setExpanded(true);
                continue;
            }
            auto* row = new QTreeWidgetItem;
            row->setText(0, displayName(name));
            row->setData(0, RawNameRole, bytes(name));
            setPicture(row, IconForExtension(name));
            if (data.sizeKnown) {
                row->setText(1, QString::fromStdString(remoteSizeText(sizeOf(data), separator)));
                row->setText(3, QString::number(sizeOf(data)));
            }
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            if (data.timeKnown)
                row->setText(2, QString::fromStdString(
                                    FormatFileDate(systemTimeFromUnix(unixTimeOf(data.ftLastWriteTime)))));
            rows.append(row);
        } while (InternetFindNextFileA(hFind, &data));
    }
    InternetCloseHandle(hFind);
    // Added in one go: a folder of many thousands of files fills without a stall.
    ListView2->addTopLevelItems(rows);
    remoteSort().apply();
    logTimed(" > Data transfer completed succesfully.");
    ListView2->clearSelection();
    ListView2->setCurrentItem(nullptr);
    QApplication::restoreOverrideCursor();
}

void frmmain::TView1_NodeClick(QTreeWidgetItem* node)
{
    node = node ? node : TView1->currentItem();
    if (!node)
        return;
    node->setExpanded(true);
    SessionState.RemotePath =
        node->text(0) == ".." ? "/" : node->data(0, KeyRole).toByteArray().toStdString();
    SessionState.SearchPattern = SessionState.RemotePath + FileMask;
    qDeleteAll(node->takeChildren());
    // The outcome is not used: every remote path is absolute.
    FtpSetCurrentDirectoryA(SessionState.hConnection, SessionState.RemotePath);
    List();
}

void frmmain::zRemRef_Click()
{
    if (!SessionState.connected()) {
        m_dialogs.message("Not connected to any server!", AppTitle, Dialogs::Icon::Error,
                          Dialogs::Buttons::Ok);
        return;
    }
    if (QTreeWidgetItem* node = TView1->currentItem(); node && node->isSelected())
        TView1_NodeClick(node);
}
