#pragma once

#include "attributes.h"

#include <cstdint>
#include <string>
#include <string_view>

// The requests a client sends, each appended whole (length, type, id, fields) to `out`, so that
// several requests in flight leave in one channel write. A request whose path holds NUL or is
// longer than maxTextLength, or whose handle is longer than maxHandleLength, is refused: the
// function returns false and appends nothing. Paths are sent as given; the caller decides
// what a name may be.

namespace sftp {

/// INIT: the version we speak, and no extensions of ours.
void encodeInit(std::string& out);

/// OPEN with pflags (OpenFlags) and the attributes a created file gets.
[[nodiscard]] bool encodeOpen(std::string& out, std::uint32_t id, std::string_view path, std::uint32_t pflags,
                              const Attributes& attrs = {});
[[nodiscard]] bool encodeClose(std::string& out, std::uint32_t id, std::string_view handle);
[[nodiscard]] bool encodeRead(std::string& out, std::uint32_t id, std::string_view handle,
                              std::uint64_t offset, std::uint32_t length);
/// WRITE's header alone: its length counts the `dataLength` bytes the caller sends right after
/// it, so that file data goes from the caller's buffer to the channel without a copy in here.
[[nodiscard]] bool encodeWriteHeader(std::string& out, std::uint32_t id, std::string_view handle,
                                     std::uint64_t offset, std::uint32_t dataLength);
[[nodiscard]] bool encodeLstat(std::string& out, std::uint32_t id, std::string_view path);
[[nodiscard]] bool encodeFstat(std::string& out, std::uint32_t id, std::string_view handle);
[[nodiscard]] bool encodeSetstat(std::string& out, std::uint32_t id, std::string_view path,
                                 const Attributes& attrs);
[[nodiscard]] bool encodeFsetstat(std::string& out, std::uint32_t id, std::string_view handle,
                                  const Attributes& attrs);
[[nodiscard]] bool encodeOpendir(std::string& out, std::uint32_t id, std::string_view path);
[[nodiscard]] bool encodeReaddir(std::string& out, std::uint32_t id, std::string_view handle);
[[nodiscard]] bool encodeRemove(std::string& out, std::uint32_t id, std::string_view path);
[[nodiscard]] bool encodeMkdir(std::string& out, std::uint32_t id, std::string_view path,
                               const Attributes& attrs = {});
[[nodiscard]] bool encodeRmdir(std::string& out, std::uint32_t id, std::string_view path);
[[nodiscard]] bool encodeRealpath(std::string& out, std::uint32_t id, std::string_view path);
[[nodiscard]] bool encodeStat(std::string& out, std::uint32_t id, std::string_view path);
/// RENAME fails where the target exists (the draft's rule, which OpenSSH keeps).
[[nodiscard]] bool encodeRename(std::string& out, std::uint32_t id, std::string_view from,
                                std::string_view to);

// OpenSSH's extensions, to send only where the server's VERSION offers them.

/// posix-rename@openssh.com: rename(2), which replaces the target in one step.
[[nodiscard]] bool encodePosixRename(std::string& out, std::uint32_t id, std::string_view from,
                                     std::string_view to);
/// fsync@openssh.com: the server's file reaches its disk before the STATUS.
[[nodiscard]] bool encodeFsync(std::string& out, std::uint32_t id, std::string_view handle);
/// statvfs@openssh.com: answered by an EXTENDED_REPLY (decodeStatvfs).
[[nodiscard]] bool encodeStatvfs(std::string& out, std::uint32_t id, std::string_view path);
/// limits@openssh.com: answered by an EXTENDED_REPLY (decodeLimits).
void encodeLimits(std::string& out, std::uint32_t id);

} // namespace sftp
