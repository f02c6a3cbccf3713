/*
 * Decodes the packets cut by the framer into typed replies. Each decoder checks the packet's type,
 * reads the body through a `Reader` that remembers a fault, and returns that fault or `None`. Most
 * finish with `finish()`, which also refuses leftover bytes; the limits and statvfs decoders
 * return `fault()` instead, so that longer replies pass.
 */
#include "replies.h"

namespace sftp {

namespace {

// An entry's filename and longname lengths, and its attributes' flags.
constexpr std::size_t minNameEntrySize = 4 + 4 + minAttributesSize;

} // namespace

// The first match wins if a name was sent twice. The view points into this object's `extensions`,
// so it must not outlive them.
std::optional<std::string_view> Version::extension(std::string_view name) const
{
    for (const auto& e : extensions)
        if (e.name == name)
            return std::string_view(e.data);
    return std::nullopt;
}

Fault decodeVersion(const Packet& packet, Version& out)
{
    if (packet.type != PacketType::Version)
        return Fault::BadType;
    out = {};
    Reader in(packet.body);
    if (!in.u32(out.version))
        return in.fault();
    // Only older versions are refused: 2 fails here, while 3 and above go on to the extensions.
    if (out.version < protocolVersion)
        return Fault::BadVersion;
    // The extension pairs fill the rest of the packet; each takes eight bytes at least, so the
    // packet's bound is the loop's.
    while (in.left() > 0) {
        Version::Extension e;
        std::string_view data;
        if (!in.text(e.name) || !in.bytes(data, maxTextLength))
            return in.fault();
        e.data.assign(data);
        out.extensions.push_back(std::move(e));
    }
    return Fault::None;
}

Fault decodeStatus(const Packet& packet, Status& out)
{
    if (packet.type != PacketType::Status)
        return Fault::BadType;
    out = {};
    Reader in(packet.body);
    std::uint32_t code = 0;
    if (!in.u32(code))
        return in.fault();
    // The enum's underlying type is fixed, so a code without an enumerator, such as 9, keeps its
    // number.
    out.code = static_cast<StatusCode>(code);
    if (in.left() > 0)
        in.text(out.message);
    if (in.left() > 0)
        in.text(out.language);
    return in.finish();
}

Fault decodeHandle(const Packet& packet, std::string& handle)
{
    if (packet.type != PacketType::Handle)
        return Fault::BadType;
    Reader in(packet.body);
    std::string_view bytes;
    // The caller's handle changes only when the body is exactly one byte string within the bound.
    if (in.bytes(bytes, maxHandleLength) && in.finish() == Fault::None)
        handle.assign(bytes);
    return in.finish();
}

Fault decodeData(const Packet& packet, std::string_view& data)
{
    if (packet.type != PacketType::Data)
        return Fault::BadType;
    Reader in(packet.body);
    // The framer's maximum already bounds it.
    in.bytes(data, packet.body.size());
    return in.finish();
}

Fault decodeName(const Packet& packet, std::vector<NameEntry>& out)
{
    if (packet.type != PacketType::Name)
        return Fault::BadType;
    out.clear();
    Reader in(packet.body);
    std::uint32_t count = 0;
    // An entry takes 12 bytes at least, so 24 bytes after the count allow two entries, and the
    // reserve below stays in proportion to the packet.
    if (!in.count(count, minNameEntrySize))
        return in.fault();
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        NameEntry entry;
        // The reader keeps the fault, so leaving the loop is enough for `finish()` to report it.
        if (!in.text(entry.filename) || !in.text(entry.longname) || !readAttributes(in, entry.attrs))
            break;
        out.push_back(std::move(entry));
    }
    const Fault f = in.finish();
    // A fault in a late entry drops the earlier ones too, so no partial listing gets out.
    if (f != Fault::None)
        out.clear();
    return f;
}

Fault decodeAttrs(const Packet& packet, Attributes& out)
{
    if (packet.type != PacketType::Attrs)
        return Fault::BadType;
    Reader in(packet.body);
    // The result can be ignored because the same fault comes back from `finish()`.
    readAttributes(in, out);
    return in.finish();
}

Fault decodeLimits(const Packet& packet, Limits& out)
{
    if (packet.type != PacketType::ExtendedReply)
        return Fault::BadType;
    Reader in(packet.body);
    // Filled apart from `out`, which stays unchanged unless all four numbers were read.
    Limits l;
    in.u64(l.maxPacketLength);
    in.u64(l.maxReadLength);
    in.u64(l.maxWriteLength);
    in.u64(l.maxOpenHandles);
    if (!in.failed())
        out = l;
    return in.fault();
}

Fault decodeStatvfs(const Packet& packet, Statvfs& out)
{
    if (packet.type != PacketType::ExtendedReply)
        return Fault::BadType;
    Reader in(packet.body);
    Statvfs s;
    // The order of this list is the order on the wire: eleven 64-bit fields, 88 bytes in all.
    // Moving one would shift values into the wrong fields without any fault.
    for (std::uint64_t* field : {&s.bsize, &s.frsize, &s.blocks, &s.bfree, &s.bavail, &s.files, &s.ffree,
                                 &s.favail, &s.fsid, &s.flag, &s.namemax})
        in.u64(*field);
    if (!in.failed())
        out = s;
    return in.fault();
}

} // namespace sftp
