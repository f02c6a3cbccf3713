/*
 * Checks the decoders that turn a reply's body into typed values, and the fault each gives for a
 * body that breaks the format. Tests spell a body in hex and quoted text, wrap it with packet and
 * hand it to a decoder. Good bodies are compared field by field; bad ones mostly sit in one table
 * that runs through decodeAny. nameBody is shared: it is decoded whole, offered under the wrong
 * type, and cut at every byte.
 */
#include "sftp/replies.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

using namespace sftp;
using testing_support::bytes;

namespace {

// The Packet only views body, so the string must outlive it. A temporary passed as body lasts
// until the end of the full expression, which is enough when the decoder is called in that same
// expression.
Packet packet(PacketType type, const std::string& body, std::uint32_t id = 7)
{
    return Packet{type, id, body};
}

TEST(SftpReplies, Version)
{
    // Each extension is a pair of length-prefixed strings, name then value, and pairs run to the
    // end of the body with no count. The first name is 0x18 = 24 bytes long, the second 0x12 = 18.
    const std::string body = bytes("00000003 00000018 'posix-rename@openssh.com' 00000001 '1'"
                                   "00000012 'limits@openssh.com' 00000001 '1'");
    Version v;
    ASSERT_EQ(decodeVersion(packet(PacketType::Version, body, 0), v), Fault::None);
    EXPECT_EQ(v.version, 3u);
    ASSERT_EQ(v.extensions.size(), 2u);
    EXPECT_EQ(v.extension("posix-rename@openssh.com"), "1");
    EXPECT_EQ(v.extension("limits@openssh.com"), "1");
    EXPECT_FALSE(v.extension("fsync@openssh.com"));
}

TEST(SftpReplies, VersionAlone)
{
    Version v;
    ASSERT_EQ(decodeVersion(packet(PacketType::Version, bytes("00000003"), 0), v), Fault::None);
    EXPECT_TRUE(v.extensions.empty());
}

TEST(SftpReplies, StatusWholeAndShort)
{
    struct Case
    {
        const char* id;
        std::string body;
        StatusCode code;
        std::string message;
        std::string language;
    };
    // A status may stop after its code or after its message, and the strings left out come back
    // empty. Only those two boundaries are allowed: a body that ends inside a string is Truncated,
    // as status-message-cut in the malformed table shows.
    const std::vector<Case> cases = {
        {"ok", bytes("00000000 00000007 'Success' 00000002 'en'"), StatusCode::Ok, "Success", "en"},
        {"eof", bytes("00000001 00000000 00000000"), StatusCode::Eof, "", ""},
        {"no-such-file", bytes("00000002 0000000c 'No such file' 00000000"), StatusCode::NoSuchFile,
         "No such file", ""},
        {"permission-denied", bytes("00000003 00000000 00000000"), StatusCode::PermissionDenied, "", ""},
        {"failure", bytes("00000004 00000000 00000000"), StatusCode::Failure, "", ""},
        {"bad-message", bytes("00000005 00000000 00000000"), StatusCode::BadMessage, "", ""},
        {"no-connection", bytes("00000006 00000000 00000000"), StatusCode::NoConnection, "", ""},
        {"connection-lost", bytes("00000007 00000000 00000000"), StatusCode::ConnectionLost, "", ""},
        {"op-unsupported", bytes("00000008 00000000 00000000"), StatusCode::OpUnsupported, "", ""},
        // A later version's code, from a server that sends it anyway: kept as sent.
        {"unknown-code", bytes("0000001f 00000000 00000000"), static_cast<StatusCode>(31), "", ""},
        {"code-alone", bytes("00000004"), StatusCode::Failure, "", ""},
        {"no-language", bytes("00000004 00000004 'Fail'"), StatusCode::Failure, "Fail", ""},
    };
    for (const auto& c : cases) {
        Status s;
        ASSERT_EQ(decodeStatus(packet(PacketType::Status, c.body), s), Fault::None) << c.id;
        EXPECT_EQ(s.code, c.code) << c.id;
        EXPECT_EQ(s.message, c.message) << c.id;
        EXPECT_EQ(s.language, c.language) << c.id;
    }
}

TEST(SftpReplies, Handle)
{
    std::string h;
    ASSERT_EQ(decodeHandle(packet(PacketType::Handle, bytes("00000004 00000001")), h), Fault::None);
    // A handle is opaque bytes, not text, so NULs are legal in it. The explicit length keeps the
    // literal from ending at its first NUL.
    EXPECT_EQ(h, std::string("\0\0\0\1", 4));
}

TEST(SftpReplies, DataIsAViewIntoThePacket)
{
    // Kept in a named string because data will point into it after the decoder returns.
    const std::string body = bytes("00000005 'hello'");
    std::string_view data;
    ASSERT_EQ(decodeData(packet(PacketType::Data, body), data), Fault::None);
    EXPECT_EQ(data, "hello");
    // The address shows that nothing was copied: the view starts just past the four-byte length.
    EXPECT_EQ(data.data(), body.data() + 4);
}

// Two entries: every attribute on the first, none on the second. Also the base of the table of
// cuts below.
const std::string nameBody = bytes("00000002"
                                   "00000005 'a.txt' 0000000a '-rw-r--r--'"
                                   "8000000f 0000000000001000 000003e8 000003e9 000081a4 5f000000 60000000"
                                   "00000001 00000003 'x@y' 00000002 0102"
                                   "00000003 'dir' 00000000 00000000");

TEST(SftpReplies, Name)
{
    std::vector<NameEntry> names;
    ASSERT_EQ(decodeName(packet(PacketType::Name, nameBody), names), Fault::None);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].filename, "a.txt");
    EXPECT_EQ(names[0].longname, "-rw-r--r--");
    // The flags word 8000000f announces size (1), owner (2), permissions (4), times (8) and
    // extended pairs (80000000), and the fields follow in that order. 000003e8 and 000003e9 are
    // 1000 and 1001, and 000081a4 is octal 0100644, a regular file with mode 644.
    const Attributes& a = names[0].attrs;
    EXPECT_EQ(a.size, 0x1000u);
    EXPECT_EQ(a.owner, (Attributes::Owner{1000, 1001}));
    EXPECT_EQ(a.permissions, 0100644u);
    EXPECT_EQ(a.times, (Attributes::Times{0x5f000000, 0x60000000}));
    ASSERT_EQ(a.extended.size(), 1u);
    EXPECT_EQ(a.extended[0].type, "x@y");
    EXPECT_EQ(a.extended[0].data, "\x01\x02");
    EXPECT_EQ(names[1].filename, "dir");
    // A flags word of zero leaves every attribute unset, which is not the same as set to zero.
    EXPECT_EQ(names[1].attrs, Attributes{});
}

