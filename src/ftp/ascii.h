#pragma once

#include <string>
#include <string_view>

// Character tests for protocol and file-format text (replies, listings, URLs, INI keys), whose
// digits and letters are ASCII. The <cctype> functions follow the process's C locale, and take
// a negative char for undefined behaviour; these do neither.

namespace ascii {

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// A to Z made lower case; every other byte, UTF-8 ones included, as it is.
constexpr char toLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string toLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = toLower(c);
    return out;
}

/// Equal but for the case of A to Z.
constexpr bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLower(a[i]) != toLower(b[i]))
            return false;
    return true;
}

constexpr bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

} // namespace ascii
