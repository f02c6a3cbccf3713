// Download and Upload: the marked rows of a file list become the progress window's batch,
// the engine runs, and the receiving list is listed again.

#include "core/dialogs.h"
#include "core/preferences.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>

#include <cstdint>

frmProg& frmmain::progressWindow()
{
    if (!m_progress || m_progress->discarded()) {
        m_progress = new frmProg(this, m_dialogs, *m_log);
        m_progress->afterRun = [this] { closeIfAskedDuringRun(); };
        m_progress->retry = RetryPolicy::of(Preferences::load());
    }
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

bool frmmain::collectBatch(FileListView* source, const TransferCollection& c)
{
    if (!sessionOpen())
        return false;
    if (!source->currentIndex().isValid()) {
        m_dialogs.message(c.nothingSelected, AppTitle, Dialogs::Icon::None, Dialogs::Buttons::Ok);
        return false;
    }
    frmProg& progress = progressWindow();
    // The lines of a large selection reach the log pane in one insertion.
    LogBatch lines(*m_log);
    m_log->timed(c.heading);
    int64_t total = 0;
    std::size_t count = 0;
    for (const QModelIndex& index : selectedRowsInOrder(source)) {
        const FileListRow& row = source->rows().row(index.row());
        // A size the listing did not give, or one past what the totals hold, counts as 0.
        const int64_t size = row.size && *row.size <= INT64_MAX ? static_cast<int64_t>(*row.size) : 0;
        total += size;
        ++count;
        m_log->plain(std::to_string(count) + ".) " + (c.remotePathInLines ? SessionState.RemotePath : "") +
                     row.raw);
        progress.batch.FileNames.push_back(row.raw);
        progress.batch.FileSizes.push_back(std::to_string(size));
        progress.batch.ListedBytes.push_back(row.size);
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
    // With the focus on the tree, Download takes the folder.
    if (focusWidget() == static_cast<QWidget*>(TView1)) {
        zRemDownFolder_Click();
        return;
    }
    if (collectBatch(ListView2, downloadCollection))
        RefreshLocalList();
}

void frmmain::zLokUp_Click()
{
    // With the focus on the folder list, Upload takes the folder.
    if (focusWidget() == static_cast<QWidget*>(Dir1)) {
        zLokUpFolder_Click();
        return;
    }
    if (collectBatch(ListView1, uploadCollection))
        zRemRef_Click();
}
