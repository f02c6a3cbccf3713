#include "gui/transfer/frmprog.h"

#include "core/batchnotice.h"
#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/logline.h"
#include "gui/transfer/desktopnotice.h"
#include "gui/transfer/progresslabels.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "gui/widgets/waithook.h"
#include "session/sessionstate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr uint64_t labelIntervalMs = 30;
// Between the labels' updates the window still answers (a screen reader, a repaint) this often.
constexpr uint64_t answerIntervalMs = 2;

} // namespace

frmProg::frmProg(QWidget* parent, Dialogs& dialogs, LogPane& log)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_log(log), m_dialogs(dialogs)
{
    setWindowTitle("Upload/Download");
    setFixedSize(twips(5520), twips(2535));
    setWindowColour(this, colours::panelGrey);

    Label3 = progressCaption("Kb to transfer:", this, 360, 0);
    lbCelkem = progressValue(this, 1800, 0, 1215);
    Label4 = progressCaption("Bytes sent:", this, 360, 240);
    lbFar = progressValue(this, 1800, 240, 1215);
    Label5 = progressCaption("Bytes to send:", this, 360, 480);
    lbLeft = progressValue(this, 1800, 480, 1215);
    lbLeft->hide();
    Label6 = progressCaption("Time elapsed:", this, 3480, 0, 1080);
    lbTime = progressValue(this, 4560, 0, 855);
    Label9 = progressCaption("Time remaining:", this, 3480, 240, 1080);
    lbTimeLeft = progressValue(this, 4560, 240, 855);
    Label7 = progressCaption("Speed:", this, 3480, 480, 720);
    lbSpeed = progressValue(this, 4200, 480, 1215);
    Label1 = progressCaption("Downloading file:", this, 360, 735, 5055);
    Label2 = progressCaption("File:             / 5", this, 375, 1260, 4455);
    lbCount = progressValue(this, 1080, 1260, 400);
    lbCount->setText("0");
    // In the window's text colour, and see-through: it stands in the blank run of the counter
    // line.
    lbCount->setPalette(palette());
    lbCount->setAutoFillBackground(false);
    Command3 = new QPushButton("Download", this);
    placeTwips(Command3, 1440, 1920, 1215, 495);
    setBackground(Command3, colours::lightBlue);
    Command1 = new QPushButton("Cancel", this);
    placeTwips(Command1, 2813, 1920, 1215, 495);
    setBackground(Command1, colours::lightBlue);
    Command1->setEnabled(false);
    fitToFont();
    placeCounter();
    centreOnScreen(this);
    connect(Command3, &QPushButton::clicked, this, &frmProg::Command3_Click);
    connect(Command1, &QPushButton::clicked, this, &frmProg::Command1_Click);
}

void frmProg::fitToFont()
{
    // The columns are where the twip layout puts them, moved and widened only where this
    // font needs more room than the one the layout was drawn for; the window grows to match.
    const QFontMetrics fm(font());
    auto widest = [&fm](std::initializer_list<const char*> texts) {
        int w = 0;
        for (const char* t : texts)
            w = std::max(w, fm.horizontalAdvance(QString::fromUtf8(t)));
        return w;
    };
    const int gap = fm.horizontalAdvance("  ");
    const int leftCaptions =
        widest({"Kb to transfer:", "Bytes sent:", "Bytes received:", "Bytes send:", "Bytes to send:"});
    const int amounts = std::max(twips(1215), widest({"99 999 999.99 Kb"}));
    const int amountX = std::max(twips(1800), twips(360) + leftCaptions + gap);
    const int rightX = std::max(twips(3480), amountX + amounts + gap);
    const int rightCaptions = widest({"Time elapsed:", "Time remaining:"});
    const int seconds = std::max(twips(855), widest({"999999 999 s"}));
    const int speed = std::max(twips(1215), widest({"9999999.99 Kbps"}));
    const int right = std::max({twips(5415), rightX + rightCaptions + gap + seconds,
                                rightX + fm.horizontalAdvance("Speed:") + gap + speed});
    const int width = right + twips(5520) - twips(5415);

    for (QLabel* caption : {Label3, Label4, Label5})
        caption->setGeometry(twips(360), caption->y(), leftCaptions, caption->height());
    for (QLabel* amount : {lbCelkem, lbFar, lbLeft})
        amount->setGeometry(amountX, amount->y(), amounts, amount->height());
    for (QLabel* caption : {Label6, Label9, Label7})
        caption->setGeometry(rightX, caption->y(), std::max(caption->width(), rightCaptions),
                             caption->height());
    for (QLabel* time : {lbTime, lbTimeLeft})
        time->setGeometry(right - seconds, time->y(), seconds, time->height());
    lbSpeed->setGeometry(right - speed, lbSpeed->y(), speed, lbSpeed->height());
    for (QLabel* line : {Label1, Label2})
        line->resize(width - line->x() - twips(105), line->height());
    const int shift = (width - twips(5520)) / 2;
    for (QPushButton* button : {Command3, Command1})
        button->move(button->x() + shift, button->y());
    setFixedSize(width, height());
}

