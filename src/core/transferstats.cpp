#include "core/transferstats.h"

#include "core/numberpattern.h"

#include <charconv>
#include <chrono>
#include <cmath>

uint64_t tickCount()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void BeginProgress(TransferStats& stats, int64_t totalBytes)
{
    stats = TransferStats{};
    stats.TotalBytes = totalBytes;
}

void BeginFileProgress(TransferStats& stats, uint64_t nowTicks)
{
    stats.FileBytes = 0;
    stats.FileElapsedMs = 0;
    stats.FileStartTicks = nowTicks;
}

void UpdateProgress(TransferStats& stats, int64_t bytes, uint64_t nowTicks)
{
    stats.FileBytes += bytes;
    stats.DoneBytes += bytes;
    if (stats.FileBytes == 0)
        return;
    stats.FileElapsedMs = static_cast<int64_t>(nowTicks - stats.FileStartTicks);
    if (stats.FileElapsedMs == 0)
        return;
    const double seconds = static_cast<double>(stats.FileElapsedMs) / 1000.0;
    // The mean of this file's average rate and the previous value: a light smoothing that is
    // not reset between files.
    stats.Speed =
        static_cast<float>((static_cast<double>(stats.FileBytes) / 1000.0 / seconds + stats.Speed) / 2.0);
}

void EndFileProgress(TransferStats& stats)
{
    // Halves go to the even neighbour (the default rounding mode).
    stats.PreviousSeconds +=
        static_cast<int64_t>(std::nearbyint(static_cast<double>(stats.FileElapsedMs) / 1000.0));
    // Counted in PreviousSeconds now: the texts, shown again before the next file starts,
    // must not add it a second time.
    stats.FileElapsedMs = 0;
}

ProgressTexts progressTexts(const TransferStats& stats, char separator)
{
    ProgressTexts t;
    t.lbFar =
        formatNumberPattern(static_cast<double>(stats.DoneBytes) / 1024.0, "### ### ###.##", separator) +
        " Kb";
    t.lbLeft = formatNumberPattern(static_cast<double>(stats.TotalBytes - stats.DoneBytes) / 1024.0,
                                   "### ### ###.##", separator) +
               " Kb";
    if (stats.FileBytes != 0 && stats.FileElapsedMs != 0) {
        const double seconds = static_cast<double>(stats.FileElapsedMs) / 1000.0;
        t.lbTime =
            formatNumberPattern(seconds + static_cast<double>(stats.PreviousSeconds), "### ###", separator) +
            " s";
        t.lbSpeed = formatNumberPattern(stats.Speed, "#.##", separator) + " Kbps";
        if (stats.Speed > 0)
            t.lbTimeLeft = formatNumberPattern(static_cast<double>(stats.TotalBytes - stats.DoneBytes) /
                                                   1000.0 / stats.Speed,
                                               "### ###", separator) +
                           " s";
    }
    return t;
}

std::string totalText(int64_t totalBytes, char separator)
{
    return formatNumberPattern(static_cast<double>(totalBytes) / 1024.0, "### ### ###.##", separator) + " Kb";
}

std::string plainKbText(int64_t totalBytes, char separator)
{
    // The shortest text that reads back as the same number, as a plain conversion gives it.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(totalBytes) / 1024.0);
    std::string text(buffer, result.ptr);
    for (char& c : text)
        if (c == '.')
            c = separator;
    return text;
}
