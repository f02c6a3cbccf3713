/*
 * Seals a password with AES-256-GCM and carries the result as prefixed base64 text, or opens such
 * text again. protectPassword and unprotectPassword mirror each other and must agree on the byte
 * layout: nonce, ciphertext, tag. The caller holds the key and passes it to each call; nothing is
 * kept here between calls. Failures come back as nullopt, or as an empty string from
 * newProfileKey.
 */
#include "core/passwordprotect.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr std::size_t maxValueSize = 64 * 1024;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string base64(const std::string& bytes)
{
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // writes: 28 bytes need 4 * 10 + 1 = 41. The resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> unbase64(const std::string& text)
{
    // Base64 comes in blocks of four characters, so another length cannot be whole. The upper
    // limit also keeps the cast to int below exact.
    if (text.empty() || text.size() % 4 != 0 || text.size() > maxValueSize)
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    // "QQ==" decodes to 3 bytes with 2 of padding, which leaves the 1 real byte.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    if (padding > 2)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

} // namespace

bool isProtected(const std::string& value)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the value is
    // not scanned.
    return value.rfind(ProtectedPrefix, 0) == 0;
}

std::string newProfileKey()
{
    std::string key(ProfileKeySize, '\0');
    // The empty result on failure does not pass the key size check in protectPassword, so nothing
    // gets sealed under it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
        return {};
    return key;
}

std::optional<std::string> protectPassword(const std::string& plain, const std::string& key)
{
    if (key.size() != ProfileKeySize || plain.size() > maxValueSize)
        return std::nullopt;
    unsigned char nonce[nonceSize];
    // Each sealing needs a fresh nonce, since GCM loses its protection when one repeats under the
    // same key. It also makes the same password give a different text each time.
    if (RAND_bytes(nonce, nonceSize) != 1)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::vector<unsigned char> cipher(plain.size() + 16);
    int len = 0, total = 0;
    unsigned char tag[tagSize];
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &len,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1)
        return std::nullopt;
    total = len;
    // The tag can be read only after the final step has completed it.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher.data() + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) != 1)
        return std::nullopt;
    total += len;
    // A password of 5 bytes gives 12 + 5 + 16 = 33 bytes here, and 44 characters of base64.
    std::string sealed(reinterpret_cast<char*>(nonce), nonceSize);
    sealed.append(reinterpret_cast<char*>(cipher.data()), static_cast<std::size_t>(total));
    sealed.append(reinterpret_cast<char*>(tag), tagSize);
    return ProtectedPrefix + base64(sealed);
}

std::optional<std::string> unprotectPassword(const std::string& value, const std::string& key)
{
    if (!isProtected(value) || key.size() != ProfileKeySize)
        return std::nullopt;
    auto sealed = unbase64(value.substr(std::string(ProtectedPrefix).size()));
    // Exactly 28 bytes is a sealed empty password; anything shorter would make cipherSize
    // negative.
    if (!sealed || sealed->size() < nonceSize + tagSize)
        return std::nullopt;
    const std::string& box = *sealed;
    const auto* bytes = reinterpret_cast<const unsigned char*>(box.data());
    const int cipherSize = static_cast<int>(box.size()) - nonceSize - tagSize;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::vector<unsigned char> plain(static_cast<std::size_t>(cipherSize) + 16);
    int len = 0, total = 0;
    unsigned char tag[tagSize];
    std::copy(bytes + nonceSize + cipherSize, bytes + box.size(), tag);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), bytes) != 1 ||
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, bytes + nonceSize, cipherSize) != 1)
        return std::nullopt;
    total = len;
    // The tag has to be set before the final step, which compares it. Until that succeeds the
    // decrypted bytes are unauthenticated, so they are not returned earlier.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + total, &len) != 1)
        return std::nullopt; // the tag does not match: tampered, or another key
    total += len;
    return std::string(reinterpret_cast<char*>(plain.data()), static_cast<std::size_t>(total));
}