void frmProg::placeCounter()
{
    // The file number stands in the run of blanks before the "/" of the counter line. Where
    // this font's blanks are too narrow for the number, they are widened.
    const QString line = Label2->text();
    const qsizetype slash = line.indexOf('/');
    if (slash < 0)
        return;
    const QString head = line.left(slash);
    const QString word = head.trimmed();
    const qsizetype blanks = head.size() - word.size();
    QFont font = Label2->font();
    font.setWordSpacing(0);
    const QFontMetrics plain(font);
    const int blank = plain.horizontalAdvance(' ');
    const int digits = plain.horizontalAdvance(
        QString(std::max<qsizetype>(QString::number(batch.FileNames.size()).size(), 1), '8'));
    const int room = plain.horizontalAdvance(head) - plain.horizontalAdvance(word);
    if (blanks > 0 && room < digits + 2 * blank)
        font.setWordSpacing(qreal(digits + 2 * blank - room) / qreal(blanks) + 1);
    Label2->setFont(font);
    const int slashX =
        Label2->x() + Label2->contentsRect().left() + QFontMetrics(font).horizontalAdvance(head);
    const int width = std::max(digits, plain.horizontalAdvance(lbCount->text())) + 2;
    lbCount->setGeometry(slashX - blank - width, Label2->y(), width, Label2->height());
}

frmProg::~frmProg() = default;

void frmProg::Command3_Click()
{
    if (m_running)
        return;
    m_running = true;
    m_cancelRequested = false;
    setRunModality(true);
    bool completed = false;
    {
        // Cancel must be pressable while a read or write waits for the network.
        InputDuringWaits input;
        LogBatch lines(m_log);
        m_uploading = Command3->text() == "Upload";
        completed = m_uploading ? UploadFiles() : DownloadFiles();
    }
    m_running = false;
    // A close asked for during the run (here or in the main window) comes now, once the
    // handler that started the run has finished.
    if (std::exchange(m_closeDue, false))
        QTimer::singleShot(0, this, &QWidget::close);
    if (afterRun)
        afterRun();
    if (completed) {
        close();
        return;
    }
    setRunModality(false);
}

void frmProg::setRunModality(bool modal)
{
    // Qt takes a window's modality when it is shown.
    const bool shown = isVisible();
    if (shown)
        hide();
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    if (shown || modal)
        show();
}

void frmProg::Command1_Click()
{
    // Between two files, or while a file is opened, that file is cancelled as soon as it is
    // open; between two blocks, before the next one. A read or write waiting on the file ends
    // at once, and the engine finishes the cancel as soon as it returns.
    if (!m_running)
        return;
    m_cancelRequested = true;
    if (m_file && InternetBusy())
        m_file->interrupt();
}

bool frmProg::takeCancel()
{
    if (!std::exchange(m_cancelRequested, false))
        return false;
    say("Opertion Canceled.", AppTitle, Dialogs::Icon::Information);
    return true;
}

void frmProg::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        m_closeDue = true;
        event->ignore();
        return;
    }
    // Closing discards the batch, and the window with it.
    batch = TransferBatch{};
    m_discarded = true;
    event->accept();
    deleteLater();
}

void frmProg::BeginProgress()
{
    if (!isVisible())
        show();
    ::BeginProgress(stats, batch.TotalBytes);
    const char separator = decimalSeparator(m_log.locale());
    lbLeft->show();
    lbLeft->setText(QString::fromStdString(plainKbText(stats.TotalBytes, separator)));
    lbCelkem->setText(QString::fromStdString(totalText(stats.TotalBytes, separator)));
    Command1->setEnabled(true);
    m_lastShown = 0;
    m_done = 0;
}

void frmProg::BeginFileProgress()
{
    ::BeginFileProgress(stats, tickCount());
}

void frmProg::UpdateProgress(int64_t bytes)
{
    m_now = tickCount();
    ::UpdateProgress(stats, bytes, m_now);
}

void frmProg::EndFileProgress()
{
    showProgress(false);
    ::EndFileProgress(stats);
}

