#include "core/displaytext.h"

#include <cstdint>
#include <cstdio>

namespace {

/// Decodes one UTF-8 sequence at `at`; false for a byte that starts no valid sequence
/// (overlong forms, surrogates and values past U+10FFFF included).
bool decode(std::string_view s, std::size_t at, char32_t& code, std::size_t& length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        length = 1;
        return true;
    }
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (at + length > s.size())
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    return code >= minimum && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

bool isC1(char32_t c)
{
    return c >= 0x80 && c <= 0x9F;
}

/// Characters that change how the text around them reads, or show as nothing at all.
bool isInvisible(char32_t c)
{
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

std::string hexByte(unsigned char b)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", b);
    return text;
}

std::string codePoint(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "<U+%04X>", static_cast<unsigned>(c));
    return text;
}

} // namespace

std::string displayText(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        char32_t c = 0;
        std::size_t length = 1;
        if (!decode(raw, at, c, length)) {
            out += hexByte(static_cast<unsigned char>(raw[at]));
            ++at;
            continue;
        }
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            out += hexByte(static_cast<unsigned char>(c));
        else if (isC1(c) || isInvisible(c))
            out += codePoint(c);
        else
            out.append(raw.substr(at, length));
        at += length;
    }
    return out;
}

bool holdsControlCharacter(std::string_view raw)
{
    for (std::size_t at = 0; at < raw.size();) {
        char32_t c = 0;
        std::size_t length = 1;
        if (decode(raw, at, c, length) && (c < 0x20 || c == 0x7F || isC1(c)))
            return true;
        at += length;
    }
    return false;
}
