#include "common/qtdialogs.h"
#include "common/waithook.h"
#include "frmmain.h"

#include <QApplication>

#include <clocale>
#include <locale>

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
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    QtDialogs dialogs;
    installWaitHook();
    frmmain window(dialogs, userLocale());
    window.show();
    return app.exec();
}
