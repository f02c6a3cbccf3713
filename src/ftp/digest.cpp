/*
 * Computes the digest of a local file's first bytes and compares it with one the server gave.
 * fileDigest feeds the data to OpenSSL or to the CRC class here, and digestInReply picks the
 * digest out of a reply; both give lower-case hex, so sameDigest can compare plain strings.
 * Nullopt means that no digest could be had, which is not the same as a mismatch.
 */
#include "digest.h"

#include "ascii.h"

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>
#include <unistd.h>
#include <vector>

namespace ftp {

namespace {

/// CRC-32 as XCRC gives it (the zlib and PKZIP polynomial), over data fed in pieces.
class Crc32
{
  public:
    void add(const unsigned char* data, std::size_t size)
    {
        // Built once, on the first call. Each entry holds the effect of eight single-bit steps on
        // one byte value, so the loop below takes a whole byte at a time.
        static const std::array<uint32_t, 256> table = [] {
            std::array<uint32_t, 256> t{};
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i;
                for (int bit = 0; bit < 8; ++bit)
                    c = (c & 1U) ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
                t[i] = c;
            }
            return t;
        }();
        for (std::size_t i = 0; i < size; ++i)
            m_value = table[(m_value ^ data[i]) & 0xFFU] ^ (m_value >> 8U);
    }
    // The final inversion is applied to a copy, so more data may still be added afterwards. With
    // no data the result is 0.
    uint32_t value() const { return m_value ^ 0xFFFFFFFFU; }

  private:
    uint32_t m_value = 0xFFFFFFFFU;
};

// Null stands for CRC-32, which fileDigest takes as the sign to use Crc32 instead of OpenSSL.
const EVP_MD* messageDigest(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Sha256:
        return EVP_sha256();
    case DigestKind::Sha1:
        return EVP_sha1();
    case DigestKind::Md5:
        return EVP_md5();
    case DigestKind::Crc32:
        break;
    }
    return nullptr;
}

std::string hex(const unsigned char* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4U];
        out += digits[bytes[i] & 0xFU];
    }
    return out;
}

} // namespace

std::string_view digestName(DigestKind kind)
{
    switch (kind) {
    case DigestKind::Sha256:
        return "SHA-256";
    case DigestKind::Sha1:
        return "SHA-1";
    case DigestKind::Md5:
        return "MD5";
    case DigestKind::Crc32:
        break;
    }
    return "CRC32";
}

// Reads with pread at its own position, so the descriptor's file offset is neither used nor moved.
// A length of 0 reads nothing and gives the digest of empty input.
std::optional<std::string> fileDigest(int fd, uint64_t length, DigestKind kind)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const EVP_MD* md = messageDigest(kind);
    // The context matters only to the OpenSSL kinds; a CRC goes ahead without one.
    if (md && (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1))
        return std::nullopt;
    Crc32 crc;
    std::vector<unsigned char> buffer(1 << 20);
    uint64_t at = 0;
    while (at < length) {
        // The smaller value is chosen in 64 bits before the cast, so a huge length is not cut down
        // where size_t is narrower.
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(length - at, buffer.size()));
        const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt; // a read error, or a file shorter than asked
        if (md)
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
        else
            crc.add(buffer.data(), static_cast<std::size_t>(n));
        // Advances by what was really read, so a short read just leads to another one from there.
        at += static_cast<uint64_t>(n);
    }
    if (!md) {
        const uint32_t v = crc.value();
        // Highest byte first and always four bytes: 0xABCD becomes "0000abcd", the width to which
        // digestInReply pads a short CRC.
        const std::array<unsigned char, 4> bytes{
            static_cast<unsigned char>(v >> 24U), static_cast<unsigned char>(v >> 16U),
            static_cast<unsigned char>(v >> 8U), static_cast<unsigned char>(v)};
        return hex(bytes.data(), bytes.size());
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), out.data(), &size) != 1)
        return std::nullopt;
    return hex(out.data(), size);
}

std::optional<std::string> digestInReply(std::string_view text, bool hashCommand)
{
    // Words are separated by blanks; HASH's digest is the third.
    int skip = hashCommand ? 2 : 0;
    // Each pass takes one word. For "SHA-256 0-4095 ab12 f.txt" with hashCommand set, two words
    // are skipped and "ab12" is returned; without it the first word must be the digest.
    for (;;) {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        // With no blank left, find gives npos, and the minimum turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find(' '), text.size());
        if (skip-- > 0) {
            if (end == text.size())
                return std::nullopt;
            text.remove_prefix(end);
            continue;
        }
        std::string word(text.substr(0, end));
        if (word.empty() || word.size() > 2 * EVP_MAX_MD_SIZE)
            return std::nullopt;
        for (char& c : word) {
            c = ascii::toLower(c);
            if (!ascii::isDigit(c) && (c < 'a' || c > 'f'))
                return std::nullopt;
        }
        // A CRC may come without its leading zeros.
        if (!hashCommand && word.size() < 8)
            word.insert(0, 8 - word.size(), '0');
        return word;
    }
}

// The server's digest decides the kind computed locally. Only the first `length` bytes of the file
// count, and `how` is set only when both digests are there to compare.
std::optional<bool> sameDigest(const std::optional<std::pair<DigestKind, std::string>>& remote, int fd,
                               uint64_t length, std::string& how)
{
    if (!remote)
        return std::nullopt;
    const auto local = fileDigest(fd, length, remote->first);
    if (!local)
        return std::nullopt;
    how = digestName(remote->first);
    return *local == remote->second;
}

} // namespace ftp
