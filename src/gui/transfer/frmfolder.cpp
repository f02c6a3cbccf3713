/*
 * Carries one folder transfer from the login to the closing message box, behind a modal window
 * with its counters. run() lets the job walk the source, has the conflicts decided, starts the
 * moving and reports the outcome. The job does not call the window: a timer drives poll(), which
 * fetches log lines and counts from the job, and waitFor() keeps an event loop going until those
 * counts reach the wanted stage. Cancel and closing the window only ask the job to stop, and the
 * wait goes on until the job's stage ends it.
 */
#include "gui/transfer/frmfolder.h"

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/logline.h"
#include "core/preferences.h"
#include "gui/transfer/folderconflicts.h"
#include "gui/transfer/progresslabels.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/logpane.h"
#include "session/sessionstate.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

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
    // A font that needs more room than the laid-out width widens the label, with 4 pixels to
    // spare.
    for (const char* t : texts)
        w = std::max(w, widget->fontMetrics().horizontalAdvance(QString::fromUtf8(t)) + 4);
    return w;
}

/// Whether a local path is in use (as a file, folder or link).
bool localExists(const std::string& path)
{
    struct stat info
    {
    };
    // lstat looks at a link itself, so a link whose target is gone still counts as in use. A path
    // that cannot be looked up, for whatever reason, counts as free.
    return ::lstat(path.c_str(), &info) == 0;
}

/// Whether a remote path is in use, by the listing of its folder through the session (each
/// folder listed once).
class RemoteNames
{
  public:
    bool operator()(const std::string& path)
    {
        // "/pub/a.txt" is split into the folder "/pub/" and the name "a.txt". Without a slash,
        // rfind gives npos, npos + 1 wraps to 0, and the folder is empty with the whole path as
        // the name.
        const std::size_t slash = path.rfind('/');
        const std::string folder = path.substr(0, slash + 1);
        // The empty set is stored before the listing is asked for. A folder that cannot be listed
        // therefore keeps an empty set: its names count as free and the server is not asked again.
        auto [it, fresh] = m_folders.try_emplace(folder);
        if (fresh) {
            WIN32_FIND_DATAA data;
            HINTERNET hFind =
                FtpFindFirstFileA(SessionState.hConnection, folder + "*.*", &data, INTERNET_FLAG_RELOAD, 0);
            if (hFind) {
                do
                    it->second.insert(data.cFileName);
                while (InternetFindNextFileA(hFind, &data));
                InternetCloseHandle(hFind);
            }
        }
        return it->second.count(path.substr(slash + 1)) > 0;
    }

  private:
    std::map<std::string, std::set<std::string>> m_folders;
};

std::string counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string files(std::size_t n)
{
    return counted(n, "file", "files");
}

/// The log's sum of a job that walked: what moved, was skipped, failed or was left out.
std::string summary(const FolderTransfer::Counts& counts, const FolderTransfer::Outcome& outcome)
{
    // Gives, for example, " > Folder transfer: 12 files (34567 bytes) moved, 1 skipped, 2 failed,
    // 1 folder left out." The parts about what was left out appear only when there is something to
    // tell.
    std::string line = " > Folder transfer: " + files(counts.filesMoved) + " (" +
                       std::to_string(counts.bytesMoved) + " bytes) moved, " +
                       std::to_string(counts.filesSkipped) + " skipped, " +
                       std::to_string(outcome.failures.size()) + " failed";
    if (!outcome.foldersLeftOut.empty())
        line += ", " + counted(outcome.foldersLeftOut.size(), "folder", "folders") + " left out";
    if (!outcome.filesLeftOut.empty())
        line += ", " + files(outcome.filesLeftOut.size()) + " left out";
    return line + ".";
}

/// The end box's words when something asked for did not arrive.
std::string shortfall(const FolderTransfer::Outcome& outcome)
{
    // Files left out and files that failed are added up: 2 folders, 1 file left out and 2 failures
    // give "2 folders and 3 files could not be transferred." With nothing lost the sentence would
    // have no subject, so run() asks for it only when missing() is not 0.
    const std::size_t folders = outcome.foldersLeftOut.size();
    const std::size_t lost = outcome.filesLeftOut.size() + outcome.failures.size();
    std::string what = folders > 0 ? counted(folders, "folder", "folders") : "";
    if (lost > 0)
        what += (what.empty() ? "" : " and ") + files(lost);
    return what + " could not be transferred. The log names them.";
}

} // namespace

