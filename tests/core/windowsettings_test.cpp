// The main window's remembered size, place, split and columns: what is usable is taken, the
// rest left to the window's defaults.

#include "core/windowsettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test runs that overlap apart, and the ini file sits
// alone in that folder, so a test can remove the whole parent when it ends. Nothing is created
// here.
fs::path scratchFile(const char* name)
{
    return fs::temp_directory_path() / ("quillon-" + std::string(name) + "-" + std::to_string(::getpid())) /
           "quillon.ini";
}

TEST(WindowSettings, ReadWhatIsUsable)
{
    const fs::path file = scratchFile("window-read");
    fs::create_directories(file.parent_path());
    WindowSettings allSet;
    // A negative place is usable and is expected back, while the negative Height in the
    // out-of-range case is dropped.
    allSet.x = -20;
    allSet.y = 40;
    allSet.width = 1600;
    allSet.height = 1000;
    allSet.maximized = true;
    allSet.split = 400;
    allSet.localColumns = {133, 90, 120};
    allSet.remoteColumns = {200, 80, 140};
    // Keys are judged one by one: Height=x and the trailing comma of LocalColumns=100, lose only
    // their own values, while Width and the single remote column are still taken.
    WindowSettings partly;
    partly.width = 900;
    partly.remoteColumns = {150};
    struct
    {
        const char* id;
        const char* text; ///< nullptr for no file
        WindowSettings expected;
    } cases[] = {
        {"no-file", nullptr, {}},
        {"other-section", "[Network]\nWidth=900\n", {}},
        {"all-set",
         "[window]\nx=-20\nY=40\nWidth=1600\nHeight=1000\nMaximized=1\nSplit=400\nLocalColumns=133,90,120\n"
         "RemoteColumns=200,80,140\n",
         allSet},
        {"typos", "[Window]\nWidth=16OO\nHeight=\nMaximized=yes\nSplit=40%\nLocalColumns=133,,120\n", {}},
        {"out-of-range",
         "[Window]\nWidth=0\nHeight=-5\nX=200000\nSplit=1001\nRemoteColumns=0,80\nLocalColumns=1,2,3,4,5,6,7,"
         "8,9\n",
         {}},
        {"partly", "[Window]\nWidth=900\nHeight=x\nLocalColumns=100,\nRemoteColumns=150\n", partly},
    };
    for (const auto& c : cases) {
        // Without this, a case with no text would read the file of the case before it.
        fs::remove(file);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the load.
        if (c.text)
            std::ofstream(file) << c.text;
        EXPECT_EQ(WindowSettings::load(file.string()), c.expected) << c.id;
    }
    fs::remove_all(file.parent_path());
}

TEST(WindowSettings, SavedBesideOtherSectionsAndReadBack)
{
    const fs::path file = scratchFile("window-save");
    fs::remove_all(file.parent_path()); // the save makes the folder
    WindowSettings saved;
    saved.x = 10;
    saved.y = 20;
    saved.width = 1280;
    saved.height = 800;
    saved.split = 333;
    saved.localColumns = {133, 80, 115};
    saved.remoteColumns = {300, 90, 200};
    std::string error;
    ASSERT_TRUE(saved.save(file.string(), error)) << error;
    {
        // This gives the second save a foreign section to keep; the scope is left with the file
        // closed.
        std::ofstream(file, std::ios::app) << "[Network]\nTransferRetries=2\n";
    }
    WindowSettings again = saved;
    again.maximized = true;
    again.x.reset(); // a value not known is written empty, and read back as unknown
    ASSERT_TRUE(again.save(file.string(), error)) << error;
    // The first save left x=10 in the file, so equality also shows that the second one replaced
    // the old value.
    EXPECT_EQ(WindowSettings::load(file.string()), again);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Network]\nTransferRetries=2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LocalColumns=133,80,115\n"), std::string::npos) << text;
    fs::remove_all(file.parent_path());
}

} // namespace
