#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double linear(uint8_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

uint8_t mix(uint8_t from, uint8_t to, int step, int steps)
{
    return static_cast<uint8_t>((from * (steps - step) + to * step + steps / 2) / steps);
}

} // namespace

double relativeLuminance(Rgb colour)
{
    return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

double contrastRatio(Rgb a, Rgb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb textOn(Rgb background)
{
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    return contrastRatio(black, background) >= contrastRatio(white, background) ? black : white;
}

Rgb readableOn(Rgb wanted, Rgb background)
{
    if (contrastRatio(wanted, background) >= readableContrast)
        return wanted;
    const Rgb target = textOn(background);
    constexpr int steps = 32;
    for (int step = 1; step < steps; ++step) {
        const Rgb c{mix(wanted.r, target.r, step, steps), mix(wanted.g, target.g, step, steps),
                    mix(wanted.b, target.b, step, steps)};
        if (contrastRatio(c, background) >= comfortableContrast)
            return c;
    }
    return target;
}
