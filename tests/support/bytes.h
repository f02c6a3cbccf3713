#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support {

/// Bytes written the way the draft lays packets out: hex pairs, spaces ignored, and 'text'
/// in quotes as its own bytes. "00000002 'hi'" is a uint32 length and two letters.
inline std::string bytes(std::string_view layout)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw std::invalid_argument("not hex");
    };
    std::string out;
    for (std::size_t i = 0; i < layout.size();) {
        const char c = layout[i];
        if (c == ' ') {
            ++i;
        } else if (c == '\'') {
            const std::size_t close = layout.find('\'', i + 1);
            out.append(layout.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            out.push_back(static_cast<char>(nibble(c) * 16 + nibble(layout.at(i + 1))));
            i += 2;
        }
    }
    return out;
}

} // namespace testing_support
