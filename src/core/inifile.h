#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small INI store with the private-profile semantics the profiles were designed around:
// section and key names match without regard to letter case, every other line of the file is
// kept as it is, and the file and section are created when missing. Each write replaces the
// whole file in one step (a temporary file renamed over it), so a crash never leaves half of it.

/// The value of `key` in `section` of the file, at most `maxChars` characters of it;
/// `fallback` when the file, the section or the key is missing.
std::string GetPrivateProfileStringA(const std::string& section, const std::string& key,
                                     const std::string& fallback, const std::string& path,
                                     std::size_t maxChars = std::string::npos);

/// The value of `key` in `section` of an INI text; nullopt when absent.
std::optional<std::string> iniValue(std::string_view text, const std::string& section,
                                    const std::string& key);

/// Sets `key` in `section` to `value`. False with the system's reason in `error` when the file
/// cannot be written (new files get mode 0600: profiles may hold passwords).
bool WritePrivateProfileStringA(const std::string& section, const std::string& key, const std::string& value,
                                const std::string& path, std::string& error);

/// Sets several keys of `section` in one replace of the file: either all of them are stored
/// or none. A file that is there but cannot be read (too large, unreadable) is left alone, with
/// the reason in `error`.
bool writeProfileValues(const std::string& section,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        const std::string& path, std::string& error);
