#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ftp {

/// The digests a server may compute over one of its files: HASH (SHA-256, SHA-1, MD5, as the
/// FEAT line lists them) or the older XSHA256, XSHA1, XMD5 and XCRC commands. Strongest first.
enum class DigestKind
{
    Sha256,
    Sha1,
    Md5,
    Crc32,
};

/// "SHA-256", "SHA-1", "MD5", "CRC32": HASH's names, and what the log says.
std::string_view digestName(DigestKind kind);

/// The hexadecimal digest (lower case) of the first `length` bytes of the file open as `fd`;
/// nullopt when they cannot all be read.
std::optional<std::string> fileDigest(int fd, uint64_t length, DigestKind kind);

/// Whether the server's digest `remote` of its file is that of the first `length` bytes of the
/// file open as `fd`, its kind named in `how`; nullopt when there is none or the local file
/// cannot be read.
std::optional<bool> sameDigest(const std::optional<std::pair<DigestKind, std::string>>& remote, int fd,
                               uint64_t length, std::string& how);

/// The digest in a reply's text, lower-cased: the third word of HASH's "SHA-256 0-99 <hex>
/// <name>", the first of "<hex>" for the X commands. nullopt when that word is no digest.
std::optional<std::string> digestInReply(std::string_view text, bool hashCommand);

} // namespace ftp
