#pragma once

#include "attributes.h"
#include "fault.h"
#include "framer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The replies a server sends, each read from a Packet the framer handed out. A decoder reads
// only the type it is named for (BadType otherwise), checks every length against the packet's
// end and every count against the bytes left, and answers Fault::None or why not; its output
// is meaningful only on None. Names come back as the server sent them, bounded but unjudged.

namespace sftp {

/// STATUS codes of version 3. A server may send others; they are failures too.
enum class StatusCode : std::uint32_t
{
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};

struct Version
{
    struct Extension
    {
        std::string name;
        std::string data;
        bool operator==(const Extension&) const = default;
    };

    std::uint32_t version = 0;
    std::vector<Extension> extensions;

    /// The data of the extension offered by `name` ("1" for posix-rename), or nothing.
    std::optional<std::string_view> extension(std::string_view name) const;
};

struct Status
{
    StatusCode code = StatusCode::Ok;
    std::string message;  ///< the server's words, for the user
    std::string language; ///< their language tag, often empty
};

struct NameEntry
{
    std::string filename;
    std::string longname; ///< an `ls -l` line some servers fill; for show only
    Attributes attrs;
};

/// limits@openssh.com; a field is 0 where the server sets no limit of its own.
struct Limits
{
    std::uint64_t maxPacketLength = 0;
    std::uint64_t maxReadLength = 0;
    std::uint64_t maxWriteLength = 0;
    std::uint64_t maxOpenHandles = 0;
};

/// statvfs@openssh.com: statvfs(3)'s fields, in its order.
struct Statvfs
{
    static constexpr std::uint64_t readOnly = 0x1; ///< in `flag`: SSH_FXE_STATVFS_ST_RDONLY
    static constexpr std::uint64_t noSuid = 0x2;   ///< in `flag`: SSH_FXE_STATVFS_ST_NOSUID

    std::uint64_t bsize = 0;
    std::uint64_t frsize = 0;
    std::uint64_t blocks = 0;
    std::uint64_t bfree = 0;
    std::uint64_t bavail = 0;
    std::uint64_t files = 0;
    std::uint64_t ffree = 0;
    std::uint64_t favail = 0;
    std::uint64_t fsid = 0;
    std::uint64_t flag = 0;
    std::uint64_t namemax = 0;
};

/// VERSION: BadVersion for a server older than 3 (its packets differ from ours).
Fault decodeVersion(const Packet& packet, Version& out);
/// STATUS. Version 3 servers add a message and a language tag, but OpenSSH reads the code
/// alone, and some servers stop after it; a STATUS that ends after the code or after the
/// message is taken with the rest empty.
Fault decodeStatus(const Packet& packet, Status& out);
/// HANDLE: opaque bytes, at most maxHandleLength.
Fault decodeHandle(const Packet& packet, std::string& handle);
/// DATA: a view into the packet, valid as long as the packet is.
Fault decodeData(const Packet& packet, std::string_view& data);
/// NAME: a count that the packet cannot hold fails before any entry is read.
Fault decodeName(const Packet& packet, std::vector<NameEntry>& out);
Fault decodeAttrs(const Packet& packet, Attributes& out);
/// EXTENDED_REPLY to limits@openssh.com. Later fields the extension may gain are skipped.
Fault decodeLimits(const Packet& packet, Limits& out);
/// EXTENDED_REPLY to statvfs@openssh.com. Later fields the extension may gain are skipped.
Fault decodeStatvfs(const Packet& packet, Statvfs& out);

} // namespace sftp
