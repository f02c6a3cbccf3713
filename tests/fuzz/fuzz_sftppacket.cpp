// An SFTP server's bytes into the framer, cut into chunks the input itself chooses, and every
// packet that comes out into the decoder of its type. What decodes must hold to its bounds, and
// attributes must come back the same through an encode and a decode.

#include "sftp/framer.h"
#include "sftp/replies.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Unlike assert, this still aborts in builds that define NDEBUG.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool noNul(std::string_view text)
{
    return text.find('\0') == std::string_view::npos;
}

// Takes attributes that were just decoded, so encoding them must succeed. The reader must end
// without a fault, and the copy must equal the original.
void roundTrip(const sftp::Attributes& attrs)
{
    std::string bytes;
    check(sftp::putAttributes(bytes, attrs));
    sftp::Reader in(bytes);
    sftp::Attributes back;
    check(sftp::readAttributes(in, back) && in.finish() == sftp::Fault::None && back == attrs);
}

// A decoder may refuse a packet, which is a normal outcome for arbitrary bytes. Only what it
// accepts is held to the checks.
void decode(const sftp::Packet& p)
{
    using sftp::Fault;
    using sftp::PacketType;
    switch (p.type) {
    case PacketType::Version: {
        sftp::Version v;
        if (sftp::decodeVersion(p, v) == Fault::None)
            for (const auto& e : v.extensions)
                check(noNul(e.name) && e.name.size() <= sftp::maxTextLength);
        break;
    }
    case PacketType::Status: {
        sftp::Status s;
        if (sftp::decodeStatus(p, s) == Fault::None)
            check(noNul(s.message) && noNul(s.language));
        break;
    }
    case PacketType::Handle: {
        std::string h;
        if (sftp::decodeHandle(p, h) == Fault::None)
            check(h.size() <= sftp::maxHandleLength);
        break;
    }
    case PacketType::Data: {
        std::string_view d;
        // The data is a view into the packet's body, not a copy, so both of its ends must lie
        // within that body.
        if (sftp::decodeData(p, d) == Fault::None)
            check(d.data() >= p.body.data() && d.data() + d.size() <= p.body.data() + p.body.size());
        break;
    }
    case PacketType::Name: {
        std::vector<sftp::NameEntry> names;
        if (sftp::decodeName(p, names) == Fault::None) {
            // An entry takes at least 12 bytes: two 4-byte string lengths and 4 bytes of attribute
            // flags. A body of 30 bytes can thus hold no more than 2 entries, whatever count it
            // claims.
            check(names.size() <= p.body.size() / 12);
            for (const auto& n : names) {
                check(noNul(n.filename) && noNul(n.longname));
                check(n.filename.size() <= sftp::maxTextLength);
                roundTrip(n.attrs);
            }
        }
        break;
    }
    case PacketType::Attrs: {
        sftp::Attributes a;
        if (sftp::decodeAttrs(p, a) == Fault::None)
            roundTrip(a);
        break;
    }
    // The packet does not say which request it answers, so the same body goes through both
    // decoders.
    case PacketType::ExtendedReply: {
        sftp::Limits l;
        sftp::Statvfs s;
        (void)sftp::decodeLimits(p, l);
        (void)sftp::decodeStatvfs(p, s);
        break;
    }
    default:
        // The framer hands out only the types a server may send.
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    sftp::Framer framer;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        framer.feed(input.substr(at, chunk));
        sftp::Packet p;
        sftp::Framer::Step step;
        // Takes out every complete packet before more bytes are fed, and decodes each one before
        // the framer moves on.
        while ((step = framer.next(p)) == sftp::Framer::Step::Packet)
            decode(p);
        if (step == sftp::Framer::Step::Malformed) {
            check(framer.fault() != sftp::Fault::None);
            break;
        }
        // What remains is at most one unfinished packet with its 4-byte length field, plus the
        // chunk just fed, so a server cannot make the buffer grow without limit.
        check(framer.buffered() <= sftp::Framer::defaultMaxPacket + 4 + chunk);
    }
    return 0;
}
