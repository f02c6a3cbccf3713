#pragma once

#include "fault.h"
#include "protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// SSH's wire types (RFC 4251, 5): big-endian integers, and strings as a uint32 length followed
// by that many bytes.

namespace sftp {

void putU8(std::string& out, std::uint8_t v);
void putU32(std::string& out, std::uint32_t v);
void putU64(std::string& out, std::uint64_t v);
/// The caller has checked that the string's length fits a packet.
void putString(std::string& out, std::string_view s);

/// Reads fields from the front of a packet's bytes, never past their end. The first failure
/// sticks: later reads fail too and leave their output alone, so a decoder may read every field
/// and look at the fault once.
class Reader
{
  public:
    explicit Reader(std::string_view bytes) : m_rest(bytes) {}

    bool u8(std::uint8_t& v);
    bool u32(std::uint32_t& v);
    bool u64(std::uint64_t& v);
    /// A string of any bytes, at most `maxLength` long, as a view into the packet.
    bool bytes(std::string_view& v, std::size_t maxLength);
    /// A name, path or message: at most `maxLength` bytes and no NUL, which no file system
    /// name holds and which would cut the text short in every C call it reaches.
    bool text(std::string& v, std::size_t maxLength = maxTextLength);
    /// A count of items of at least `minItemSize` bytes each. A count the bytes left cannot
    /// hold fails here, before a caller loops or reserves for it.
    bool count(std::uint32_t& v, std::size_t minItemSize);

    std::size_t left() const { return m_rest.size(); }
    bool failed() const { return m_fault != Fault::None; }
    Fault fault() const { return m_fault; }
    /// The fault, or ExtraBytes when bytes follow the last field.
    Fault finish() const;
    bool fail(Fault f);

  private:
    bool take(std::size_t n, std::string_view& out);

    std::string_view m_rest;
    Fault m_fault = Fault::None;
};

} // namespace sftp
