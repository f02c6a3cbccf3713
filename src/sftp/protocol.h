#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The numbers of SFTP version 3 (draft-ietf-secsh-filexfer-02), the version OpenSSH speaks and
// every server offers, and the names of the OpenSSH extensions we use (OpenSSH's PROTOCOL, 4.x).

namespace sftp {

constexpr std::uint32_t protocolVersion = 3;

enum class PacketType : std::uint8_t
{
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

/// OPEN's pflags; combine with |.
enum OpenFlags : std::uint32_t
{
    OpenRead = 0x01,
    OpenWrite = 0x02,
    OpenAppend = 0x04,
    OpenCreate = 0x08,
    OpenTruncate = 0x10,  ///< only with OpenCreate
    OpenExclusive = 0x20, ///< only with OpenCreate: fail when the file exists
};

/// The draft says a handle is at most 256 bytes; a longer one is a broken server.
constexpr std::size_t maxHandleLength = 256;

/// The bound on a name, path or message. Linux allows 4096 bytes for a whole path; this leaves
/// room for other systems' long paths while a hostile listing stays small.
constexpr std::size_t maxTextLength = 32 * 1024;

namespace extension {
constexpr std::string_view posixRename = "posix-rename@openssh.com";
constexpr std::string_view statvfs = "statvfs@openssh.com";
constexpr std::string_view fsync = "fsync@openssh.com";
constexpr std::string_view limits = "limits@openssh.com";
} // namespace extension

} // namespace sftp
