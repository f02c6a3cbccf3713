#include "framer.h"

#include "wire.h"

#include <cstring>

namespace sftp {

namespace {

// The types a server sends; anything else (a request, or a number no version has) is a
// broken or hostile peer, and the framer cannot know whether an id follows it.
bool serverSends(std::uint8_t type)
{
    switch (static_cast<PacketType>(type)) {
    case PacketType::Version:
    case PacketType::Status:
    case PacketType::Handle:
    case PacketType::Data:
    case PacketType::Name:
    case PacketType::Attrs:
    case PacketType::ExtendedReply:
        return true;
    default:
        return false;
    }
}

} // namespace

std::span<char> Framer::prepare(std::size_t n)
{
    if (m_begin == m_end)
        m_begin = m_end = 0;
    if (m_begin > 0 && m_buffer.size() - m_end < n) {
        // What is left is at most a part of one packet, so moving it is cheap.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_buffer.size() - m_end < n)
        m_buffer.resize(m_end + n);
    return {m_buffer.data() + m_end, n};
}

void Framer::commit(std::size_t n)
{
    m_end += n;
}

void Framer::feed(std::string_view bytes)
{
    if (bytes.empty())
        return;
    auto room = prepare(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    commit(bytes.size());
}

Framer::Step Framer::fail(Fault f)
{
    m_fault = f;
    return Step::Malformed;
}

Framer::Step Framer::next(Packet& out)
{
    if (m_fault != Fault::None)
        return Step::Malformed;
    const std::string_view have(m_buffer.data() + m_begin, m_end - m_begin);
    Reader header(have);
    std::uint32_t length = 0;
    if (!header.u32(length))
        return Step::NeedMore;
    if (length == 0)
        return fail(Fault::BadLength);
    if (length > m_maxPacket)
        return fail(Fault::TooLong);
    std::uint8_t type = 0;
    if (!header.u8(type))
        return Step::NeedMore;
    if (!serverSends(type))
        return fail(Fault::BadType);
    const bool hasId = static_cast<PacketType>(type) != PacketType::Version;
    if (hasId && length < 5)
        return fail(Fault::BadLength);
    if (have.size() - 4 < length)
        return Step::NeedMore;

    std::string_view fields = have.substr(5, length - 1);
    out.type = static_cast<PacketType>(type);
    out.id = 0;
    if (hasId) {
        Reader id(fields);
        id.u32(out.id);
        fields.remove_prefix(4);
    }
    out.body = fields;
    m_begin += 4 + length;
    return Step::Packet;
}

} // namespace sftp
