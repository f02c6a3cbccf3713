#pragma once

#include <cstddef>
#include <optional>
#include <string>

/// How a batch of downloads or uploads ended.
struct BatchEnd
{
    bool upload = false;
    std::size_t files = 0; ///< in the batch
    std::size_t done = 0;  ///< moved whole
    /// The run stopped at a file the server would not open; the files after it were not tried.
    bool stopped = false;
};

/// A desktop notification's two lines.
struct Notice
{
    std::string summary;
    std::string body;
};

/// What the desktop is told when a batch ends: nothing while the user is in the program
/// (`programActive`), who sees the closing box anyway, nor for an empty batch; else the
/// direction and the number of files, and which of them failed.
std::optional<Notice> batchNotice(const BatchEnd& end, bool programActive);
