#pragma once

#include <optional>
#include <string>
#include <vector>

/// The main window as it was when it last closed, kept in the settings file's section "Window":
/// its place and size (as it was before being maximised), whether it was maximised, the split
/// between the local and remote columns, and the file lists' column widths. A missing or
/// unusable value (not a whole number, out of range) is left out, and the window keeps its
/// default for it.
struct WindowSettings
{
    std::optional<int> x, y;
    std::optional<int> width, height;
    bool maximized = false;
    /// The local column's share of the columns' width, in thousandths.
    std::optional<int> split;
    /// Widths of the visible columns, left to right; empty for the defaults.
    std::vector<int> localColumns, remoteColumns;

    /// The settings in `path`.
    static WindowSettings load(const std::string& path);
    /// Writes the section in one replace of the file (other sections are kept). False with the
    /// reason in `error` when it cannot be written.
    bool save(const std::string& path, std::string& error) const;

    bool operator==(const WindowSettings&) const = default;
};