TEST(SftpReplies, NamesAreHandedBackAsSent)
{
    // The caller judges names; the codec only bounds them.
    const std::string body = bytes("00000003 00000002 '..' 00000000 00000000 00000003 'a/b' 00000000 00000000"
                                   "00000002 1b5b 00000000 00000000");
    std::vector<NameEntry> names;
    ASSERT_EQ(decodeName(packet(PacketType::Name, body), names), Fault::None);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].filename, "..");
    EXPECT_EQ(names[1].filename, "a/b");
    // The bytes 1b 5b are ESC and '[', which begin a terminal control sequence. They are not NUL,
    // so the decoder passes them through.
    EXPECT_EQ(names[2].filename, "\x1b[");
}

TEST(SftpReplies, AttrsRoundTrip)
{
    Attributes a;
    a.size = 42;
    // Owner 0,0 is a real value and has to survive as present, not fold into "no owner".
    a.owner = Attributes::Owner{0, 0};
    a.permissions = 040755;
    a.times = Attributes::Times{1, 2};
    // The data of an extended pair may hold a NUL, hence the explicit length of 2; a NUL in its
    // type would be BadText.
    a.extended.push_back({"t", std::string("\0d", 2)});
    std::string body;
    ASSERT_TRUE(putAttributes(body, a));
    Attributes back;
    ASSERT_EQ(decodeAttrs(packet(PacketType::Attrs, body), back), Fault::None);
    EXPECT_EQ(back, a);
}

TEST(SftpReplies, Limits)
{
    // Four 64-bit values in a row. 0x40000 is 262144, and 0x3fc00 is 261120, which is 1024 less.
    // The zero at the end is handed back as it is.
    const std::string body = bytes("0000000000040000 000000000003fc00 000000000003fc00 0000000000000000");
    Limits l;
    ASSERT_EQ(decodeLimits(packet(PacketType::ExtendedReply, body), l), Fault::None);
    EXPECT_EQ(l.maxPacketLength, 256u * 1024);
    EXPECT_EQ(l.maxReadLength, 261120u);
    EXPECT_EQ(l.maxWriteLength, 261120u);
    EXPECT_EQ(l.maxOpenHandles, 0u);
}

