// Lists one large remote folder through the real windows, as a click on its tree node does,
// then clicks a row and disconnects, and prints how long each took until the window had
// handled everything it was given, and the peak memory.
//
// Usage: listing_bench HOST PORT USER PASSWORD REMOTE_FOLDER
// Prints: ROWS LIST_SECONDS SHOWN_AFTER_DATA_SECONDS CLICK_SECONDS DISCONNECT_SECONDS PEAK_KIB
// (the second figure counts from the server's reply that the listing has been sent)

#include "core/dialogs.h"
#include "core/preferences.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/filelist.h"
#include "session/sessionstate.h"
#include "session/wininet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <sys/resource.h>

namespace {

class BenchDialogs final : public Dialogs
{
  public:
    Answer message(const std::string& text, const std::string&, Icon, Buttons) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        failed = true;
        return Answer::Ok;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    bool failed = false;
};

/// Runs the event loop until everything queued so far (paints, accessibility events) is done.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

double seconds(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD REMOTE_FOLDER\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchDialogs dialogs;
    frmmain window(dialogs, std::locale::classic(), Preferences{});
    window.show();
    window.txtserver->setText(argv[1]);
    window.txtport->setText(argv[2]);
    window.txtuser->setText(argv[3]);
    window.txtpass->setText(argv[4]);
    window.Command4_Click();
    settle();
    QStandardItem* folder = window.findNode(argv[5]);
    if (!SessionState.connected() || !folder) {
        std::fprintf(stderr, "no session or no remote folder %s\n", argv[5]);
        return 1;
    }

    QElapsedTimer clock;
    QElapsedTimer sinceData;
    // The last reply of the listing says the server has sent it all.
    InternetSetTrace([&sinceData](ftp::TraceKind kind, std::string_view line) {
        if (kind == ftp::TraceKind::Received && line.rfind("226", 0) == 0)
            sinceData.start();
    });
    clock.start();
    window.TView1->setCurrentIndex(folder->index());
    window.TView1_NodeClick(folder);
    settle();
    const double listed = seconds(clock);
    const double shownAfterData = sinceData.isValid() ? seconds(sinceData) : listed;
    InternetSetTrace({});
    const int rows = window.ListView2->rows().rowCount();

    clock.restart();
    const QModelIndex row = window.ListView2->rowIndex(std::min(rows - 1, 5));
    QTest::mouseClick(window.ListView2->viewport(), Qt::LeftButton, {},
                      window.ListView2->visualRect(row).center());
    settle();
    const double clicked = seconds(clock);
    if (!window.ListView2->selectionModel()->isRowSelected(row.row(), {})) {
        std::fprintf(stderr, "the click did not select the row\n");
        return 1;
    }

    clock.restart();
    window.Toolbar1_ButtonClick("Disconnect");
    settle();
    const double disconnected = seconds(clock);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d %.3f %.3f %.3f %.3f %ld\n", rows, listed, shownAfterData, clicked, disconnected,
                usage.ru_maxrss);
    return dialogs.failed ? 1 : 0;
}
