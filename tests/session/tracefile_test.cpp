/*
 * Checks how trace text is turned into lines and how the file that takes them is opened. The table
 * hands traceLines a fixed stamp, so its result can be compared as a whole. The tests on disk open
 * real paths in a folder made anew for each of them, then judge the text, the permissions and the
 * error wording that TraceFile::open leaves behind.
 */
#include "session/tracefile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ftp::TraceKind;

namespace {

TEST(TraceFile, LinesTable)
{
    // The kind picks the mark, and every line of a longer text gets a stamp and mark of its own.
    // Control bytes come out as \x and two hex digits, so 0x1b cannot steer a terminal; tabs and
    // bytes above 0x7f stay as they are.
    struct
    {
        const char* id;
        TraceKind kind;
        // A std::string, since one case holds a NUL: its length of 9 is given outright, where a
        // plain literal would end after "226 a".
        std::string text;
        const char* lines;
    } cases[] = {
        {"command", TraceKind::Sent, "USER bob", "T > USER bob\n"},
        {"reply", TraceKind::Received, "230 Welcome", "T < 230 Welcome\n"},
        {"event", TraceKind::Event, "[READY] -> [DEAD]", "T * [READY] -> [DEAD]\n"},
        {"multi-line-reply", TraceKind::Received, "211-Features:\n MLST\n211 End",
         "T < 211-Features:\nT <  MLST\nT < 211 End\n"},
        {"empty", TraceKind::Event, "", "T * \n"},
        {"escape-sequence", TraceKind::Received, "550 \x1b[2J\rgone\x7f", "T < 550 \\x1b[2J\\x0dgone\\x7f\n"},
        {"nul-and-tab", TraceKind::Received, std::string("226 a\0b\tc", 9), "T < 226 a\\x00b\tc\n"},
        {"raw-bytes-kept", TraceKind::Sent, "CWD /caf\xE9", "T > CWD /caf\xE9\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(traceLines(c.kind, c.text, "T"), c.lines) << c.id;
}

class TraceFileOnDisk : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("quillon-trace-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    static unsigned mode(const fs::path& p)
    {
        struct stat st
        {
        };
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path folder;
};

TEST_F(TraceFileOnDisk, NewFileIsPrivateAndStampsEveryLine)
{
    const fs::path path = folder / "new.log";
    std::string error;
    auto trace = TraceFile::open(path, error);
    ASSERT_TRUE(trace) << error;
    trace->write(TraceKind::Sent, "NOOP");
    EXPECT_EQ(mode(path), 0600u);
    const std::string text = read(path);
    EXPECT_TRUE(
        std::regex_search(text, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \* Trace started\n)"
                                           R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} > NOOP\n$)")))
        << text;
}

// Opening must add to the old text, not cut it off, and must tighten the permissions of a file
// others could read until then.
TEST_F(TraceFileOnDisk, ExistingFileKeepsItsTextAndBecomesPrivate)
{
    const fs::path path = folder / "old.log";
    std::ofstream(path) << "earlier run\n";
    ::chmod(path.c_str(), 0644);
    std::string error;
    auto trace = TraceFile::open(path, error);
    ASSERT_TRUE(trace) << error;
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(read(path).rfind("earlier run\n", 0), 0u);
    EXPECT_NE(read(path).find("Trace started"), std::string::npos);
}

TEST_F(TraceFileOnDisk, LinksFoldersAndMissingFoldersAreRefused)
{
    // The target starts with known text and mode 0644, so an open that followed the link would
    // show in either of them at the end.
    const fs::path target = folder / "target";
    std::ofstream(target) << "keep\n";
    ::chmod(target.c_str(), 0644);
    fs::create_symlink(target, folder / "link");
    struct
    {
        fs::path path;
        const char* reason;
    } cases[] = {
        {folder / "link", "it is a symbolic link"},
        {folder, "Is a directory"},
        {folder / "missing" / "x.log", "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(TraceFile::open(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(read(target), "keep\n");
    EXPECT_EQ(mode(target), 0644u);
}

} // namespace