TEST(SftpReplies, Statvfs)
{
    // Field i holds the value i: seven zero bytes and then i make one big-endian 64-bit number.
    // Since all eleven values differ, two swapped fields would show up in the checks below.
    std::string body;
    for (int i = 1; i <= 11; ++i)
        body += bytes("00000000000000") + static_cast<char>(i);
    Statvfs s;
    ASSERT_EQ(decodeStatvfs(packet(PacketType::ExtendedReply, body), s), Fault::None);
    EXPECT_EQ(s.bsize, 1u);
    EXPECT_EQ(s.frsize, 2u);
    EXPECT_EQ(s.blocks, 3u);
    EXPECT_EQ(s.bfree, 4u);
    EXPECT_EQ(s.bavail, 5u);
    EXPECT_EQ(s.files, 6u);
    EXPECT_EQ(s.ffree, 7u);
    EXPECT_EQ(s.favail, 8u);
    EXPECT_EQ(s.fsid, 9u);
    EXPECT_EQ(s.flag, 10u);
    EXPECT_EQ(s.namemax, 11u);
}

// Runs the decoder a packet's type calls for, as a client would on a reply.
Fault decodeAny(const Packet& p)
{
    switch (p.type) {
    case PacketType::Version: {
        Version v;
        return decodeVersion(p, v);
    }
    case PacketType::Status: {
        Status s;
        return decodeStatus(p, s);
    }
    case PacketType::Handle: {
        std::string h;
        return decodeHandle(p, h);
    }
    case PacketType::Data: {
        std::string_view d;
        return decodeData(p, d);
    }
    case PacketType::Name: {
        std::vector<NameEntry> n;
        return decodeName(p, n);
    }
    case PacketType::Attrs: {
        Attributes a;
        return decodeAttrs(p, a);
    }
    // An ExtendedReply does not say which request it answers, so limits is assumed here and
    // statvfs has its own cut test. Other types end up here too, and decodeLimits refuses a wrong
    // type with BadType.
    default: {
        Limits l;
        return decodeLimits(p, l);
    }
    }
}

struct MalformedCase
{
    const char* id;
    PacketType type;
    std::string body;
    Fault fault;
};

// Builds a NAME body with one entry whose filename has n bytes, an empty longname and no
// attributes. All n bytes are really present, so the length limit is the only thing that can
// refuse it.
std::string longName(std::size_t n)
{
    std::string s;
    putU32(s, 1);
    putString(s, std::string(n, 'n'));
    return s + bytes("00000000 00000000");
}

// The exact fault matters, as it shows which check fired. The smallest entry takes 12 bytes: two
// empty strings and a flags word. In name-count-past-entries the count of 2 is followed by 28
// bytes, enough for two such entries, so the count passes and reading the second entry runs out:
// Truncated. A count of ffffffff could never fit, so it is BadCount before any entry is read.
const std::vector<MalformedCase> malformed = {
    {"name-count-4-billion", PacketType::Name, bytes("ffffffff"), Fault::BadCount},
    {"name-count-4-billion-with-entry", PacketType::Name, bytes("ffffffff 00000001 'a' 00000000 00000000"),
     Fault::BadCount},
    {"name-count-past-entries", PacketType::Name,
     bytes("00000002 00000010 'aaaaaaaaaaaaaaaa' 00000000 00000000"), Fault::Truncated},
    {"name-fewer-than-count-allows", PacketType::Name, bytes("00000000 00000001 'a' 00000000 00000000"),
     Fault::ExtraBytes},
    {"name-length-past-end", PacketType::Name, bytes("00000001 00000040 'a' 00000000 00000000"),
     Fault::Truncated},
    {"name-length-4-billion", PacketType::Name, bytes("00000001 ffffffff 'a' 00000000 00000000"),
     Fault::Truncated},
    {"name-with-nul", PacketType::Name, bytes("00000001 00000003 'a' 00 'b' 00000000 00000000"),
     Fault::BadText},
    {"longname-with-nul", PacketType::Name, bytes("00000001 00000001 'a' 00000001 00 00000000"),
     Fault::BadText},
    {"name-oversized", PacketType::Name, longName(maxTextLength + 1), Fault::TooLong},
    {"attrs-unknown-flag", PacketType::Attrs, bytes("00000010"), Fault::BadFlags},
    {"attrs-later-version-flag", PacketType::Attrs, bytes("00000100 00000000"), Fault::BadFlags},
    {"attrs-size-cut", PacketType::Attrs, bytes("00000001 00000000"), Fault::Truncated},
    {"attrs-extended-count-huge", PacketType::Attrs, bytes("80000000 7fffffff 00000000 00000000"),
     Fault::BadCount},
    {"attrs-extended-type-nul", PacketType::Attrs, bytes("80000000 00000001 00000001 00 00000000"),
     Fault::BadText},
    {"attrs-extra", PacketType::Attrs, bytes("00000000 00"), Fault::ExtraBytes},
    {"attrs-empty", PacketType::Attrs, "", Fault::Truncated},
    {"name-bad-attrs", PacketType::Name, bytes("00000001 00000001 'a' 00000000 40000000"), Fault::BadFlags},
    {"handle-oversized", PacketType::Handle,
     [] {
         // Built in code because its size follows maxHandleLength. The whole string is present, so
         // the result is TooLong and not Truncated.
         std::string s;
         putString(s, std::string(maxHandleLength + 1, 'h'));
         return s;
     }(),
     Fault::TooLong},
    {"handle-extra", PacketType::Handle, bytes("00000001 'h' 00"), Fault::ExtraBytes},
    {"handle-cut", PacketType::Handle, bytes("000000"), Fault::Truncated},
    {"data-past-end", PacketType::Data, bytes("00000006 'hello'"), Fault::Truncated},
    {"data-length-4-billion", PacketType::Data, bytes("ffffffff 'hello'"), Fault::Truncated},
    {"status-cut-code", PacketType::Status, bytes("0000"), Fault::Truncated},
    {"status-message-cut", PacketType::Status, bytes("00000004 00000009 'Fail'"), Fault::Truncated},
    {"status-message-nul", PacketType::Status, bytes("00000004 00000002 'a' 00 00000000"), Fault::BadText},
    {"status-extra", PacketType::Status, bytes("00000000 00000000 00000000 00"), Fault::ExtraBytes},
    {"version-2", PacketType::Version, bytes("00000002"), Fault::BadVersion},
    {"version-cut", PacketType::Version, bytes("000000"), Fault::Truncated},
    {"version-pair-cut", PacketType::Version, bytes("00000003 00000001 'a'"), Fault::Truncated},
    {"version-name-nul", PacketType::Version, bytes("00000003 00000001 00 00000000"), Fault::BadText},
    {"limits-cut", PacketType::ExtendedReply, bytes("0000000000040000 0000000000040000 0000000000040000"),
     Fault::Truncated},
};

