#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

/// Every way of cutting `input` that a socket might produce and a parser must not care about:
/// whole, split in two at every offset, and one byte at a time. Long inputs are split at their
/// first and last 64 offsets and at 256 offsets between, which keeps the cost linear.
inline std::vector<std::vector<std::string_view>> grind(std::string_view input)
{
    std::vector<std::vector<std::string_view>> ways;
    ways.push_back({input});
    const std::size_t n = input.size();
    const std::size_t step = n <= 4096 ? 1 : n / 256;
    for (std::size_t cut = 1; cut < n; cut += (cut < 64 || cut + 64 > n) ? 1 : step)
        ways.push_back({input.substr(0, cut), input.substr(cut)});
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < input.size(); ++i)
        bytes.push_back(input.substr(i, 1));
    ways.push_back(bytes);
    return ways;
}

} // namespace testing_support