void frmProg::showProgress(bool now)
{
    // Between blocks the clock was just read by UpdateProgress: one clock read per block. A
    // batch of small files is shown at the same pace as a large file: the labels and the log
    // show what stands every 30 ms, and nothing is painted per file in between.
    const uint64_t ticks = now ? tickCount() : m_now;
    const bool labelsDue = now || m_lastShown == 0 || ticks - m_lastShown >= labelIntervalMs;
    if (!labelsDue && ticks - m_lastAnswered < answerIntervalMs)
        return;
    m_lastAnswered = ticks;
    if (labelsDue) {
        m_lastShown = ticks;
        refreshTexts();
    }
    // Repaints the labels and lets a press on Cancel act between two blocks.
    QApplication::processEvents();
}

void frmProg::refreshTexts()
{
    if (m_fileVerb) {
        Label1->setText(QString(m_fileVerb) + displayName(batch.FileNames[m_fileIndex]) + " / " +
                        QString::fromStdString(batch.FileSizes[m_fileIndex]) + " bytes.");
        lbCount->setText(QString::number(m_fileIndex + 1));
        m_fileVerb = nullptr;
    }
    ProgressTexts t = progressTexts(stats, decimalSeparator(m_log.locale()));
    lbFar->setText(QString::fromStdString(t.lbFar));
    lbLeft->setText(QString::fromStdString(t.lbLeft));
    if (t.lbTime)
        lbTime->setText(QString::fromStdString(*t.lbTime));
    if (t.lbSpeed)
        lbSpeed->setText(QString::fromStdString(*t.lbSpeed));
    if (t.lbTimeLeft)
        lbTimeLeft->setText(QString::fromStdString(*t.lbTimeLeft));
}

void frmProg::setFileLabels(const char* verb, std::size_t index)
{
    m_fileVerb = verb;
    m_fileIndex = index;
    if (index == 0)
        placeCounter(); // the counter line is the batch's now
}

void frmProg::say(const std::string& text, const std::string& title, Dialogs::Icon icon)
{
    refreshTexts();
    m_log.flush();
    m_dialogs.message(text, title, icon, Dialogs::Buttons::Ok);
}

void frmProg::localFailure(const std::string& path, const std::string& reason)
{
    // The box stands alone: it names the file, as the log's lines before it do.
    say(displayText(path) + ": " + reason, AppTitle, Dialogs::Icon::Warning);
    m_log.timed(" > Local file error: " + reason);
}

bool frmProg::finishRun()
{
    // The window closes once the engine has returned (Command3_Click).
    announceEnd(false);
    say("Data transfer completed.", AppTitle, Dialogs::Icon::Information);
    return true;
}

void frmProg::announceEnd(bool stopped)
{
    // Before the closing box, which waits for a user who may be in another program.
    QWidget* main = parentWidget() ? parentWidget()->window() : this;
    announceBatchEnd(main, BatchEnd{m_uploading, batch.FileNames.size(), m_done, stopped});
}

bool frmProg::backOff(std::chrono::milliseconds wait)
{
    // Timers wake the wait for repaints and for its end; a press on Cancel ends it at once.
    QTimer wake;
    wake.start(50);
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!m_cancelRequested && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !takeCancel();
}

bool frmProg::waitToTryAgain(int failures, const ftp::Failure& failure)
{
    const auto wait = retry.wait(failures);
    m_log.timed(" > Transfer broken (" + failure.text() + "), trying again in " +
                std::to_string((wait.count() + 999) / 1000) + " s (" + std::to_string(failures) + " of " +
                std::to_string(retry.retries) + ")");
    m_cancelledWaiting = !backOff(wait);
    return !m_cancelledWaiting;
}

void frmProg::beginRun()
{
    m_files.emplace(SessionState.hConnection);
    m_quirks.emplace();
}

FileMover frmProg::mover()
{
    FileMover::Hooks hooks;
    // The session makes itself again where it can; the calls say so when it could not.
    hooks.connection = [this](ftp::Failure&) -> RemoteFiles* { return &*m_files; };
    hooks.waitToTryAgain = [this](int failures, const ftp::Failure& failure) {
        return waitToTryAgain(failures, failure);
    };
    hooks.progress = [this](uint64_t held) {
        // The statistics count every byte moved, those moved again after a restart too.
        if (held > m_held) {
            UpdateProgress(static_cast<int64_t>(held - m_held));
            showProgress(false);
        }
        m_held = held;
    };
    hooks.note = [this](const std::string& line) { m_log.plain(" > " + line); };
    hooks.opened = [this](RemoteFile* file) { setOpenFile(file); };
    hooks.cancelled = [this] { return m_cancelRequested; };
    return FileMover(retry, *m_quirks, std::move(hooks));
}

void frmProg::setOpenFile(RemoteFile* file)
{
    // Every file of the run is opened through m_files.
    m_file = file;
    hFile = file ? static_cast<WinInetFile*>(file)->handle() : 0;
}
