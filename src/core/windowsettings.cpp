/*
 * Keeps the main window's layout in one section of the settings file. load passes each value
 * through a range check, and save writes an unset value as empty text, which load takes as unset
 * again. Both must therefore agree on the key names and on the comma-separated form that joined
 * writes and widths reads.
 */
#include "core/windowsettings.h"

#include "core/inifile.h"
#include "core/preferences.h"

#include <filesystem>
#include <utility>

#include <sys/stat.h>

namespace {

constexpr const char* section = "Window";
constexpr int maxCoordinate = 100000;
constexpr int maxColumns = 8;

std::optional<int> number(const std::string& path, const char* key, int low, int high)
{
    // A missing key reads as empty text, which is no whole number, so it gives nullopt just as a
    // bad value does.
    return wholeNumber(GetPrivateProfileStringA(section, key, "", path, 32), low, high);
}

/// Widths separated by commas, each from 1 to `maxCoordinate`; empty when any is not.
std::vector<int> widths(const std::string& path, const char* key)
{
    const std::string text = GetPrivateProfileStringA(section, key, "", path, 256);
    std::vector<int> result;
    std::size_t start = 0;
    // For "120,80", start goes 0, 4, 7: the last comma is taken to be at the end, 6, so start
    // passes the size and the loop ends. After a trailing comma start equals the size, and the
    // empty piece rejects the whole list.
    while (!text.empty() && start <= text.size() && result.size() < maxColumns) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const auto width = wholeNumber(std::string_view(text).substr(start, comma - start), 1, maxCoordinate);
        if (!width)
            return {};
        result.push_back(*width);
        start = comma + 1;
    }
    // Text is left only when the loop stopped at maxColumns, or when the text was empty from the
    // start.
    if (start <= text.size())
        return {}; // more than there are columns
    return result;
}

std::string joined(const std::vector<int>& values)
{
    std::string text;
    for (int v : values)
        text += (text.empty() ? "" : ",") + std::to_string(v);
    return text;
}

} // namespace

WindowSettings WindowSettings::load(const std::string& path)
{
    WindowSettings s;
    s.x = number(path, "X", -maxCoordinate, maxCoordinate);
    s.y = number(path, "Y", -maxCoordinate, maxCoordinate);
    s.width = number(path, "Width", 1, maxCoordinate);
    s.height = number(path, "Height", 1, maxCoordinate);
    // An unset optional never equals 1, so a missing or bad value means not maximized.
    s.maximized = number(path, "Maximized", 0, 1) == 1;
    s.split = number(path, "Split", 0, 1000);
    s.localColumns = widths(path, "LocalColumns");
    s.remoteColumns = widths(path, "RemoteColumns");
    return s;
}

bool WindowSettings::save(const std::string& path, std::string& error) const
{
    std::vector<std::pair<std::string, std::string>> values;
    const auto put = [&values](const char* key, const std::optional<int>& value) {
        // Unset values are written too, so that an older number in the file does not survive.
        values.emplace_back(key, value ? std::to_string(*value) : std::string());
    };
    put("X", x);
    put("Y", y);
    put("Width", width);
    put("Height", height);
    put("Maximized", maximized ? 1 : 0);
    put("Split", split);
    values.emplace_back("LocalColumns", joined(localColumns));
    values.emplace_back("RemoteColumns", joined(remoteColumns));
    // The first save of a fresh account makes the settings folder, private as the profiles'.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    ::mkdir(folder.parent_path().c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return writeProfileValues(section, values, path, error);
}
