#pragma once

#include <cstdint>

/// A colour as 8-bit red, green and blue (sRGB).
struct Rgb
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

/// WCAG 2 relative luminance: 0 for black, 1 for white.
double relativeLuminance(Rgb colour);

/// WCAG 2 contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(Rgb a, Rgb b);

/// The least ratio WCAG asks of normal-sized text (level AA).
constexpr double readableContrast = 4.5;

/// Black or white, whichever stands out more against `background`.
Rgb textOn(Rgb background);

/// A ratio that small, anti-aliased text still meets at its thinnest strokes (WCAG's level AAA).
constexpr double comfortableContrast = 7.0;

/// `wanted` where it reads on `background`; otherwise `wanted` moved towards textOn(background)
/// until it reads comfortably, so that a chosen hue (a link's blue) survives where it can.
Rgb readableOn(Rgb wanted, Rgb background);
