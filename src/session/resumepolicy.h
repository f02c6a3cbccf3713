#pragma once

// Where the next try of a broken file starts: from the bytes already moved, or from the first
// byte. Each caller gathers the facts (what it holds, what the server says now); the decision
// is made here only, for downloads and uploads, for every caller and every protocol.

#include <cstdint>
#include <optional>
#include <string>

/// What a download knows when it is about to try a file again.
struct DownloadFacts
{
    uint64_t have = 0;                  ///< bytes of the file held locally
    std::optional<uint64_t> size;       ///< the file's size when the held bytes began
    std::optional<uint64_t> sizeNow;    ///< the file's size as the server gives it now
    std::optional<std::string> time;    ///< the file's time then, where the server tells one
    std::optional<std::string> timeNow; ///< and now
    std::optional<bool> partMatches;    ///< a digest of the held bytes against the server's
    bool canRestart = false;            ///< the server restarts transfers, and honoured it so far
    bool ranLong = false;               ///< more came than the file holds: nothing held is good
};

/// What an upload knows when it is about to try a file again.
struct UploadFacts
{
    uint64_t length = 0;             ///< the local file's length, as it is being sent
    std::optional<uint64_t> held;    ///< the size of the server's part, where it gave one
    std::optional<bool> heldMatches; ///< a digest of the server's part against the file's start
    bool canAppend = false;          ///< the server adds to files, and did not refuse it so far
};

struct ResumeVerdict
{
    enum class From
    {
        Start,  ///< everything again, from the first byte
        Offset, ///< from `offset` on
        Done,   ///< the other side holds the whole file already
    };
    From from = From::Start;
    uint64_t offset = 0;
    /// Resuming without having seen that the file is unchanged: the server tells neither a
    /// time nor a digest. The caller says so in the log.
    bool unchecked = false;
};

ResumeVerdict resumeDownload(const DownloadFacts& facts);
ResumeVerdict resumeUpload(const UploadFacts& facts);
