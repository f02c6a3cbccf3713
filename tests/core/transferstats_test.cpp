/*
 * Covers two sides of a transfer: the progress figures shown while it runs, and the local file it
 * fills. Progress goes from BeginProgress with the total, through BeginFileProgress,
 * UpdateProgress and EndFileProgress for each file, with times passed in as milliseconds so that
 * no test waits. A DownloadFile collects its bytes under a temporary name and then either commits
 * to the target, is kept with a record for a later resume, or vanishes. The clean-up tests set
 * file times against a fixed now for the same reason.
 */
#include "core/localio.h"
#include "core/transferstats.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(TransferStats, LabelsFollowTheStatisticsSteps)
{
    TransferStats s;
    BeginProgress(s, 2500);
    // 2500 / 1024 is exactly 2.44140625; this text shows it in full, while totalText rounds to two
    // decimals.
    EXPECT_EQ(plainKbText(2500, '.'), "2.44140625");
    EXPECT_EQ(plainKbText(0, '.'), "0");
    EXPECT_EQ(totalText(2500, '.'), "  2.44 Kb");
    EXPECT_EQ(totalText(0, '.'), "  . Kb");

    BeginFileProgress(s, 10'000);
    UpdateProgress(s, 0, 10'000); // nothing moved yet: no time, speed or time left
    ProgressTexts t = progressTexts(s, '.');
    EXPECT_EQ(t.lbFar, "  . Kb");
    EXPECT_FALSE(t.lbTime);

    // The byte count is what moved since the last call, not a running total. 1024 bytes in 500 ms
    // make 2.048 bytes/ms, and 2500 - 1024 = 1476 bytes are left.
    UpdateProgress(s, 1024, 10'500);
    t = progressTexts(s, '.');
    EXPECT_FLOAT_EQ(s.Speed, 1.024f); // half the measured 2.048 bytes/ms: the first value of a run
    EXPECT_EQ(t.lbFar, "  1. Kb");
    EXPECT_EQ(t.lbLeft, "  1.44 Kb");
    EXPECT_EQ(t.lbTime, " 1 s");
    // The speed in bytes per ms is printed as it stands, 1.024 as 1.02.
    EXPECT_EQ(t.lbSpeed, "1.02 Kbps");
    // 1476 bytes at 1.024 bytes/ms take about 1441 ms, shown as 1 s.
    EXPECT_EQ(t.lbTimeLeft, " 1 s");

    // PreviousSeconds sums the whole seconds of finished files; a running file's time is added to
    // it for display.
    EndFileProgress(s); // 0.5 s rounds to the even neighbour, 0
    EXPECT_EQ(s.PreviousSeconds, 0);
    BeginFileProgress(s, 20'000);
    UpdateProgress(s, 1476, 23'500);
    EndFileProgress(s); // 3.5 s rounds to 4
    EXPECT_EQ(s.PreviousSeconds, 4);
    // The texts shown once a file has ended (after a Cancel's box, say) count its time once.
    t = progressTexts(s, '.');
    // 8 would be the 4 s already in PreviousSeconds plus the same file's 4 s again.
    EXPECT_NE(t.lbTime, " 8 s");
    BeginFileProgress(s, 30'000);
    UpdateProgress(s, 100, 32'000);
    // The 4 s of finished files plus 2 s for this one.
    EXPECT_EQ(progressTexts(s, '.').lbTime, " 6 s");
}

TEST(TransferStats, SizesBeyondFourGibibytesAddUp)
{
    // Past the range of 32 bits: 2^32 bytes are 4 194 304 Kb, and the other 2500 add 2.44.
    const int64_t big = (int64_t(1) << 32) + 2500;
    TransferStats s;
    BeginProgress(s, big);
    BeginFileProgress(s, 0);
    // Four steps of 2^30 bytes reach exactly 2^32, where a 32-bit sum would be back at 0.
    for (int i = 0; i < 4; ++i)
        UpdateProgress(s, int64_t(1) << 30, 1000 + i);
    UpdateProgress(s, 2500, 2000);
    EXPECT_EQ(s.DoneBytes, big);
    ProgressTexts t = progressTexts(s, '.');
    EXPECT_EQ(t.lbFar, "4 194 306.44 Kb");
    EXPECT_EQ(t.lbLeft, "  . Kb");
    EXPECT_EQ(totalText(big, '.'), "4 194 306.44 Kb");

    // A file that grew since it was listed moves more than the total: the rest goes negative.
    UpdateProgress(s, 2048, 2001);
    EXPECT_EQ(progressTexts(s, '.').lbLeft, "-  2. Kb");
}

TEST(LocalIo, SafeNames)
{
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs"})
        EXPECT_FALSE(isSafeLocalName(bad)) << bad;
    EXPECT_FALSE(isSafeLocalName(std::string("a\0b", 3)));
    // Dots are refused as a whole name, not as part of one, and a backslash is an ordinary
    // character in a Linux file name.
    for (const char* good : {"a", "..a", "a..", ".hidden", "with space", "back\\slash"})
        EXPECT_TRUE(isSafeLocalName(good)) << good;
}

TEST(LocalIo, DownloadReplacesTheTargetOnlyOnCommit)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("quillon-localio-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "target") << "old contents";
    {
        // Goes out of scope without a commit, so its destructor has to clean up.
        DownloadFile d;
        ASSERT_TRUE(d.create(dir.string() + "/"));
        // rfind with position 0 tests whether the name starts with the prefix.
        EXPECT_EQ(fs::path(d.temporaryPath()).filename().string().rfind(TemporaryPrefix, 0), 0u);
        ASSERT_TRUE(d.write("new", 3));
        // Not committed: the temporary file goes, the target stays.
    }
    std::ifstream in(dir / "target");
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(contents, "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    DownloadFile d;
    ASSERT_TRUE(d.create(dir.string() + "/"));
    std::string big(3 << 20, 'z'); // passes the write buffer
    ASSERT_TRUE(d.write(big.data(), big.size()));
    ASSERT_TRUE(d.commit((dir / "target").string()));
    // The full size shows that commit also writes out what was still in the buffer.
    EXPECT_EQ(fs::file_size(dir / "target"), big.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    DownloadFile nowhere;
    EXPECT_FALSE(nowhere.create((dir / "missing").string() + "/"));
    // The system's own text for ENOENT, passed on as the error.
    EXPECT_EQ(nowhere.error(), "No such file or directory");
    fs::remove_all(dir);
}

TEST(LocalIo, StaleTemporaryDownloadsAreRemoved)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("quillon-stale-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Handed to the clean-up in place of the clock, so ages are exact.
    const int64_t now = 2'000'000'000;
    // To be removed, a name needs the prefix, exactly 12 lower-case letters or digits, and .part,
    // and the file must be old enough: an hour is too young, two days are not.
    struct
    {
        const char* name;
        int64_t age;
        bool removed;
    } cases[] = {
        {".quillon-0123456789az.part", 2 * 24 * 3600, true},
        {".quillon-abcdefghijkl.part", 3600, false},   // a download may still be writing it
        {".quillon-notes.part", 2 * 24 * 3600, false}, // the user's own, merely alike
        {".quillon-0123456789AZ.part", 2 * 24 * 3600, false},
        {".quillon-0123456789az0.part", 2 * 24 * 3600, false},
        {".quillon-0123456789az.txt", 2 * 24 * 3600, false},
        {".other-0123456789az.part", 2 * 24 * 3600, false},
        {"quillon-0123456789az.part", 2 * 24 * 3600, false},
    };
    // Sets access and modification time alike. AT_SYMLINK_NOFOLLOW makes it age a link itself
    // rather than its target.
    const auto age = [&](const fs::path& path, int64_t seconds) {
        const timespec times[2] = {{now - seconds, 0}, {now - seconds, 0}};
        return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    for (const auto& c : cases) {
        std::ofstream(dir / c.name) << "x";
        ASSERT_EQ(age(dir / c.name, c.age), 0);
    }
    // A link named like ours goes nowhere, and nor does what it points at.
    fs::create_directories(dir / "kept");
    std::ofstream(dir / "kept" / "file") << "x";
    ASSERT_EQ(age(dir / "kept" / "file", 3 * 24 * 3600), 0);
    // The name fits the pattern and the link is three days old, so being a link is the one thing
    // that spares it.
    fs::create_symlink(dir / "kept" / "file", dir / ".quillon-zzzzzzzzzzzz.part");
    ASSERT_EQ(age(dir / ".quillon-zzzzzzzzzzzz.part", 3 * 24 * 3600), 0);

    // Returns how many files were removed.
    EXPECT_EQ(removeStaleDownloads(dir.string() + "/", now), 1);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(dir / ".quillon-zzzzzzzzzzzz.part"));
    EXPECT_TRUE(fs::exists(dir / "kept" / "file"));
    fs::remove_all(dir);
}

TEST(LocalIo, AKeptDownloadIsFoundByItsFileAndCleanedUpAfterAWeek)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("quillon-kept-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string folder = dir.string() + "/";
    // Size and time are left blank because the lookup does not compare them: this still finds the
    // record stored with size 1000.
    const KeptDownload wanted{"ftp.example.org 21", "anna", "/pub/big.iso", 0, {}};

    // A download that broke is kept with its record, and found again by server, user and path.
    DownloadFile first;
    ASSERT_TRUE(first.create(folder));
    ASSERT_TRUE(first.write("12345", 5));
    const std::string part = first.temporaryPath();
    // Writes the record beside the partial file and gives up the removal that would otherwise
    // follow.
    ASSERT_TRUE(first.keep({"ftp.example.org 21", "anna", "/pub/big.iso", 1000, "20261217093000"}));
    ASSERT_TRUE(fs::exists(part)); // not removed when `first` goes
    struct
    {
        const char* id;
        KeptDownload wanted;
        bool found;
    } lookups[] = {
        {"same-file", wanted, true},
        {"other-path", {"ftp.example.org 21", "anna", "/pub/other.iso", 0, {}}, false},
        {"other-user", {"ftp.example.org 21", "bob", "/pub/big.iso", 0, {}}, false},
        {"other-port", {"ftp.example.org 2121", "anna", "/pub/big.iso", 0, {}}, false},
    };
    for (const auto& l : lookups) {
        const auto kept = findKeptDownload(folder, l.wanted);
        ASSERT_EQ(kept.has_value(), l.found) << l.id;
        if (kept) {
            EXPECT_EQ(kept->first, part);
            // The size comes from the record; the partial file itself holds 5 bytes.
            EXPECT_EQ(kept->second.size, 1000u);
            EXPECT_EQ(kept->second.time, "20261217093000");
        }
    }

    // Taken up, it goes on where it ended; once committed, the record goes with it.
    {
        DownloadFile again;
        // Takes over the existing partial file, so the next write lands after its 5 bytes.
        ASSERT_TRUE(again.adopt(findKeptDownload(folder, wanted)->first));
        EXPECT_EQ(again.length(), std::optional<uint64_t>(5));
        ASSERT_TRUE(again.write("678", 3));
        ASSERT_TRUE(again.commit(folder + "big.iso"));
    }
    std::ifstream in(dir / "big.iso");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "12345678");
    EXPECT_FALSE(findKeptDownload(folder, wanted));
    // The finished file is alone in the folder: partial file and record are both gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

    // The clean-up gives a kept download a week; a record without its file goes.
    const int64_t now = 2'000'000'000;
    // Returns nothing because ASSERT_EQ leaves the function with a plain return, which a lambda
    // with a result could not compile.
    const auto age = [&](const fs::path& path, int64_t days) {
        const timespec times[2] = {{now - days * 24 * 3600, 0}, {now - days * 24 * 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    std::vector<std::string> parts;
    // One on each side of the week's limit: 3 days stays, 8 days goes.
    for (int days : {3, 8}) {
        DownloadFile d;
        ASSERT_TRUE(d.create(folder));
        parts.push_back(d.temporaryPath());
        ASSERT_TRUE(d.keep({"h 21", "u", "/f" + std::to_string(days), 10, ""}));
        // The partial file alone is given an age; its record keeps the time it was written.
        age(parts.back(), days);
    }
    std::ofstream(dir / ".quillon-orphan000000.resume") << "no file of its own";
    std::ofstream(dir / ".quillon-linked000000.part") << "x";
    // Three days is too old for a plain leftover but young enough for a kept download, so the
    // outcome shows whether the linked record counted.
    age(dir / ".quillon-linked000000.part", 3);
    fs::create_symlink(dir / ".quillon-linked000000.part", dir / ".quillon-linked000000.resume");
    // Two partial files, the one of 8 days and the linked one; the orphaned record goes as well
    // but is not counted.
    EXPECT_EQ(removeStaleDownloads(folder, now), 2);
    EXPECT_TRUE(fs::exists(parts[0]));
    EXPECT_TRUE(findKeptDownload(folder, {"h 21", "u", "/f3", 0, {}}));
    EXPECT_FALSE(fs::exists(parts[1]));
    EXPECT_FALSE(fs::exists(dir / ".quillon-orphan000000.resume"));
    // A link for a record keeps nothing alive, and is not followed.
    EXPECT_FALSE(fs::exists(dir / ".quillon-linked000000.part"));
    // is_symlink looks at the link itself; exists would follow it to the removed file and say no.
    EXPECT_TRUE(fs::is_symlink(dir / ".quillon-linked000000.resume"));
    fs::remove_all(dir);
}

TEST(LocalIo, AReplacedFileKeepsItsPermissions)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("quillon-modes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The mask holds for the whole process, so the old one is kept and put back at the end. With
    // 022 a new file gets 0666 less 022, which is 0644.
    const mode_t mask = ::umask(022);
    struct
    {
        const char* name;
        int before; ///< the mode of the file replaced; -1 for none
        unsigned after;
    } cases[] = {
        {"private", 0600, 0600},        {"shared", 0664, 0664}, {"new", -1, 0644},
        {"setuid", 04755, 0755}, // the new bytes are not what was granted the right
        {"setgid-sticky", 03775, 0775},
    };
    // A failed stat gives 01000000, a value outside 07777 that matches none of the expected modes.
    const auto mode = [](const std::string& path) {
        struct stat info
        {
        };
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 01000000u;
    };
    for (const auto& c : cases) {
        // The mode is set with chmod after creation because the mask would turn 0664 into 0644.
        if (c.before >= 0) {
            std::ofstream(dir / c.name) << "old";
            ::chmod((dir / c.name).c_str(), static_cast<mode_t>(c.before));
        }
        DownloadFile d;
        ASSERT_TRUE(d.create(dir.string() + "/"));
        ASSERT_TRUE(d.write("new", 3));
        EXPECT_EQ(mode(d.temporaryPath()), 0600u) << c.name << ": readable by others while it fills";
        ASSERT_TRUE(d.commit((dir / c.name).string())) << d.error();
        // The permissions of the replaced file carry over, but the setuid, setgid and sticky bits
        // do not: 03775 becomes 0775.
        EXPECT_EQ(mode((dir / c.name).string()), c.after) << c.name;
    }
    ::umask(mask);
    fs::remove_all(dir);
}

} // namespace
