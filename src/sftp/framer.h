#pragma once

#include "fault.h"
#include "protocol.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sftp {

/// One whole packet from the server: its type, its request id (none for VERSION, whose first
/// field is the version) and the fields after them, viewed in the framer's buffer.
struct Packet
{
    PacketType type = PacketType::Status;
    std::uint32_t id = 0;
    std::string_view body;
};

/// Cuts the bytes of an SFTP channel into packets (uint32 length, byte type, then the type's
/// fields). Fed whatever the channel gives; "need more bytes" is a state, not an error. A length
/// past the maximum fails as soon as its four bytes are in, before anything is reserved for it,
/// and so does a type a server may not send.
class Framer
{
  public:
    /// OpenSSH's own client refuses longer packets, and every server lives with it.
    static constexpr std::size_t defaultMaxPacket = 256 * 1024;

    enum class Step
    {
        Packet,    ///< `out` holds the next packet
        NeedMore,  ///< no whole packet yet
        Malformed, ///< the stream broke the protocol (see fault()); nothing more comes out
    };

    explicit Framer(std::size_t maxPacket = defaultMaxPacket) : m_maxPacket(maxPacket) {}

    /// Room for at least `n` bytes after those buffered, for a channel read to fill in place;
    /// commit() then says how many it wrote.
    std::span<char> prepare(std::size_t n);
    void commit(std::size_t n);
    /// Copies bytes in; prepare() and commit() without a buffer of the caller's.
    void feed(std::string_view bytes);

    /// The next whole packet. Its body stays valid until the next prepare() or feed().
    Step next(Packet& out);

    Fault fault() const { return m_fault; }
    std::size_t buffered() const { return m_end - m_begin; }

  private:
    Step fail(Fault f);

    std::size_t m_maxPacket;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0; ///< first byte not yet handed out
    std::size_t m_end = 0;   ///< one past the last byte received
    Fault m_fault = Fault::None;
};

} // namespace sftp
