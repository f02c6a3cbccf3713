/*
 * Checks, byte for byte, the SFTP packets that the request encoders append to a caller's string,
 * and that a request they refuse leaves that string as it was. Two constant tables pair a name
 * with a lambda that calls one encoder, and a loop over each table runs the lambdas and compares
 * the string afterwards. Expected packets are spelled through bytes(), so they don't depend on the
 * encoders under test. Each case starts from its own string, so the order of cases doesn't matter.
 */
#include "sftp/requests.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sftp;
using testing_support::bytes;

namespace {

struct RequestCase
{
    const char* id;
    // False means the encoder refused the request. The init and limits cases discard their
    // encoder's result and return true, so for them only the bytes decide.
    std::function<bool(std::string&)> encode;
    // The leading uint32 counts the bytes after itself: the close packet has 1 for the type, 4 for
    // the id, 4 for the handle's length and 2 for 'h1', which is 11 or 0000000b.
    std::string expected; ///< the whole packet, as the draft lays it out
};

// Modes are passed in octal but appear in hex in the packets: 0644 becomes 000001a4, after a flags
// word of 00000004 that marks permissions as the one attribute present.
Attributes permissions(std::uint32_t mode)
{
    Attributes a;
    a.permissions = mode;
    return a;
}

Attributes sizeAndTimes()
{
    Attributes a;
    // Needs more than 32 bits and has different halves, so a truncated size or swapped halves
    // would show in the setstat packet.
    a.size = 0x100000002;
    a.times = Attributes::Times{0x5f000000, 0x60000000};
    return a;
}

// Built before main runs, and bytes() throws on anything but lowercase hex, spaces and quoted
// text, so a typo in a layout stops the whole program, not one case.
const std::vector<RequestCase> cases = {
    {"init", [](std::string& o) { return encodeInit(o), true; }, bytes("00000005 01 00000003")},
    {"open-create",
     [](std::string& o) {
         // The three open flags combine to 2 + 8 + 16 = 26, the 0000001a in the packet.
         return encodeOpen(o, 1, "/a", OpenWrite | OpenCreate | OpenTruncate, permissions(0644));
     },
     bytes("00000017 03 00000001 00000002 '/a' 0000001a 00000004 000001a4")},
    {"open-read", [](std::string& o) { return encodeOpen(o, 2, "f", OpenRead); },
     bytes("00000012 03 00000002 00000001 'f' 00000001 00000000")},
    {"open-exclusive-append",
     [](std::string& o) { return encodeOpen(o, 2, "f", OpenAppend | OpenCreate | OpenExclusive); },
     bytes("00000012 03 00000002 00000001 'f' 0000002c 00000000")},
    {"close", [](std::string& o) { return encodeClose(o, 2, "h1"); },
     bytes("0000000b 04 00000002 00000002 'h1'")},
    {"read", [](std::string& o) { return encodeRead(o, 3, "h", 0x100000000, 32768); },
     bytes("00000016 05 00000003 00000001 'h' 0000000100000000 00008000")},
    // The length counts the three data bytes the caller sends after the header.
    {"write-header", [](std::string& o) { return encodeWriteHeader(o, 4, "h", 5, 3); },
     bytes("00000019 06 00000004 00000001 'h' 0000000000000005 00000003")},
    {"lstat", [](std::string& o) { return encodeLstat(o, 5, "/x"); },
     bytes("0000000b 07 00000005 00000002 '/x'")},
    {"fstat", [](std::string& o) { return encodeFstat(o, 5, "h"); },
     bytes("0000000a 08 00000005 00000001 'h'")},
    {"setstat", [](std::string& o) { return encodeSetstat(o, 6, "p", sizeAndTimes()); },
     bytes("0000001e 09 00000006 00000001 'p' 00000009 0000000100000002 5f000000 60000000")},
    {"fsetstat", [](std::string& o) { return encodeFsetstat(o, 6, "h", permissions(0600)); },
     bytes("00000012 0a 00000006 00000001 'h' 00000004 00000180")},
    {"opendir", [](std::string& o) { return encodeOpendir(o, 7, "/"); },
     bytes("0000000a 0b 00000007 00000001 '/'")},
    {"readdir", [](std::string& o) { return encodeReaddir(o, 7, "h"); },
     bytes("0000000a 0c 00000007 00000001 'h'")},
    {"remove", [](std::string& o) { return encodeRemove(o, 8, "f"); },
     bytes("0000000a 0d 00000008 00000001 'f'")},
    {"mkdir", [](std::string& o) { return encodeMkdir(o, 9, "d", permissions(0755)); },
     bytes("00000012 0e 00000009 00000001 'd' 00000004 000001ed")},
    {"mkdir-no-attrs", [](std::string& o) { return encodeMkdir(o, 9, "d"); },
     bytes("0000000e 0e 00000009 00000001 'd' 00000000")},
    {"rmdir", [](std::string& o) { return encodeRmdir(o, 10, "d"); },
     bytes("0000000a 0f 0000000a 00000001 'd'")},
    {"realpath", [](std::string& o) { return encodeRealpath(o, 11, "."); },
     bytes("0000000a 10 0000000b 00000001 '.'")},
    {"stat", [](std::string& o) { return encodeStat(o, 12, "s"); },
     bytes("0000000a 11 0000000c 00000001 's'")},
    {"rename", [](std::string& o) { return encodeRename(o, 0xfffffffe, "a", "b"); },
     bytes("0000000f 12 fffffffe 00000001 'a' 00000001 'b'")},
    {"posix-rename", [](std::string& o) { return encodePosixRename(o, 13, "a", "b"); },
     bytes("0000002b c8 0000000d 00000018 'posix-rename@openssh.com' 00000001 'a' 00000001 'b'")},
    {"fsync", [](std::string& o) { return encodeFsync(o, 14, "h"); },
     bytes("0000001f c8 0000000e 00000011 'fsync@openssh.com' 00000001 'h'")},
    {"statvfs", [](std::string& o) { return encodeStatvfs(o, 15, "/"); },
     bytes("00000021 c8 0000000f 00000013 'statvfs@openssh.com' 00000001 '/'")},
    {"limits", [](std::string& o) { return encodeLimits(o, 16), true; },
     bytes("0000001b c8 00000010 00000012 'limits@openssh.com'")},
    {"empty-path", [](std::string& o) { return encodeStat(o, 1, ""); },
     bytes("00000009 11 00000001 00000000")},
    // Handles are opaque bytes, NUL included (OpenSSH's are binary numbers).
    {"binary-handle", [](std::string& o) { return encodeClose(o, 1, std::string("\0\0\0\1", 4)); },
     bytes("0000000d 04 00000001 00000004 00000001")},
};

TEST(SftpRequests, EncodeAsTheDraftLaysOut)
{
    for (const auto& c : cases) {
        std::string out;
        // A refusal here ends the whole test, while a mismatch below is only recorded and the loop
        // goes on.
        ASSERT_TRUE(c.encode(out)) << c.id;
        EXPECT_EQ(out, c.expected) << c.id;
    }
}

TEST(SftpRequests, AppendAfterWhatIsQueued)
{
    std::string out;
    ASSERT_TRUE(encodeStat(out, 1, "a"));
    ASSERT_TRUE(encodeStat(out, 2, "b"));
    // Each packet keeps its own length of 10; the second call neither overwrites the first packet
    // nor counts its bytes.
    EXPECT_EQ(out, bytes("0000000a 11 00000001 00000001 'a' 0000000a 11 00000002 00000001 'b'"));
}

struct RefusedCase
{
    const char* id;
    std::function<bool(std::string&)> encode;
};

// The explicit length keeps the NUL and what follows; from the literal alone the string would end
// at "a".
const std::string nulPath("a\0b", 3);
// One byte over the limit, the shortest path that has to be refused.
const std::string longPath(maxTextLength + 1, 'p');
const std::string longHandle(maxHandleLength + 1, 'h');

// Each case spoils a single argument, so the refusal can be traced to it. In write-past-uint32 the
// 22 header bytes plus 0xffffffff data bytes exceed a uint32 length, which would wrap to 21.
const std::vector<RefusedCase> refused = {
    {"nul-in-path", [](std::string& o) { return encodeStat(o, 1, nulPath); }},
    {"nul-in-open", [](std::string& o) { return encodeOpen(o, 1, nulPath, OpenRead); }},
    {"nul-in-rename-target", [](std::string& o) { return encodeRename(o, 1, "a", nulPath); }},
    {"nul-in-posix-rename", [](std::string& o) { return encodePosixRename(o, 1, nulPath, "b"); }},
    {"nul-in-statvfs", [](std::string& o) { return encodeStatvfs(o, 1, nulPath); }},
    {"nul-in-setstat", [](std::string& o) { return encodeSetstat(o, 1, nulPath, {}); }},
    {"long-path", [](std::string& o) { return encodeMkdir(o, 1, longPath); }},
    {"long-handle", [](std::string& o) { return encodeRead(o, 1, longHandle, 0, 1); }},
    {"long-handle-fsync", [](std::string& o) { return encodeFsync(o, 1, longHandle); }},
    {"long-handle-fsetstat", [](std::string& o) { return encodeFsetstat(o, 1, longHandle, {}); }},
    {"write-past-uint32", [](std::string& o) { return encodeWriteHeader(o, 1, "h", 0, 0xffffffff); }},
    {"nul-in-extended-attr-type",
     [](std::string& o) {
         Attributes a;
         // The path "p" is valid, so only the NUL inside the extended type can cause the refusal.
         a.extended.push_back({std::string("x\0y", 3), "data"});
         return encodeSetstat(o, 1, "p", a);
     }},
};

TEST(SftpRequests, RefuseWhatCannotBeSentAndAppendNothing)
{
    for (const auto& c : refused) {
        // Starts non-empty so that an encoder which clears the string on refusal is caught as well
        // as one that leaves half a packet behind.
        std::string out = "queued";
        EXPECT_FALSE(c.encode(out)) << c.id;
        EXPECT_EQ(out, "queued") << c.id;
    }
}

} // namespace
