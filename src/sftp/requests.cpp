#include "requests.h"

#include <limits>

namespace sftp {

namespace {

bool sendablePath(std::string_view path)
{
    return path.size() <= maxTextLength && path.find('\0') == std::string_view::npos;
}

bool sendableHandle(std::string_view handle)
{
    return handle.size() <= maxHandleLength;
}

// Starts a packet with room for its length, which end() writes once the fields are in.
std::size_t begin(std::string& out, PacketType type, std::uint32_t id)
{
    const std::size_t at = out.size();
    putU32(out, 0);
    putU8(out, static_cast<std::uint8_t>(type));
    putU32(out, id);
    return at;
}

// `following` counts bytes the caller sends after what is in `out` (WRITE's data).
void end(std::string& out, std::size_t at, std::uint32_t following = 0)
{
    std::string length;
    putU32(length, static_cast<std::uint32_t>(out.size() - at - 4 + following));
    out.replace(at, 4, length);
}

bool onePath(std::string& out, PacketType type, std::uint32_t id, std::string_view path)
{
    if (!sendablePath(path))
        return false;
    const std::size_t at = begin(out, type, id);
    putString(out, path);
    end(out, at);
    return true;
}

bool oneHandle(std::string& out, PacketType type, std::uint32_t id, std::string_view handle)
{
    if (!sendableHandle(handle))
        return false;
    const std::size_t at = begin(out, type, id);
    putString(out, handle);
    end(out, at);
    return true;
}

// A string then attributes; the string is a path or a handle, checked by the caller.
bool withAttributes(std::string& out, PacketType type, std::uint32_t id, std::string_view name,
                    const Attributes& attrs)
{
    const std::size_t at = begin(out, type, id);
    putString(out, name);
    if (!putAttributes(out, attrs)) {
        out.resize(at);
        return false;
    }
    end(out, at);
    return true;
}

bool twoPaths(std::string& out, PacketType type, std::uint32_t id, std::string_view extensionName,
              std::string_view from, std::string_view to)
{
    if (!sendablePath(from) || !sendablePath(to))
        return false;
    const std::size_t at = begin(out, type, id);
    if (!extensionName.empty())
        putString(out, extensionName);
    putString(out, from);
    putString(out, to);
    end(out, at);
    return true;
}

} // namespace

void encodeInit(std::string& out)
{
    // INIT carries the version where other requests carry an id.
    end(out, begin(out, PacketType::Init, protocolVersion));
}

bool encodeOpen(std::string& out, std::uint32_t id, std::string_view path, std::uint32_t pflags,
                const Attributes& attrs)
{
    if (!sendablePath(path))
        return false;
    const std::size_t at = begin(out, PacketType::Open, id);
    putString(out, path);
    putU32(out, pflags);
    if (!putAttributes(out, attrs)) {
        out.resize(at);
        return false;
    }
    end(out, at);
    return true;
}

bool encodeClose(std::string& out, std::uint32_t id, std::string_view handle)
{
    return oneHandle(out, PacketType::Close, id, handle);
}

bool encodeRead(std::string& out, std::uint32_t id, std::string_view handle, std::uint64_t offset,
                std::uint32_t length)
{
    if (!sendableHandle(handle))
        return false;
    const std::size_t at = begin(out, PacketType::Read, id);
    putString(out, handle);
    putU64(out, offset);
    putU32(out, length);
    end(out, at);
    return true;
}

bool encodeWriteHeader(std::string& out, std::uint32_t id, std::string_view handle, std::uint64_t offset,
                       std::uint32_t dataLength)
{
    // The packet's length field must hold the header and the data together.
    constexpr std::size_t header = 4 + 1 + 4 + 4 + 8 + 4;
    if (!sendableHandle(handle) ||
        header + handle.size() + dataLength > std::numeric_limits<std::uint32_t>::max())
        return false;
    const std::size_t at = begin(out, PacketType::Write, id);
    putString(out, handle);
    putU64(out, offset);
    putU32(out, dataLength);
    end(out, at, dataLength);
    return true;
}

bool encodeLstat(std::string& out, std::uint32_t id, std::string_view path)
{
    return onePath(out, PacketType::Lstat, id, path);
}

bool encodeFstat(std::string& out, std::uint32_t id, std::string_view handle)
{
    return oneHandle(out, PacketType::Fstat, id, handle);
}

bool encodeSetstat(std::string& out, std::uint32_t id, std::string_view path, const Attributes& attrs)
{
    return sendablePath(path) && withAttributes(out, PacketType::Setstat, id, path, attrs);
}

bool encodeFsetstat(std::string& out, std::uint32_t id, std::string_view handle, const Attributes& attrs)
{
    return sendableHandle(handle) && withAttributes(out, PacketType::Fsetstat, id, handle, attrs);
}

bool encodeOpendir(std::string& out, std::uint32_t id, std::string_view path)
{
    return onePath(out, PacketType::Opendir, id, path);
}

bool encodeReaddir(std::string& out, std::uint32_t id, std::string_view handle)
{
    return oneHandle(out, PacketType::Readdir, id, handle);
}

bool encodeRemove(std::string& out, std::uint32_t id, std::string_view path)
{
    return onePath(out, PacketType::Remove, id, path);
}

bool encodeMkdir(std::string& out, std::uint32_t id, std::string_view path, const Attributes& attrs)
{
    return sendablePath(path) && withAttributes(out, PacketType::Mkdir, id, path, attrs);
}

bool encodeRmdir(std::string& out, std::uint32_t id, std::string_view path)
{
    return onePath(out, PacketType::Rmdir, id, path);
}

bool encodeRealpath(std::string& out, std::uint32_t id, std::string_view path)
{
    return onePath(out, PacketType::Realpath, id, path);
}

bool encodeStat(std::string& out, std::uint32_t id, std::string_view path)
{
    return onePath(out, PacketType::Stat, id, path);
}

bool encodeRename(std::string& out, std::uint32_t id, std::string_view from, std::string_view to)
{
    return twoPaths(out, PacketType::Rename, id, {}, from, to);
}

bool encodePosixRename(std::string& out, std::uint32_t id, std::string_view from, std::string_view to)
{
    return twoPaths(out, PacketType::Extended, id, extension::posixRename, from, to);
}

bool encodeFsync(std::string& out, std::uint32_t id, std::string_view handle)
{
    if (!sendableHandle(handle))
        return false;
    const std::size_t at = begin(out, PacketType::Extended, id);
    putString(out, extension::fsync);
    putString(out, handle);
    end(out, at);
    return true;
}

bool encodeStatvfs(std::string& out, std::uint32_t id, std::string_view path)
{
    if (!sendablePath(path))
        return false;
    const std::size_t at = begin(out, PacketType::Extended, id);
    putString(out, extension::statvfs);
    putString(out, path);
    end(out, at);
    return true;
}

void encodeLimits(std::string& out, std::uint32_t id)
{
    const std::size_t at = begin(out, PacketType::Extended, id);
    putString(out, extension::limits);
    end(out, at);
}

} // namespace sftp
