#include "wire.h"

namespace sftp {

void putU8(std::string& out, std::uint8_t v)
{
    out.push_back(static_cast<char>(v));
}

void putU32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void putU64(std::string& out, std::uint64_t v)
{
    putU32(out, static_cast<std::uint32_t>(v >> 32));
    putU32(out, static_cast<std::uint32_t>(v));
}

void putString(std::string& out, std::string_view s)
{
    putU32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

bool Reader::fail(Fault f)
{
    if (m_fault == Fault::None)
        m_fault = f;
    return false;
}

bool Reader::take(std::size_t n, std::string_view& out)
{
    if (failed())
        return false;
    if (n > m_rest.size())
        return fail(Fault::Truncated);
    out = m_rest.substr(0, n);
    m_rest.remove_prefix(n);
    return true;
}

bool Reader::u8(std::uint8_t& v)
{
    std::string_view b;
    if (!take(1, b))
        return false;
    v = static_cast<std::uint8_t>(b[0]);
    return true;
}

bool Reader::u32(std::uint32_t& v)
{
    std::string_view b;
    if (!take(4, b))
        return false;
    v = 0;
    for (char c : b)
        v = (v << 8) | static_cast<std::uint8_t>(c);
    return true;
}

bool Reader::u64(std::uint64_t& v)
{
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    if (!u32(high) || !u32(low))
        return false;
    v = (std::uint64_t{high} << 32) | low;
    return true;
}

bool Reader::bytes(std::string_view& v, std::size_t maxLength)
{
    std::uint32_t length = 0;
    if (!u32(length))
        return false;
    // Past the end first: a length beyond the packet is a cut packet, whatever its bound.
    if (length > m_rest.size())
        return fail(Fault::Truncated);
    if (length > maxLength)
        return fail(Fault::TooLong);
    return take(length, v);
}

bool Reader::text(std::string& v, std::size_t maxLength)
{
    std::string_view b;
    if (!bytes(b, maxLength))
        return false;
    if (b.find('\0') != std::string_view::npos)
        return fail(Fault::BadText);
    v.assign(b);
    return true;
}

bool Reader::count(std::uint32_t& v, std::size_t minItemSize)
{
    std::uint32_t n = 0;
    if (!u32(n))
        return false;
    if (minItemSize > 0 && n > m_rest.size() / minItemSize)
        return fail(Fault::BadCount);
    v = n;
    return true;
}

Fault Reader::finish() const
{
    if (failed())
        return m_fault;
    return m_rest.empty() ? Fault::None : Fault::ExtraBytes;
}

} // namespace sftp
