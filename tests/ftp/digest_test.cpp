/*
 * Runs two tables, one through the parser that finds a digest in a server's reply and one through
 * the function that hashes the first bytes of an open file. The digests of "abc" appear in both
 * tables, so the text taken from a reply and the text computed locally must agree in form:
 * lower-case hex, with a CRC padded to eight digits.
 */
#include "ftp/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

TEST(Digest, InReplies)
{
    struct
    {
        const char* text;
        // True where the text starts with an algorithm name and a byte range before the digest,
        // false where the digest comes first.
        bool hashCommand;
        std::optional<std::string> digest;
    } cases[] = {
        {"SHA-256 0-3 BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD abc.txt", true,
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA-1 0-3 a9993e364706816aba3e25717850c26c9cd0d89d  name with  blanks", true,
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"900150983cd24fb0d6963f7d28e17f72", false, "900150983cd24fb0d6963f7d28e17f72"},
        {"CBF43926 file.txt", false, "cbf43926"},
        {"352441c2", false, "352441c2"},
        {"52441C2", false, "052441c2"}, // a CRC without its leading zero
        {"SHA-256 0-3", true, std::nullopt},
        {"SHA-256 0-3 not-hex name", true, std::nullopt},
        {"File not found", false, std::nullopt},
        {"", false, std::nullopt},
        {"   ", true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::digestInReply(c.text, c.hashCommand), c.digest) << c.text;
}

TEST(Digest, OfTheStartOfAFile)
{
    char path[] = "/tmp/quillon-digest-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::unlink(path);
    // Only the first three bytes are "abc", so a length of 3 must give the known digests of "abc"
    // and ignore the digits after it.
    const std::string content = "abc123456789";
    // The write leaves the file offset at 12, and every case below shares this descriptor, so the
    // digest must start from the beginning of the file whatever the offset is.
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    struct
    {
        uint64_t length;
        ftp::DigestKind kind;
        std::optional<std::string> digest;
    } cases[] = {
        {3, ftp::DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {3, ftp::DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {3, ftp::DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        {3, ftp::DigestKind::Crc32, "352441c2"},
        {0, ftp::DigestKind::Crc32, "00000000"},
        {0, ftp::DigestKind::Sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {13, ftp::DigestKind::Md5, std::nullopt}, // longer than the file
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::fileDigest(fd, c.length, c.kind), c.digest)
            << ftp::digestName(c.kind) << " " << c.length;
    ::close(fd);
}

} // namespace
