#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Calendar fields of a file time, as the server delivered them (no time-zone conversion).
struct SystemTime
{
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    int16_t hour = 0;
    int16_t minute = 0;
};

/// Picture indexes of the file lists and the remote tree.
enum IconIndex : int16_t
{
    IconPicture = 1,
    IconWebPage = 2,
    IconFile = 3,
    IconGif = 4,
    IconScript = 5,
    IconSound = 6,
    IconArchive = 7,
    IconVideo = 8,
    IconProgram = 9,
    IconText = 10,
    IconServer = 11,
    IconFolder = 12,
    IconFolderOpen = 13,
};

/// "5.3.2004 14:07": day.month.year hour:minute, only the minute padded.
std::string FormatFileDate(const SystemTime& time);
/// Picture index 1 to 10 for a file name, by its extension.
int16_t IconForExtension(std::string_view name);
/// 1-based position where the last occurrence of `find` begins in `text`, 0 when absent.
/// `start` counts from the end of `text`; `compare` 1 ignores letter case.
int32_t InStrRev(std::string_view text, std::string_view find, int32_t start, int32_t compare);
std::string Reverse(std::string_view text);

/// Calendar fields of seconds since 1970 (UTC, as the listing gives them).
SystemTime systemTimeFromUnix(int64_t seconds);

/// Size cell of a remote row: bytes / 1024 in the size pattern, then "Kb".
std::string remoteSizeText(uint64_t bytes, char decimalSeparator);
/// Size cell of a local row: bytes / 1000 in the size pattern, then " Kb".
std::string localSizeText(uint64_t bytes, char decimalSeparator);

/// The extension of a name for the rename questions: the text after the last "."; a name
/// without any "." counts whole as its own extension.
std::string extensionOf(std::string_view name);
