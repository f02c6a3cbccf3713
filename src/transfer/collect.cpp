// Download and Upload: the marked rows of a file list become the progress window's batch,
// the engine runs, and the receiving list is listed again.

#include "common/dialogs.h"
#include "frmprog.h"
#include "mainwindow/frmmain.h"
#include "session/sessionstate.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace {

/// Byte count of a row's hidden cell (" 2500" in the local list, "2500" in the remote one).
int64_t rowBytes(const QTreeWidgetItem* row)
{
    bool ok = false;
    const qlonglong bytes = row->text(3).trimmed().toLongLong(&ok);
    return ok && bytes >= 0 ? bytes : 0;
}

std::string rawName(const QTreeWidgetItem* row)
{
    return row->data(0, frmmain::RawNameRole).toByteArray().toStdString();
}

} // namespace

frmProg& frmmain::progressWindow()
{
    if (!m_progress || m_progress->discarded())
        m_progress = new frmProg(*this, m_dialogs);
    return *m_progress;
}

void frmmain::zRemDown_Click()
{
    if (!SessionState.connected()) {
        m_dialogs.message("Not connected to any server!", AppTitle, Dialogs::Icon::Error,
                          Dialogs::Buttons::Ok);
        return;
    }
    if (!ListView2->currentItem()) {
        m_dialogs.message("No file selected!!", AppTitle, Dialogs::Icon::None, Dialogs::Buttons::Ok);
        return;
    }
    frmProg& progress = progressWindow();
    logTimed(" > Colecting informations about files:");
    int64_t total = 0;
    std::size_t count = 0;
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView2->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const int64_t size = rowBytes(row);
        total += size;
        ++count;
        logPlain(std::to_string(count) + ".) " + SessionState.RemotePath + rawName(row));
        progress.batch.FileNames.push_back(rawName(row));
        progress.batch.FileSizes.push_back(std::to_string(size));
        progress.Label2->setText("File:             /" + QString::number(count));
        progress.Command3->setText("Download");
        progress.Label4->setText("Bytes received:");
    }
    progress.batch.TotalBytes = total;
    progress.batch.FileCount = count;
    progress.Command3_Click();
    RefreshLocalList();
}

void frmmain::zLokUp_Click()
{
    if (!SessionState.connected()) {
        m_dialogs.message("Not connected to any server!", AppTitle, Dialogs::Icon::Error,
                          Dialogs::Buttons::Ok);
        return;
    }
    if (!ListView1->currentItem()) {
        m_dialogs.message("No files selected!!", AppTitle, Dialogs::Icon::None, Dialogs::Buttons::Ok);
        return;
    }
    frmProg& progress = progressWindow();
    logTimed(" > Colecting files information:");
    int64_t total = 0;
    std::size_t count = 0;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView1->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const int64_t size = rowBytes(row);
        total += size;
        ++count;
        logPlain(std::to_string(count) + ".) " + rawName(row));
        progress.batch.FileNames.push_back(rawName(row));
        progress.batch.FileSizes.push_back(std::to_string(size));
        progress.Label2->setText("Status:       /" + QString::number(count));
        progress.Command3->setText("Upload");
        progress.Label4->setText("Bytes send:");
    }
    progress.batch.TotalBytes = total;
    progress.batch.FileCount = count;
    progress.Command3_Click();
    zRemRef_Click();
}
