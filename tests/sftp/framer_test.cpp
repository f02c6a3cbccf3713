/*
 * Checks how a byte stream is split into packets when it arrives in pieces. run feeds a framer
 * chunk by chunk, drains it after each chunk and records the packets, the last step and the fault,
 * so different cuts of the same bytes can be held to one expected result. A frame is a four-byte
 * length followed by that many bytes of type, id and body; VERSION carries no id.
 */
#include "sftp/framer.h"

#include "support/bytes.h"
#include "support/grind.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sftp;
using testing_support::bytes;

namespace {

struct Seen
{
    PacketType type;
    std::uint32_t id;
    // An owned copy: Packet::body is a view, and these records outlive the framer that run
    // creates.
    std::string body;
    bool operator==(const Seen&) const = default;
};

struct Outcome
{
    std::vector<Seen> packets;
    Framer::Step last = Framer::Step::NeedMore;
    Fault fault = Fault::None;
};

Outcome run(const std::vector<std::string_view>& chunks, std::size_t maxPacket = Framer::defaultMaxPacket)
{
    Framer framer(maxPacket);
    Outcome o;
    for (auto chunk : chunks) {
        framer.feed(chunk);
        Packet p;
        // One chunk may complete several packets or none, so next is called until it stops
        // yielding them. That leaves NeedMore or Malformed in last, never Packet.
        while ((o.last = framer.next(p)) == Framer::Step::Packet)
            o.packets.push_back({p.type, p.id, std::string(p.body)});
        if (o.last == Framer::Step::Malformed)
            break;
    }
    o.fault = framer.fault();
    return o;
}

// A server's first replies: VERSION (no id), a STATUS, a HANDLE, some DATA, an empty NAME.
const std::string stream = bytes("00000005 02 00000003"
                                 "00000011 65 00000001 00000000 00000000 00000000"
                                 "0000000a 66 00000002 00000001 'h'"
                                 "0000000c 67 00000003 00000003 'abc'"
                                 "00000009 68 00000004 00000000");

// A body is what remains after length, type and id. DATA has length 0x0c = 12: one type byte, four
// id bytes and seven of body. VERSION has no id, so 0 is expected.
const std::vector<Seen> streamPackets = {
    {PacketType::Version, 0, bytes("00000003")},
    {PacketType::Status, 1, bytes("00000000 00000000 00000000")},
    {PacketType::Handle, 2, bytes("00000001 'h'")},
    {PacketType::Data, 3, bytes("00000003 'abc'")},
    {PacketType::Name, 4, bytes("00000000")},
};

TEST(SftpFramer, SamePacketsAtEveryCut)
{
    for (const auto& chunks : testing_support::grind(stream)) {
        const Outcome o = run(chunks);
        ASSERT_EQ(o.packets, streamPackets) << chunks.size() << " chunks";
        ASSERT_EQ(o.last, Framer::Step::NeedMore);
        ASSERT_EQ(o.fault, Fault::None);
    }
}

TEST(SftpFramer, ChannelReadsInPlace)
{
    Framer framer;
    Packet p;
    for (std::size_t at = 0; at < stream.size(); at += 7) {
        const std::size_t n = std::min<std::size_t>(7, stream.size() - at);
        auto room = framer.prepare(64);
        ASSERT_GE(room.size(), 64u);
        // Only n of the 64 or more bytes offered are filled, and commit must be told that n. The
        // 73-byte stream takes ten reads of 7 and one of 3.
        std::memcpy(room.data(), stream.data() + at, n);
        framer.commit(n);
    }
    std::vector<Seen> seen;
    while (framer.next(p) == Framer::Step::Packet)
        seen.push_back({p.type, p.id, std::string(p.body)});
    EXPECT_EQ(seen, streamPackets);
    EXPECT_EQ(framer.buffered(), 0u);
}

struct FramingCase
{
    const char* id;
    std::string input;
    Framer::Step last;
    Fault fault;
};

// Each row must end the same way however its input is cut. In body-cut the length promises 13
// bytes and 7 are there, so the framer waits; in status-without-id a length of 3 cannot hold the
// five bytes of type and id, so waiting would not help.
const std::vector<FramingCase> framing = {
    {"nothing", "", Framer::Step::NeedMore, Fault::None},
    {"length-cut", bytes("000000"), Framer::Step::NeedMore, Fault::None},
    {"type-missing", bytes("0000000d"), Framer::Step::NeedMore, Fault::None},
    {"body-cut", bytes("0000000d 65 00000001 0000"), Framer::Step::NeedMore, Fault::None},
    {"zero-length", bytes("00000000 65"), Framer::Step::Malformed, Fault::BadLength},
    // Refused from its length alone, before a byte of it could be buffered.
    {"length-4-billion", bytes("ffffffff"), Framer::Step::Malformed, Fault::TooLong},
    {"length-one-past-max", bytes("00040001"), Framer::Step::Malformed, Fault::TooLong},
    {"status-without-id", bytes("00000003 65 0000"), Framer::Step::Malformed, Fault::BadLength},
    {"request-type", bytes("00000009 03 00000001 0000"), Framer::Step::Malformed, Fault::BadType},
    {"unknown-type", bytes("00000005 00"), Framer::Step::Malformed, Fault::BadType},
    {"extended-request-type", bytes("00000005 c8"), Framer::Step::Malformed, Fault::BadType},
    {"good-then-bad", bytes("00000005 02 00000003 00000000"), Framer::Step::Malformed, Fault::BadLength},
};

TEST(SftpFramer, NeedMoreIsNotMalformed)
{
    for (const auto& c : framing) {
        for (const auto& chunks : testing_support::grind(c.input)) {
            const Outcome o = run(chunks);
            ASSERT_EQ(o.last, c.last) << c.id;
            ASSERT_EQ(o.fault, c.fault) << c.id;
        }
    }
}

TEST(SftpFramer, PacketAtTheMaximumPasses)
{
    const std::size_t max = 1024;
    // The limit covers the length field's value, not the field itself: 1 type + 4 id + 4 string
    // length + 0x3f7 (1015) data bytes = 1024.
    std::string whole = bytes("00000400 67 00000009 000003f7") + std::string(0x3f7, 'd');
    const Outcome o = run({whole}, max);
    ASSERT_EQ(o.packets.size(), 1u);
    EXPECT_EQ(o.packets[0].body.size(), max - 5);
    EXPECT_EQ(run({bytes("00000401 67")}, max).fault, Fault::TooLong);
}

TEST(SftpFramer, MalformedSticks)
{
    Framer framer;
    framer.feed(bytes("00000000"));
    Packet p;
    ASSERT_EQ(framer.next(p), Framer::Step::Malformed);
    // Valid packets after the fault must not revive the framer, since the packet boundary is
    // already lost.
    framer.feed(stream);
    EXPECT_EQ(framer.next(p), Framer::Step::Malformed);
    EXPECT_EQ(framer.fault(), Fault::BadLength);
}

} // namespace
