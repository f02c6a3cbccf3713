/*
 * Writes and reads the attribute block of SFTP version 3: a 32-bit word of flags, then only the
 * fields it flags. Nothing else in the bytes marks a field, so `putAttributes` and
 * `readAttributes` must keep the same order: size, owner, permissions, times, extended pairs.
 */
#include "attributes.h"

namespace sftp {

namespace {

constexpr std::uint32_t knownFlags = AttrSize | AttrOwner | AttrPermissions | AttrTimes | AttrExtended;

// A type and its data each take a length field at least.
constexpr std::size_t minExtendedPairSize = 8;

} // namespace

bool putAttributes(std::string& out, const Attributes& attrs)
{
    // Checked before the first byte is written, so a refusal leaves `out` as it was. The type may
    // not hold a NUL, but the data may.
    for (const auto& e : attrs.extended)
        if (e.type.size() > maxTextLength || e.data.size() > maxTextLength ||
            e.type.find('\0') != std::string::npos)
            return false;

    // The flags go out ahead of the fields, so they are gathered first. Size and permissions alone
    // give 0x5 and 4 + 8 + 4 = 16 bytes.
    std::uint32_t flags = 0;
    if (attrs.size)
        flags |= AttrSize;
    if (attrs.owner)
        flags |= AttrOwner;
    if (attrs.permissions)
        flags |= AttrPermissions;
    if (attrs.times)
        flags |= AttrTimes;
    if (!attrs.extended.empty())
        flags |= AttrExtended;
    putU32(out, flags);
    if (attrs.size)
        putU64(out, *attrs.size);
    if (attrs.owner) {
        putU32(out, attrs.owner->uid);
        putU32(out, attrs.owner->gid);
    }
    if (attrs.permissions)
        putU32(out, *attrs.permissions);
    if (attrs.times) {
        putU32(out, attrs.times->atime);
        putU32(out, attrs.times->mtime);
    }
    if (!attrs.extended.empty()) {
        putU32(out, static_cast<std::uint32_t>(attrs.extended.size()));
        for (const auto& e : attrs.extended) {
            putString(out, e.type);
            putString(out, e.data);
        }
    }
    return true;
}

bool readAttributes(Reader& in, Attributes& attrs)
{
    attrs = {};
    std::uint32_t flags = 0;
    if (!in.u32(flags))
        return false;
    if ((flags & ~knownFlags) != 0)
        return in.fail(Fault::BadFlags);
    if (flags & AttrSize) {
        std::uint64_t size = 0;
        if (in.u64(size))
            attrs.size = size;
    }
    if (flags & AttrOwner) {
        Attributes::Owner owner;
        // Set only when both halves were read, so an owner is never half filled.
        if (in.u32(owner.uid) && in.u32(owner.gid))
            attrs.owner = owner;
    }
    if (flags & AttrPermissions) {
        std::uint32_t permissions = 0;
        if (in.u32(permissions))
            attrs.permissions = permissions;
    }
    if (flags & AttrTimes) {
        Attributes::Times times;
        if (in.u32(times.atime) && in.u32(times.mtime))
            attrs.times = times;
    }
    if (flags & AttrExtended) {
        std::uint32_t count = 0;
        // The count is held against the bytes left before memory is reserved for it: 20 bytes can
        // hold two pairs at most, so a count of 3 fails.
        if (in.count(count, minExtendedPairSize)) {
            attrs.extended.reserve(count);
            for (std::uint32_t i = 0; i < count && !in.failed(); ++i) {
                Attributes::Extended e;
                std::string_view data;
                if (in.text(e.type) && in.bytes(data, maxTextLength)) {
                    e.data.assign(data);
                    attrs.extended.push_back(std::move(e));
                }
            }
        }
    }
    // Fields read before a fault stay in `attrs`, so the caller must check the result before using
    // them.
    return !in.failed();
}

} // namespace sftp