// False means that no job was made because the session gave no login; that is told in the log
// alone. Once a job exists the result is true, even when it failed or was cancelled, since the
// message box has told the user.
bool frmFolder::run(QWidget* parent, Dialogs& dialogs, LogPane& log, const Preferences& preferences,
                    FolderDirection direction, const std::string& source, const std::string& targetParent)
{
    using Stage = FolderTransfer::Stage;
    const bool download = direction == FolderDirection::Download;
    Login login;
    if (!FtpGetLogin(SessionState.hConnection, login)) {
        log.timed(" > The folder transfer could not start.");
        log.serverReason();
        return false;
    }
    FolderTransfer::Settings settings;
    settings.connections = preferences.folderConnections;
    settings.retry = RetryPolicy::of(preferences);
    log.timed(std::string(download ? " > Downloading folder: \"" : " > Uploading folder: \"") +
              displayText(source) + "\" into \"" + displayText(targetParent) + "\"");

    FolderTransfer job(login, direction, source, targetParent, settings);
    // Goes before the job it watches.
    auto window = std::make_unique<frmFolder>(parent, job, direction, log);
    job.walk();
    FolderTransfer::Counts counts = window->waitFor(Stage::Planned);
    bool declined = false;
    // The wait can also end because the job is done without a plan to carry out, as after a failed
    // walk or a cancel. Then there is nothing to ask or to start.
    if (counts.stage == Stage::Planned) {
        // Lives as long as the questions, so the folder listings it remembers serve all of them
        // and are dropped afterwards.
        RemoteNames remote;
        const auto exists = [download, &remote](const std::string& path) {
            return download ? localExists(path) : remote(path);
        };
        if (askConflicts(job, dialogs, exists)) {
            job.start();
            window->waitFor(Stage::Done);
        } else {
            // The job is not waited for after this cancel, so its outcome may not show it yet. The
            // flag carries the user's refusal into the outcome below.
            declined = true;
            job.cancel();
        }
    }
    // Fetches the lines the job logged after the last tick, so that they stand in the log before
    // the summary.
    window->poll();
    counts = job.counts();

    FolderTransfer::Outcome outcome = job.outcome();
    outcome.cancelled = outcome.cancelled || declined;
    std::string box;
    Dialogs::Icon icon = Dialogs::Icon::Information;
    if (outcome.walkFailed) {
        log.timed(" > The folder could not be read: " + outcome.why.text());
        box = "The folder could not be read: " + outcome.why.text();
        icon = Dialogs::Icon::Error;
    } else {
        log.timed(summary(counts, outcome));
        for (const auto& [path, why] : outcome.foldersLeftOut)
            log.plain("   " + displayText(path) + "/: " + why.text());
        for (const auto* losses : {&outcome.filesLeftOut, &outcome.failures})
            for (const auto& [path, why] : *losses)
                log.plain("   " + displayText(path) + ": " + why.text());
        // A cancel goes before the count of what is missing: files that did not arrive are then
        // expected and get no warning icon.
        if (outcome.cancelled) {
            log.timed(" > Folder transfer cancelled.");
            box = "Folder transfer cancelled.";
        } else if (outcome.missing() == 0) {
            box = "Data transfer completed.";
        } else {
            box = shortfall(outcome);
            icon = Dialogs::Icon::Warning;
        }
    }
    // The box may refer to the log for the names, so the lines must be in the pane before it
    // opens.
    log.flush();
    dialogs.message(box, AppTitle, icon, Dialogs::Buttons::Ok);
    return true;
}

