// Times the local pane's listing of one folder (the rows the user sees, sizes, dates and
// icons included) on the offscreen platform, and prints the median milliseconds.
//
// Usage: local_listing_bench FOLDER [ROUNDS]

#include "core/dialogs.h"
#include "core/preferences.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/filelist.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

class NoDialogs final : public Dialogs
{
  public:
    Answer message(const std::string&, const std::string&, Icon, Buttons) override { return Answer::No; }
    std::optional<std::string> input(const std::string&, const std::string&, const std::string&) override
    {
        return std::nullopt;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NoDialogs dialogs;
    frmmain window(dialogs, std::locale::classic(), Preferences{});
    window.show();
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> times;
    int rows = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        window.setDir1Path(argv[1]);   // opening the folder lists it
        QApplication::processEvents(); // the rows are painted too
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        rows = window.ListView1->rows().rowCount();
        window.setDir1Path("/");
    }
    std::sort(times.begin(), times.end());
    std::printf("%.1f %d\n", times[times.size() / 2], rows);
    return 0;
}
