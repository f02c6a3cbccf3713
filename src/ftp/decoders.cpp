/*
 * Turns the text of FTP replies into values: a data port, a folder name, a file size. The
 * functions keep no state, and each answers nullopt when the text does not fit its pattern.
 * parseDecimal is the last step of the 229, 213 and announced-size readers, so its 63-bit limit
 * holds for them too, while parse227 gathers its small numbers itself.
 */
#include "decoders.h"

#include "ascii.h"

#include <vector>

namespace ftp {

using ascii::isDigit;

std::optional<uint64_t> parseDecimal(std::string_view digits)
{
    // Nineteen digits stay below 2^64, so the sum in the loop cannot wrap. Leading zeros count
    // towards the nineteen.
    if (digits.empty() || digits.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Nineteen digits can still pass 63 bits: 9223372036854775807 is taken, 9223372036854775808 is
    // not.
    if (value > static_cast<uint64_t>(INT64_MAX))
        return std::nullopt;
    return value;
}

std::optional<uint16_t> parse227(std::string_view text)
{
    // Servers differ in what surrounds the numbers ("Entering Passive Mode (h,h,h,h,p,p)",
    // "=h,h,h,h,p,p", no brackets at all): take the first run of six comma-separated numbers.
    for (std::size_t start = 0; start < text.size(); ++start) {
        // A try starts only at the first digit of a run, so "1234,5" is never read as beginning
        // with 234.
        if (!isDigit(text[start]) || (start > 0 && isDigit(text[start - 1])))
            continue;
        std::vector<unsigned> numbers;
        std::size_t i = start;
        while (numbers.size() < 6) {
            std::size_t begin = i;
            unsigned value = 0;
            while (i < text.size() && isDigit(text[i]) && i - begin < 3)
                value = value * 10 + static_cast<unsigned>(text[i++] - '0');
            // An empty field, a value over 255 or a fourth digit ends this try, and the outer loop
            // moves on to the next number.
            if (i == begin || value > 255 || (i < text.size() && isDigit(text[i])))
                break;
            numbers.push_back(value);
            if (numbers.size() < 6) {
                if (i >= text.size() || text[i] != ',')
                    break;
                ++i;
            }
        }
        if (numbers.size() == 6) {
            // The high byte comes first: "200,21" gives 200 * 256 + 21 = 51221. Both are at most
            // 255, so the port fits 16 bits.
            uint16_t port = static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
            if (port == 0)
                return std::nullopt;
            return port;
        }
    }
    return std::nullopt;
}

std::optional<uint16_t> parse229(std::string_view text)
{
    auto open = text.find('(');
    // This length check makes the three delimiter reads below stay inside the text.
    if (open == std::string_view::npos || open + 4 >= text.size())
        return std::nullopt;
    char d = text[open + 1];
    // A digit as delimiter could not be told from the port's own digits.
    if (d < 33 || d > 126 || isDigit(d) || text[open + 2] != d || text[open + 3] != d)
        return std::nullopt;
    std::size_t i = open + 4;
    auto end = text.find(d, i);
    if (end == std::string_view::npos || end + 1 >= text.size() || text[end + 1] != ')')
        return std::nullopt;
    auto port = parseDecimal(text.substr(i, end - i));
    if (!port || *port == 0 || *port > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(*port);
}

std::optional<std::string> parse257(std::string_view text)
{
    auto open = text.find('"');
    if (open == std::string_view::npos)
        return std::nullopt;
    // RFC 959: doubled quotes inside, and the closing quote is followed by a blank or nothing.
    std::string out;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '"') {
            out += '"';
            ++i;
            continue;
        }
        if (i + 1 == text.size() || text[i + 1] == ' ')
            return out;
        // An inner quote that was not doubled, as in "/a"b" with b right after the second quote:
        // what was gathered is dropped and the last quote decides, giving /a"b.
        break;
    }
    // Servers that do not double inner quotes: the name runs to the last quote of the line.
    auto close = text.rfind('"');
    if (close == open)
        return std::nullopt;
    return std::string(text.substr(open + 1, close - open - 1));
}

std::optional<uint64_t> parse213(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r'))
        --end;
    std::size_t begin = end;
    while (begin > 0 && isDigit(text[begin - 1]))
        --begin;
    // The minus sign is looked for here because the backward scan stops at it and would otherwise
    // turn -5 into 5.
    if (begin == end || (begin > 0 && text[begin - 1] == '-'))
        return std::nullopt;
    return parseDecimal(text.substr(begin, end - begin));
}

std::optional<uint64_t> parseAnnouncedSize(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\r'))
        --end;
    if (end > 0 && text[end - 1] == '.')
        --end;
    constexpr std::string_view unit = " bytes)";
    // The length is tested first, since the subtraction would wrap on a shorter text.
    if (end < unit.size() || text.substr(end - unit.size(), unit.size()) != unit)
        return std::nullopt;
    end -= unit.size();
    std::size_t begin = end;
    while (begin > 0 && isDigit(text[begin - 1]))
        --begin;
    // The bracket must touch the digits: "(4096 bytes)" gives 4096, "(about 4096 bytes)" nothing.
    if (begin == end || begin == 0 || text[begin - 1] != '(')
        return std::nullopt;
    return parseDecimal(text.substr(begin, end - begin));
}

} // namespace ftp