frmFolder::frmFolder(QWidget* parent, FolderTransfer& job, FolderDirection direction, LogPane& log)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_job(job), m_direction(direction), m_log(log)
{
    setWindowTitle(direction == FolderDirection::Download ? "Download folder" : "Upload folder");
    setWindowColour(this, colours::panelGrey);

    // Widths are measured first and each column starts where the one before it ends. A wider font
    // thus pushes the right-hand columns along and widens the window instead of cutting texts off.
    const int captions = widthFor(this, 1400, {"Kb to transfer:", "Bytes moved:", "Files:", "Connections:"});
    const int amounts = widthFor(this, 1215, {"99 999 999.99 Kb"});
    const int amountX = twips(360) + captions + twips(60);
    const int rightX = amountX + amounts + twips(180);
    const int rightCaptions = widthFor(this, 1080, {"Time elapsed:", "Time remaining:", "Speed:"});
    const int rightValues = widthFor(this, 1215, {"9999999.99 Kbps"});
    const int width = rightX + rightCaptions + rightValues + twips(180);

    // Sets only the column and width and keeps the row and height from the label's creation. That
    // is why the labels below can be made with 0 for a left edge or width not known in twips.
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
    // The first wait shows the window and a later one finds it open. It is modal because run() is
    // still on the stack while events are handled, and the other windows must not take input
    // meanwhile.
    if (!isVisible()) {
        setWindowModality(Qt::ApplicationModal);
        show();
    }
    // Brings m_counts up to date before the test, so a stage already reached needs no event loop.
    poll();
    // Stages are compared by their order in the enum, which must follow the course of a job. Done
    // ends every wait, since a job that stops early does not pass through the stages between.
    if (m_counts.stage < stage && m_counts.stage != FolderTransfer::Stage::Done) {
        QEventLoop loop;
        // The constructor connected poll() to the same signal earlier, and Qt calls slots in the
        // order they were connected. At each tick m_counts is therefore fresh when this looks at
        // it.
        QMetaObject::Connection reached = connect(&m_timer, &QTimer::timeout, &loop, [this, stage, &loop] {
            if (m_counts.stage >= stage)
                loop.quit();
        });
        m_timer.start();
        loop.exec();
        disconnect(reached);
    }
    // Between waits, as while the user answers the conflict questions, nothing is polled: the
    // labels stand still and new log lines stay with the job until the next poll.
    m_timer.stop();
    return m_counts;
}

void frmFolder::Command1_Click()
{
    // Closing the window also leads here, even when the button is disabled, so the job gets the
    // cancel from this window once only.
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
    // Kept in the member because waitFor() decides by it whether its stage has been reached.
    m_counts = m_job.counts();
    showCounts(m_counts);
}

void frmFolder::showCounts(const FolderTransfer::Counts& c)
{
    using Stage = FolderTransfer::Stage;
    const char separator = decimalSeparator(m_log.locale());
    const bool download = m_direction == FolderDirection::Download;
    // After Cancel the label keeps "Cancelling..." while the counters below go on until the job
    // has stopped.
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
    // Done once, at the first poll that sees files moving, so the speed and the remaining time do
    // not include the walk or the time spent on questions. m_moving stays set afterwards, so that
    // the poll at Done still counts the last bytes.
    if (c.stage == Stage::Moving && !m_moving) {
        m_moving = true;
        BeginProgress(m_stats, static_cast<int64_t>(c.bytesTotal));
        BeginFileProgress(m_stats, tickCount());
        lbTotal->setText(QString::fromStdString(totalText(m_stats.TotalBytes, separator)));
    }
    if (m_moving) {
        m_stats.TotalBytes = static_cast<int64_t>(c.bytesTotal);
        // The job gives a running sum, while UpdateProgress takes the step since the last call:
        // with 4096 bytes already in DoneBytes and 10240 moved, 6144 are passed on. Without new
        // bytes the statistics are left as they are.
        const int64_t moved = static_cast<int64_t>(c.bytesMoved) - m_stats.DoneBytes;
        if (moved > 0)
            UpdateProgress(m_stats, moved, tickCount());
        const ProgressTexts t = progressTexts(m_stats, separator);
        lbMoved->setText(QString::fromStdString(t.lbFar));
        // A text that is absent leaves its label with what it showed before.
        if (t.lbTime)
            lbTime->setText(QString::fromStdString(*t.lbTime));
        if (t.lbSpeed)
            lbSpeed->setText(QString::fromStdString(*t.lbSpeed));
        if (t.lbTimeLeft)
            lbTimeLeft->setText(QString::fromStdString(*t.lbTimeLeft));
    }
    // While the total is still 0 the files found so far stand in for it: 57 found and none done
    // shows "0 / 57".
    lbFiles->setText(QString("%1 / %2").arg(c.filesDone).arg(c.filesTotal ? c.filesTotal : c.filesFound));
    lbConnections->setText(QString::number(c.connections));
}
