/*
 * Lays a rounded number into a pattern of '#' groups. The pattern is first reduced to group sizes
 * and a number of decimals. The value is then scaled to a whole number, so that splitting it into
 * integer digits and fraction is exact integer arithmetic, and the text is built from left to
 * right.
 */
#include "core/numberpattern.h"

#include <cmath>
#include <cstdint>
#include <vector>

std::string formatNumberPattern(double value, std::string_view pattern, char decimalSeparator)
{
    auto point = pattern.find('.');
    std::string_view integerPart = pattern.substr(0, point);
    // Every character after the point counts as one decimal: "#.##" gives 4 - 1 - 1 = 2.
    int decimals = point == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - point - 1);

    std::vector<std::size_t> groups; // digit positions per group, left to right
    std::size_t run = 0;
    for (char c : integerPart) {
        if (c == '#') {
            ++run;
        } else if (run > 0) {
            groups.push_back(run);
            run = 0;
        }
    }
    if (run > 0)
        groups.push_back(run);

    double scale = std::pow(10.0, decimals);
    // std::llround rounds halves away from zero.
    long long scaled = std::llround(value * scale);
    // The sign is taken after rounding, so -0.001 with two decimals becomes 0 and gets no minus.
    bool negative = scaled < 0;
    unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
    unsigned long long divisor = static_cast<unsigned long long>(scale);
    unsigned long long whole = magnitude / divisor;
    unsigned long long fraction = magnitude % divisor;

    std::string digits = whole == 0 ? std::string() : std::to_string(whole);
    std::size_t positions = 0;
    for (auto g : groups)
        positions += g;

    std::string out = negative ? "-" : "";
    // 1024 in "### ### ###" has 9 positions and 4 digits: nothing is extra, filling starts at
    // position 5, and the groups get "", "1" and "024". In "###" one digit is extra, and "1" goes
    // in front of "024".
    std::size_t extra = digits.size() > positions ? digits.size() - positions : 0;
    out += digits.substr(0, extra);
    // Digits are laid from the right: position p (0 = leftmost) holds a digit when it is
    // within the last digits.size() positions.
    std::size_t firstFilled = positions - (digits.size() - extra);
    std::size_t p = 0, next = extra;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (std::size_t i = 0; i < groups[g]; ++i, ++p)
            if (p >= firstFilled)
                out += digits[next++];
        if (g + 1 < groups.size())
            out += ' ';
    }
    if (decimals > 0) {
        out += decimalSeparator;
        std::string frac = std::to_string(fraction);
        // Restores the leading zeros that to_string drops: 1.05 has fraction 5, which must read
        // "05".
        frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
        out += frac;
    }
    return out;
}
