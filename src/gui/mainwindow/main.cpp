#include "core/commandline.h"
#include "core/preferences.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/mainwindow/starturl.h"
#include "gui/widgets/qtdialogs.h"
#include "gui/widgets/waithook.h"
#include "session/tracefile.h"
#include "session/wininet.h"

#include <QApplication>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>

namespace {

/// The user's locale (LC_TIME, LC_NUMERIC) for dates, times and the decimal separator; the
/// classic one when the environment names a locale the system does not have.
std::locale userLocale()
{
    std::setlocale(LC_ALL, "");
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const auto commandLine = parseCommandLine({argv + 1, argv + argc}, std::getenv("QUILLON_TRACE"));
    if (!commandLine) {
        std::fprintf(stderr, "%s\n", UsageLine);
        return 2;
    }
    // Answered before Qt starts, so they work without a display.
    if (commandLine->request == CommandLine::Request::Help) {
        std::fputs(helpText().c_str(), stdout);
        return 0;
    }
    if (commandLine->request == CommandLine::Request::Version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    // The address is kept; the copy in the process list loses its password.
    for (int i = 1; i < argc; ++i)
        maskUrlPassword(argv[i]);
    std::unique_ptr<TraceFile> trace;
    if (commandLine->traceFile) {
        std::string error;
        trace = TraceFile::open(*commandLine->traceFile, error);
        if (!trace) {
            std::fprintf(stderr, "quillon: %s\n", error.c_str());
            return 1;
        }
        InternetSetTrace([&trace](ftp::TraceKind kind, std::string_view text) { trace->write(kind, text); });
    }

    // Qt takes its own options (-style, -platform, ...) out of the arguments here.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    // Docks and task bars match the window to its desktop entry and icon by this name.
    QGuiApplication::setDesktopFileName("app.quillon.Quillon");
    QtDialogs dialogs;
    installWaitHook();
    frmmain window(dialogs, userLocale(), Preferences::load());
    window.show();
    if (commandLine->url)
        QTimer::singleShot(0, &window, [&window, url = *commandLine->url] { StartFromUrl(window, url); });
    return app.exec();
}
