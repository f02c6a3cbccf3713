#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The local disk as the left pane sees it. Names and paths are the file system's bytes.

/// One file of a local folder. Size and time are absent when they could not be read.
struct LocalFile
{
    std::string name;
    std::optional<uint64_t> size;
    std::optional<int64_t> modified; ///< seconds since 1970
};

/// The regular files of a folder (links to regular files included), in the order the system
/// gives them. Names starting with "." are hidden files and are left out. A file that vanishes
/// or cannot be read between the listing and the query keeps its row with what could be read.
std::vector<LocalFile> listLocalFiles(const std::string& folder);

/// The subfolders of a folder, sorted, hidden ones left out.
std::vector<std::string> listSubfolders(const std::string& folder);

/// A folder path as LocalPath: ending in exactly one "/".
std::string withTrailingSlash(const std::string& folder);

/// The folder containing `path` ("/a/b" gives "/a", "/a" gives "/").
std::string parentFolder(const std::string& path);
/// The last part of a path ("/a/b" gives "b").
std::string lastPart(const std::string& path);

/// Results of the file commands: empty on success, else the system's reason.
struct LocalResult
{
    int error = 0; ///< errno, 0 on success
    std::string reason;
    explicit operator bool() const { return error == 0; }
};

LocalResult makeFolder(const std::string& path);
/// Removes an empty folder.
LocalResult removeFolder(const std::string& path);
LocalResult deleteFile(const std::string& path);
/// Renames without ever replacing an existing file (error EEXIST then).
LocalResult renameNoReplace(const std::string& from, const std::string& to);