TEST(SftpReplies, MalformedTable)
{
    for (const auto& c : malformed)
        EXPECT_EQ(decodeAny(packet(c.type, c.body)), c.fault) << c.id;
}

TEST(SftpReplies, StatvfsCut)
{
    Statvfs s;
    // 80 bytes hold ten of the eleven 64-bit values.
    EXPECT_EQ(decodeStatvfs(packet(PacketType::ExtendedReply, std::string(80, '\0')), s), Fault::Truncated);
}

TEST(SftpReplies, DecoderReadsOnlyItsOwnType)
{
    // nameBody is a valid NAME body, so decodeName can only be objecting to the packet's type.
    std::vector<NameEntry> names;
    Status s;
    Limits l;
    EXPECT_EQ(decodeName(packet(PacketType::Status, nameBody), names), Fault::BadType);
    EXPECT_EQ(decodeStatus(packet(PacketType::Name, nameBody), s), Fault::BadType);
    EXPECT_EQ(decodeLimits(packet(PacketType::Name, nameBody), l), Fault::BadType);
}

TEST(SftpReplies, NameCutAtEveryByteFails)
{
    // The full length is left out because the whole body decodes. A cut inside the first four
    // bytes loses the count itself, and one soon after it can leave too little room for two
    // entries, so either fault is accepted.
    for (std::size_t cut = 0; cut < nameBody.size(); ++cut) {
        std::vector<NameEntry> names;
        const Fault f = decodeName(packet(PacketType::Name, nameBody.substr(0, cut)), names);
        EXPECT_TRUE(f == Fault::Truncated || f == Fault::BadCount) << "cut at " << cut << ": " << describe(f);
        // A failed decode must not hand back part of a list. The first entry ends at byte 76 of
        // 91, so from that cut on one entry is complete and still must not appear.
        EXPECT_TRUE(names.empty()) << "cut at " << cut;
    }
}

TEST(SftpReplies, FaultsHaveWords)
{
    // This list is kept by hand, so a new Fault has to be added here to be covered. A fault
    // without its own text would pass only if its words differ from those for None.
    for (Fault f : {Fault::Truncated, Fault::BadLength, Fault::TooLong, Fault::BadType, Fault::BadText,
                    Fault::BadCount, Fault::BadFlags, Fault::ExtraBytes, Fault::BadVersion, Fault::WrongId})
        EXPECT_STRNE(describe(f), describe(Fault::None));
}

} // namespace
