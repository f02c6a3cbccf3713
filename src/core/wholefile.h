#pragma once

#include <string>
#include <string_view>

/// Replaces the file at `path` with `text` in one step, synced first, so that a crash leaves
/// the old content or the new one, never half of either. The file is readable by the user
/// alone. False with the system's reason in `error`; the old file is then untouched.
bool replaceWholeFile(const std::string& path, std::string_view text, std::string& error);
