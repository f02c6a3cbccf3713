#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ftp {

/// One entry of a remote folder.
struct Entry
{
    std::string name; ///< raw bytes as the server sent them
    bool isDir = false;
    std::optional<uint64_t> size;    ///< unknown when absent or unreadable
    std::optional<int64_t> modified; ///< seconds since 1970-01-01 UTC; unknown when unreadable
    /// A symbolic link the listing shows as one (ls "l", MLSD "OS.unix=slink"): whether it leads
    /// to a folder is not known, and `size` is the link's own.
    bool isLink = false;
    std::string linkTarget; ///< where the link points, as listed; empty when not shown
    std::string unique;     ///< MLSD's "unique" fact: the same for every name of one file or folder
};

/// Reads folder listings, one line at a time, in these formats:
///
///   MLSD (RFC 3659)  type=file;size=1024;modify=20231231220500; notes.txt
///   Unix ls -l       -rw-r--r--   1 owner group   1024 Dec 31 22:05 notes.txt
///                    drwxr-xr-x   2 owner          512 Jan  3  2019 old        (no group)
///                    lrwxrwxrwx   1 0     0          7 Mar  1 10:00 web -> www  (numeric owners, link)
///                    crw-rw-rw-   1 root  root    1, 3 Mar  1 10:00 null       (device: size unknown)
///                    -rw-r--r--   1 owner group   1024 2023-12-31 22:05 notes.txt (long-iso dates)
///   DOS / IIS        12-31-23  10:05PM       <DIR>          folder
///                    12-31-2023  22:05             1024 notes.txt
///   EPLF             +i8388621.48594,m825718503,r,s280,\tdjb.html
///
/// "total N" lines, MLSD's cdir/pdir entries and lines it cannot read are skipped; names keep
/// their spaces and bytes exactly. Fed in chunks of any size.
class ListingParser
{
  public:
    static constexpr std::size_t maxLine = 64 * 1024;

    /// `now` (seconds since 1970, UTC) places Unix dates that carry a time instead of a year.
    explicit ListingParser(int64_t now);

    void feed(std::string_view bytes);
    /// Reads a last line that had no line end.
    void finish();
    std::vector<Entry>& entries() { return m_entries; }

  private:
    void takeLine(std::string_view line);

    int64_t m_now;
    std::string m_line;
    bool m_skipping = false; ///< inside a line longer than maxLine
    std::vector<Entry> m_entries;
};

/// Parses one listing line (no line end); nullopt for lines that name no entry.
std::optional<Entry> parseListLine(std::string_view line, int64_t now);

/// Seconds since 1970 for a calendar time taken as UTC; nullopt for an impossible date.
std::optional<int64_t> civilToUnix(int year, int month, int day, int hour, int minute, int second);

} // namespace ftp
