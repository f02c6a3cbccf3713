// Download and Upload: the marked rows of a file list become the progress window's batch,
// the engine runs, and the receiving list is listed again.

#include "common/dialogs.h"
#include "common/listrows.h"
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

} // namespace

frmProg& frmmain::progressWindow()
{
    if (!m_progress || m_progress->discarded())
        m_progress = new frmProg(*this, m_dialogs);
    return *m_progress;
}

/// What differs between collecting a download and an upload batch.
struct TransferCollection
{
    const char* nothingSelected;
    const char* heading;
    bool remotePathInLines;
    const char* counterCaption;
    const char* direction;
    const char* amountCaption;
};

namespace {

const TransferCollection downloadCollection{
    "No file selected!!", " > Colecting informations about files:", true, "File:             /", "Download",
    "Bytes received:"};
const TransferCollection uploadCollection{
    "No files selected!!", " > Colecting files information:", false, "Status:       /", "Upload",
    "Bytes send:"};

} // namespace

bool frmmain::collectBatch(QTreeWidget* source, const TransferCollection& c)
{
    if (!SessionState.connected()) {
        m_dialogs.message("Not connected to any server!", AppTitle, Dialogs::Icon::Error,
                          Dialogs::Buttons::Ok);
        return false;
    }
    if (!source->currentItem()) {
        m_dialogs.message(c.nothingSelected, AppTitle, Dialogs::Icon::None, Dialogs::Buttons::Ok);
        return false;
    }
    frmProg& progress = progressWindow();
    // The lines of a large selection reach the log pane in one insertion.
    LogBatch lines(*this);
    logTimed(c.heading);
    int64_t total = 0;
    std::size_t count = 0;
    for (int i = 0; i < source->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = source->topLevelItem(i);
        if (!row->isSelected())
            continue;
        const int64_t size = rowBytes(row);
        total += size;
        ++count;
        const std::string name = rawName(row);
        logPlain(std::to_string(count) + ".) " + (c.remotePathInLines ? SessionState.RemotePath : "") + name);
        progress.batch.FileNames.push_back(name);
        progress.batch.FileSizes.push_back(std::to_string(size));
        bool known = false;
        const qulonglong listed = row->text(3).trimmed().toULongLong(&known);
        progress.batch.ListedBytes.push_back(known ? std::optional<uint64_t>(listed) : std::nullopt);
    }
    // The captions are the collection's once a row was taken; nothing is painted in between,
    // so setting them once shows what setting them per row would.
    if (count > 0) {
        progress.Label2->setText(c.counterCaption + QString::number(count));
        progress.Command3->setText(c.direction);
        progress.Label4->setText(c.amountCaption);
    }
    progress.batch.TotalBytes = total;
    progress.batch.FileCount = count;
    progress.Command3_Click();
    return true;
}

void frmmain::zRemDown_Click()
{
    if (collectBatch(ListView2, downloadCollection))
        RefreshLocalList();
}

void frmmain::zLokUp_Click()
{
    if (collectBatch(ListView1, uploadCollection))
        zRemRef_Click();
}
