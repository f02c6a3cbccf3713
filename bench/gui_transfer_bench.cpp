// Moves one file through the real windows on the offscreen platform: the quick-connect bar,
// the file lists, the progress window and the download or upload engine, as a user would.
//
// Usage: gui_transfer_bench download|upload HOST PORT USER PASSWORD LOCAL_FOLDER FILE_NAME [REMOTE_FOLDER]
//   download: FILE_NAME from the server's login folder (or REMOTE_FOLDER) into LOCAL_FOLDER
//   upload:   FILE_NAME from LOCAL_FOLDER into the server's login folder (or REMOTE_FOLDER)
//   FILE_NAME "*" takes every file of the folder, as one batch.
//
// Prints "WINDOW_S SESSION_S CONNECT_S TRANSFER_S": the seconds from the start of main to the
// window shown; from the press on Connect to the completion box (login, listing, the folder
// opened, the transfer); from the press on Connect to the login folder listed; and from the
// press on Download or Upload to the completion box.

#include "core/dialogs.h"
#include "core/preferences.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/filelist.h"
#include "session/sessionstate.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

#include <chrono>
#include <cstdio>

namespace {

/// Answers every box with OK and remembers whether anything but the completion was said.
class BenchDialogs final : public Dialogs
{
  public:
    Answer message(const std::string& text, const std::string&, Icon, Buttons) override
    {
        if (text != "Data transfer completed.") {
            std::fprintf(stderr, "%s\n", text.c_str());
            failed = true;
        }
        return Answer::Ok;
    }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
    bool failed = false;
};

bool selectRows(FileListView* list, const QString& name)
{
    if (list->rows().rowCount() == 0)
        return false;
    if (name == "*") {
        // As Ctrl+A does it: one selection of every row.
        list->setCurrentIndex(list->rowIndex(0));
        list->selectAll();
        return true;
    }
    for (int i = 0; i < list->rows().rowCount(); ++i) {
        if (list->rows().text(i, 0) == name) {
            list->setCurrentIndex(list->rowIndex(i));
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 8 && argc != 9) {
        std::fprintf(
            stderr,
            "usage: %s download|upload HOST PORT USER PASSWORD LOCAL_FOLDER FILE_NAME [REMOTE_FOLDER]\n",
            argv[0]);
        return 2;
    }
    // Offscreen unless told otherwise (under Xvfb with the accessibility bridge, say).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    QApplication app(argc, argv);
    BenchDialogs dialogs;
    frmmain window(dialogs, std::locale::classic(), Preferences{});
    window.show();
    if (!window.setDir1Path(argv[6])) {
        std::fprintf(stderr, "cannot open %s\n", argv[6]);
        return 1;
    }
    // The user sees the window before pressing Connect: its first paint is not the session's.
    QApplication::processEvents();
    const auto shown = Clock::now();
    window.txtserver->setText(argv[2]);
    window.txtport->setText(argv[3]);
    window.txtuser->setText(argv[4]);
    window.txtpass->setText(argv[5]);
    window.Command4_Click();
    if (!SessionState.connected())
        return 1;
    const auto connected = Clock::now();
    if (argc == 9) {
        QStandardItem* folder = window.findNode(argv[8]);
        if (!folder) {
            std::fprintf(stderr, "no remote folder %s\n", argv[8]);
            return 1;
        }
        window.TView1->setCurrentIndex(folder->index());
        window.TView1_NodeClick(folder);
    }
    const QString name = QString::fromLocal8Bit(argv[7]);
    const bool upload = std::string(argv[1]) == "upload";
    if (!selectRows(upload ? window.ListView1 : window.ListView2, name)) {
        std::fprintf(stderr, "no row %s\n", argv[7]);
        return 1;
    }
    const auto pressed = Clock::now();
    if (upload)
        window.zLokUp_Click();
    else
        window.zRemDown_Click();
    if (dialogs.failed)
        return 1;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto done = Clock::now();
    std::printf("%.3f %.3f %.3f %.3f\n", seconds(shown - started), seconds(done - shown),
                seconds(connected - shown), seconds(done - pressed));
    return 0;
}
