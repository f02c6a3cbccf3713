/*
 * Reads the network settings from an ini file into a Preferences object. load starts from the
 * default member values and passes each one as its own fallback, so an entry that is no number
 * leaves the default standing. For a number out of range the two readers differ: number() falls
 * back as well, while clampedNumber() takes the nearest limit.
 */
#include "core/preferences.h"

#include "core/inifile.h"
#include "core/paths.h"

#include <algorithm>
#include <charconv>

std::optional<int> wholeNumber(std::string_view text, int low, int high)
{
    int value = 0;
    // from_chars skips no blanks and stops at the first character that does not fit, so comparing
    // `end` with the end of the text refuses "12s" and " 12".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

namespace {

/// `key` of the network section in `path` when it is a whole number from `low` to `high`;
/// `fallback` otherwise.
int number(const std::string& path, const char* key, int fallback, int low, int high)
{
    return wholeNumber(GetPrivateProfileStringA("Network", key, "", path, 32), low, high).value_or(fallback);
}

/// `key` of the network section as a whole number brought into `low` to `high`; `fallback`
/// when it is no whole number.
int clampedNumber(const std::string& path, const char* key, int fallback, int low, int high)
{
    const std::string text = GetPrivateProfileStringA("Network", key, "", path, 32);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size())
        return fallback;
    // On overflow from_chars leaves `value` unchanged but still moves `end` past all the digits,
    // so the sign alone tells which limit was passed.
    if (error == std::errc::result_out_of_range)
        return text.front() == '-' ? low : high;
    if (error != std::errc())
        return fallback;
    // Clamping before the cast matters: 5000000000 becomes `high` instead of being cut to an int.
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

} // namespace

std::string Preferences::defaultPath()
{
    return xdgBaseFolder("XDG_CONFIG_HOME", "/.config") + "/quillon/quillon.ini";
}

Preferences Preferences::load(const std::string& path)
{
    Preferences p;
    p.file = path;
    p.keepAliveSeconds = number(path, "KeepAliveSeconds", p.keepAliveSeconds, 0, 3600);
    p.keepAliveLimitMinutes = number(path, "KeepAliveLimitMinutes", p.keepAliveLimitMinutes, 1, 24 * 60);
    p.transferRetries = number(path, "TransferRetries", p.transferRetries, 0, 20);
    p.retryFirstWaitSeconds = number(path, "RetryFirstWaitSeconds", p.retryFirstWaitSeconds, 0, 60);
    p.retryBudgetSeconds = number(path, "RetryBudgetSeconds", p.retryBudgetSeconds, 0, 24 * 60 * 60);
    // The flag passes through as 1 or 0; an entry such as "2" or "yes" keeps the default.
    p.reconnect = number(path, "Reconnect", p.reconnect ? 1 : 0, 0, 1) == 1;
    // "50" gives 10 connections here, where number() would have kept the default.
    p.folderConnections = clampedNumber(path, "FolderConnections", p.folderConnections, 1, 10);
    return p;
}
