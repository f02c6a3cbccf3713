#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The running statistics of one transfer run. Counts are 64-bit, so files and batches of any
/// size add up; `DoneBytes` may pass `TotalBytes` when a file grew since it was listed.
struct TransferStats
{
    int64_t TotalBytes = 0;
    int64_t DoneBytes = 0;
    int64_t FileBytes = 0;
    uint64_t FileStartTicks = 0; ///< milliseconds of a monotonic clock
    int64_t FileElapsedMs = 0;
    int64_t PreviousSeconds = 0;
    float Speed = 0; ///< bytes per millisecond, smoothed
};

/// Milliseconds of a monotonic clock.
uint64_t tickCount();

void BeginProgress(TransferStats& stats, int64_t totalBytes);
void BeginFileProgress(TransferStats& stats, uint64_t nowTicks);
void UpdateProgress(TransferStats& stats, int64_t bytes, uint64_t nowTicks);
void EndFileProgress(TransferStats& stats);

/// The texts of the progress window's value labels for the current statistics. The time,
/// speed and time-left texts are there only once the current file has moved bytes in a
/// measurable time; until then those labels keep what they showed.
struct ProgressTexts
{
    std::string lbFar;
    std::string lbLeft;
    std::optional<std::string> lbTime;
    std::optional<std::string> lbSpeed;
    std::optional<std::string> lbTimeLeft;
};

ProgressTexts progressTexts(const TransferStats& stats, char decimalSeparator);
/// The batch total at the start of a run: "### ### ###.##" Kb for `lbCelkem`, and the
/// plain number of Kb for `lbLeft`.
std::string totalText(int64_t totalBytes, char decimalSeparator);
std::string plainKbText(int64_t totalBytes, char decimalSeparator);
