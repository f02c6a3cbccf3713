#include "gui/transfer/frmfolder.h"

#include "core/logline.h"
#include "gui/transfer/progresslabels.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/logpane.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// Often enough that the counters seem to run, seldom enough to cost nothing next to the job.
constexpr int pollMs = 80;

/// A caption, named for a screen reader without its colon.
QLabel* caption(const char* text, QWidget* parent, int left, int top, int width)
{
    QLabel* label = progressCaption(text, parent, left, top, width);
    label->setAccessibleName(QString(text).remove(':'));
    return label;
}

/// A value label, named for a screen reader after its caption.
QLabel* value(QWidget* parent, const QLabel* name, int left, int top, int width)
{
    QLabel* label = progressValue(parent, left, top, width);
    label->setAccessibleName(name->accessibleName());
    return label;
}

/// The wider of `twipsWidth` and what `texts` need in the widget's font.
int widthFor(const QWidget* widget, int twipsWidth, std::initializer_list<const char*> texts)
{
    int w = twips(twipsWidth);
    for (const char* t : texts)
        w = std::max(w, widget->fontMetrics().horizontalAdvance(QString::fromUtf8(t)) + 4);
    return w;
}

} // namespace

frmFolder::frmFolder(QWidget* parent, FolderTransfer& job, FolderDirection direction, LogPane& log)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_job(job), m_direction(direction), m_log(log)
{
    setWindowTitle(direction == FolderDirection::Download ? "Download folder" : "Upload folder");
    setWindowColour(this, colours::panelGrey);

    const int captions = widthFor(this, 1400, {"Kb to transfer:", "Bytes moved:", "Files:", "Connections:"});
    const int amounts = widthFor(this, 1215, {"99 999 999.99 Kb"});
    const int amountX = twips(360) + captions + twips(60);
    const int rightX = amountX + amounts + twips(180);
    const int rightCaptions = widthFor(this, 1080, {"Time elapsed:", "Time remaining:", "Speed:"});
    const int rightValues = widthFor(this, 1215, {"9999999.99 Kbps"});
    const int width = rightX + rightCaptions + rightValues + twips(180);

    auto place = [](QLabel* label, int x, int w) { label->setGeometry(x, label->y(), w, label->height()); };
    Label3 = caption("Kb to transfer:", this, 360, 0, 1400);
    lbTotal = value(this, Label3, 0, 0, 0);
    Label4 = caption("Bytes moved:", this, 360, 240, 1400);
    lbMoved = value(this, Label4, 0, 240, 0);
    Label2 = caption("Files:", this, 360, 480, 1400);
    lbFiles = value(this, Label2, 0, 480, 0);
    Label8 = caption("Connections:", this, 360, 720, 1400);
    lbConnections = value(this, Label8, 0, 720, 0);
    Label6 = caption("Time elapsed:", this, 0, 0, 1080);
    lbTime = value(this, Label6, 0, 0, 0);
    Label9 = caption("Time remaining:", this, 0, 240, 1080);
    lbTimeLeft = value(this, Label9, 0, 240, 0);
    Label7 = caption("Speed:", this, 0, 480, 1080);
    lbSpeed = value(this, Label7, 0, 480, 0);
    for (QLabel* c : {Label3, Label4, Label2, Label8})
        place(c, twips(360), captions);
    for (QLabel* v : {lbTotal, lbMoved, lbFiles, lbConnections})
        place(v, amountX, amounts);
    for (QLabel* c : {Label6, Label9, Label7})
        place(c, rightX, rightCaptions);
    for (QLabel* v : {lbTime, lbTimeLeft, lbSpeed})
        place(v, rightX + rightCaptions, rightValues);
    Label1 = new QLabel(this);
    Label1->setGeometry(twips(360), twips(1080), width - twips(465), twips(195));
    Label1->setAccessibleName("Stage");
    Command1 = new QPushButton("Cancel", this);
    Command1->setGeometry((width - twips(1215)) / 2, twips(1440), twips(1215), twips(495));
    setBackground(Command1, colours::lightBlue);
    Command1->setAccessibleName("Cancel");
    setFixedSize(width, twips(2055));
    centreOnScreen(this);
    connect(Command1, &QPushButton::clicked, this, &frmFolder::Command1_Click);
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &frmFolder::poll);
    showCounts(m_job.counts());
}

FolderTransfer::Counts frmFolder::waitFor(FolderTransfer::Stage stage)
{
    if (!isVisible()) {
        setWindowModality(Qt::ApplicationModal);
        show();
    }
    poll();
    if (m_counts.stage < stage && m_counts.stage != FolderTransfer::Stage::Done) {
        QEventLoop loop;
        QMetaObject::Connection reached = connect(&m_timer, &QTimer::timeout, &loop, [this, stage, &loop] {
            if (m_counts.stage >= stage)
                loop.quit();
        });
        m_timer.start();
        loop.exec();
        disconnect(reached);
    }
    m_timer.stop();
    return m_counts;
}

void frmFolder::Command1_Click()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_job.cancel();
    Command1->setEnabled(false);
    Label1->setText("Cancelling...");
}

void frmFolder::closeEvent(QCloseEvent* event)
{
    // The window goes with its job; closing it asks the job to stop.
    event->ignore();
    Command1_Click();
}

void frmFolder::poll()
{
    // The lines of a poll reach the pane in one insertion.
    LogBatch lines(m_log);
    for (const std::string& line : m_job.takeLog())
        m_log.timed(line);
    m_counts = m_job.counts();
    showCounts(m_counts);
}

void frmFolder::showCounts(const FolderTransfer::Counts& c)
{
    using Stage = FolderTransfer::Stage;
    const char separator = decimalSeparator(m_log.locale());
    const bool download = m_direction == FolderDirection::Download;
    if (!m_cancelled) {
        switch (c.stage) {
        case Stage::Idle:
        case Stage::Walking:
            Label1->setText(
                QString("Listing folders: %1 listed, %2 files found").arg(c.foldersListed).arg(c.filesFound));
            break;
        case Stage::Planned:
            Label1->setText(QString("Found %1 files in %2 folders").arg(c.filesFound).arg(c.foldersListed));
            break;
        case Stage::Moving:
            Label1->setText(download ? "Downloading files" : "Uploading files");
            break;
        case Stage::Done:
            Label1->setText("Finished");
            break;
        }
    }
    if (c.stage == Stage::Moving && !m_moving) {
        m_moving = true;
        BeginProgress(m_stats, static_cast<int64_t>(c.bytesTotal));
        BeginFileProgress(m_stats, tickCount());
        lbTotal->setText(QString::fromStdString(totalText(m_stats.TotalBytes, separator)));
    }
    if (m_moving) {
        m_stats.TotalBytes = static_cast<int64_t>(c.bytesTotal);
        const int64_t moved = static_cast<int64_t>(c.bytesMoved) - m_stats.DoneBytes;
        if (moved > 0)
            UpdateProgress(m_stats, moved, tickCount());
        const ProgressTexts t = progressTexts(m_stats, separator);
        lbMoved->setText(QString::fromStdString(t.lbFar));
        if (t.lbTime)
            lbTime->setText(QString::fromStdString(*t.lbTime));
        if (t.lbSpeed)
            lbSpeed->setText(QString::fromStdString(*t.lbSpeed));
        if (t.lbTimeLeft)
            lbTimeLeft->setText(QString::fromStdString(*t.lbTimeLeft));
    }
    lbFiles->setText(QString("%1 / %2").arg(c.filesDone).arg(c.filesTotal ? c.filesTotal : c.filesFound));
    lbConnections->setText(QString::number(c.connections));
}
