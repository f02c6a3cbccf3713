#pragma once

#include "wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sftp {

/// ATTRS flags: which fields follow. Version 3 defines these and no others.
enum AttrFlags : std::uint32_t
{
    AttrSize = 0x00000001,
    AttrOwner = 0x00000002, ///< SSH_FILEXFER_ATTR_UIDGID
    AttrPermissions = 0x00000004,
    AttrTimes = 0x00000008, ///< SSH_FILEXFER_ATTR_ACMODTIME
    AttrExtended = 0x80000000,
};

/// A file's attributes as SFTP carries them; a field the server left out stays empty.
struct Attributes
{
    struct Owner
    {
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        bool operator==(const Owner&) const = default;
    };
    /// Seconds since 1970, as version 3 has them (uint32).
    struct Times
    {
        std::uint32_t atime = 0;
        std::uint32_t mtime = 0;
        bool operator==(const Times&) const = default;
    };
    struct Extended
    {
        std::string type;
        std::string data;
        bool operator==(const Extended&) const = default;
    };

    std::optional<std::uint64_t> size;
    std::optional<Owner> owner;
    std::optional<std::uint32_t> permissions; ///< st_mode, the file type bits included
    std::optional<Times> times;
    std::vector<Extended> extended;

    bool operator==(const Attributes&) const = default;
};

/// The fewest bytes an ATTRS can take (its flags alone), for bounding counts of entries.
constexpr std::size_t minAttributesSize = 4;

/// Appends the attributes; false (nothing appended) when an extended pair is too long to send.
[[nodiscard]] bool putAttributes(std::string& out, const Attributes& attrs);

/// Reads attributes; on failure the reader holds the fault (BadFlags for bits we cannot skip,
/// since their fields' lengths are unknown).
bool readAttributes(Reader& in, Attributes& attrs);

} // namespace sftp
