// The memory a plan of 100,000 files in 1,111 folders takes: the walk of a remote tree made up
// on the fly (or, given a path, of that local folder), with the peak resident size before and
// after. Fails past 200 MiB.

#include "session/folderplan.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// Three levels of ten folders under the top; 100 files in each of the 1,000 at the bottom.
std::optional<std::vector<ftp::Entry>> madeUp(const std::string& folder, ftp::Failure&)
{
    const std::string top = "/home/someone/projects/archive";
    std::vector<ftp::Entry> entries;
    if (folder.size() < top.size())
        return entries; // the top's parent
    const auto depth = std::count(folder.begin() + static_cast<long>(top.size()), folder.end(), '/');
    for (int i = 0; i < (depth < 3 ? 10 : 100); ++i) {
        ftp::Entry e;
        e.isDir = depth < 3;
        e.name = (e.isDir ? "folder-" : "photo-2026-12-17-") + std::to_string(i) + (e.isDir ? "" : ".jpeg");
        e.size = e.isDir ? 4096 : 1'000'000 + i;
        e.modified = 1'800'000'000 + i;
        e.unique = "803g" + std::to_string(std::hash<std::string>{}(folder + e.name));
        entries.push_back(std::move(e));
    }
    return entries;
}

RemoteLister nothingThere()
{
    return [](const std::string&, ftp::Failure&) { return std::vector<ftp::Entry>{}; };
}

} // namespace

int main(int argc, char** argv)
{
    const long before = peakKiB();
    std::atomic<bool> cancel{false};
    FolderPlan plan;
    ftp::Failure why;
    const bool ok = argc > 1 ? walkLocalFolder(argv[1], "/upload/", nothingThere(), cancel, {}, plan, why)
                             : walkRemoteFolder("/home/someone/projects/archive", "/home/me/Downloads/",
                                                madeUp, cancel, {}, plan, why);
    const long after = peakKiB();
    std::printf("%zu files in %zu folders: peak resident %ld KiB before the walk, %ld KiB after\n",
                plan.files.size(), plan.folders.size(), before, after);
    if (!ok) {
        std::printf("walk failed: %s\n", why.text().c_str());
        return 1;
    }
    if (argc == 1 && plan.files.size() != 100'000) {
        std::printf("expected 100000 files\n");
        return 1;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own bookkeeping swamps the figure: it tells nothing here.
    std::printf("not judged under the address sanitizer\n");
    return 77; // ctest's SKIP_RETURN_CODE
#else
    return after < 200 * 1024 ? 0 : 1;
#endif
}
