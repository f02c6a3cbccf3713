/*
 * Checks the WCAG contrast ratio first, then the functions that pick a legible colour by it. The
 * fixed colours serve as both wanted and background colours, so a ratio pinned in the first table
 * explains a keep or a move in the second. Chosen colours go back through contrastRatio, so the
 * later tests lean on the first one holding.
 */
#include "core/contrast.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb blue{0, 0, 255};
constexpr Rgb lightBlue{0xC0, 0xC0, 0xFF};
constexpr Rgb panelGrey{0xE0, 0xE0, 0xE0};
constexpr Rgb darkBase{0x3D, 0x3D, 0x3D};

TEST(Contrast, RatiosAsWcagGivesThem)
{
    struct Case
    {
        const char* name;
        Rgb a, b;
        double ratio;
    };
    const Case cases[] = {
        {"black-white", black, white, 21.0},
        {"same", lightBlue, lightBlue, 1.0},
        {"order-free", white, black, 21.0},
        {"grey-777-on-white", {0x77, 0x77, 0x77}, white, 4.48}, // the classic just-too-light grey
        {"white-on-light-blue", white, lightBlue, 1.72},
        {"white-on-panel-grey", white, panelGrey, 1.32},
        {"blue-on-panel-grey", blue, panelGrey, 6.51},
        {"blue-on-dark-base", blue, darkBase, 1.26},
    };
    // Expected ratios are rounded to two decimals, hence the tolerance; black on white is (1 +
    // 0.05) / (0 + 0.05) = 21.
    for (const Case& c : cases)
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01) << c.name;
}

TEST(Contrast, TextColourChosenForABackground)
{
    struct Case
    {
        const char* name;
        Rgb wanted, background;
        bool kept; ///< else moved until it reads comfortably
    };
    const Case cases[] = {
        {"black-kept-on-light-blue", black, lightBlue, true},
        {"blue-kept-on-grey", blue, panelGrey, true},
        {"white-kept-on-dark", white, darkBase, true},
        {"white-on-light-blue-darkened", white, lightBlue, false},
        {"white-on-white-darkened", white, white, false},
        {"blue-on-dark-lightened", blue, darkBase, false},
    };
    for (const Case& c : cases) {
        const Rgb chosen = readableOn(c.wanted, c.background);
        EXPECT_EQ(chosen == c.wanted, c.kept) << c.name;
        // Blue on panelGrey, at 6.51, may stay; blue on darkBase, at 1.26, must move, and then has
        // to meet comfortableContrast.
        EXPECT_GE(contrastRatio(chosen, c.background), c.kept ? readableContrast : comfortableContrast)
            << c.name;
    }
    EXPECT_EQ(textOn(lightBlue), black);
    EXPECT_EQ(textOn(darkBase), white);
}

TEST(Contrast, AHueIsLightenedOnlyAsFarAsItNeeds)
{
    const Rgb link = readableOn(blue, darkBase);
    EXPECT_GE(contrastRatio(link, darkBase), readableContrast);
    EXPECT_GT(link.b, link.r); // still a blue, not white
    // Bounds red from above, so a jump to near-white fails even with blue still the larger
    // channel.
    EXPECT_LT(link.r, 0xE0);
}

} // namespace
