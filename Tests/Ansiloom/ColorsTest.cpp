/*
 * Checks colours with 16-bit channels: their text form, parsing and hashing, the palettes built
 * from a few base colours, and the conversion to and from Lab. Many checks are tables run through
 * one loop, with SCOPED_TRACE naming the failing row. The palette tests lean on the Lab
 * conversion: entries derived through Lab are compared with a theme or base colour sent through
 * the same round trip. An 8-bit channel is widened by repeating its byte, which is why expected
 * values look like 0xC2C2.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/Colors.h"

using ansiloom::Ansi256PaletteStrategy;
using ansiloom::buildAnsiPalette;
using ansiloom::Color;
using ansiloom::LabColor;

namespace {

Color grey8(int v) { return Color::fromRgb8(v, v, v); }

std::vector<Color> baseColors() { return {Color::terminalAppColors.begin(), Color::terminalAppColors.end()}; }

}  // namespace

TEST(Color, FormatAsXcolorUsesFourLowerCaseHexDigitsPerChannel) {
    struct Case {
        Color color;
        std::string_view expected;
    };
    // Channels are written in full, padded with zeros. The default foreground's 8a3d does not
    // survive a trip through parseColor(), which keeps the high byte of a four-digit component and
    // reads it as 0x8A8A.
    const Case cases[] = {
        {Color::defaultForeground, "rgb:8a3d/8a3d/8a3d"},
        {Color::defaultBackground, "rgb:0000/0000/0000"},
        {{0xFFFF, 0x0000, 0x8A3D}, "rgb:ffff/0000/8a3d"},
        {{0x0001, 0x0010, 0x0ABC}, "rgb:0001/0010/0abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.color.formatAsXcolor(), c.expected);
    }
}

TEST(Color, ParseColorAcceptsHashAndRgbForms) {
    struct Case {
        std::string_view spec;
        Color expected;
    };
    // One digit becomes the high half of a byte that is then repeated, so f gives 0xF0F0 and not
    // 0xFFFF. Two digits repeat their byte, and four keep just the high byte, so 1234 gives
    // 0x1212. Three digits such as 123 give 0x1230 with 0x12 or-ed in, 0x1232. In rgb:f/ff/fff the
    // three-digit part sets that scale for the others, so f counts as 0x00F and gives 0x00F0.
    const Case cases[] = {
        {"#fff", {0xF0F0, 0xF0F0, 0xF0F0}},
        {"#1a2", {0x1010, 0xA0A0, 0x2020}},
        {"#ffffff", {0xFFFF, 0xFFFF, 0xFFFF}},
        {"#C23621", Color::fromRgb8(0xC2, 0x36, 0x21)},
        {"#fffffffff", {0xFFFF, 0xFFFF, 0xFFFF}},
        {"#123456789", {0x1232, 0x4565, 0x78F8}},
        {"#123412341234", {0x1212, 0x1212, 0x1212}},
        // A bad digit ends its component without rejecting the colour.
        {"#ggg", {0, 0, 0}},
        {"#1g2", {0x1010, 0, 0x2020}},
        {"#1x2233", {0x0101, 0x2222, 0x3333}},
        {"rgb:ff/00/80", {0xFFFF, 0x0000, 0x8080}},
        {"rgb:ffff/0000/8a3d", {0xFFFF, 0x0000, 0x8A8A}},
        // The widest component sets the scale for all three.
        {"rgb:f/ff/fff", {0x00F0, 0x0FFF, 0xFFFF}},
        {"rgb:f/0/8", {0xF0F0, 0, 0x8080}},
        {"rgb:ff", {0xFFFF, 0, 0}},
        {"rgb:ff/80", {0xFFFF, 0x8080, 0}},
        {"rgb:1/2/3/4/5", {0x1010, 0x2020, 0x3030}},
        // After four digits the next byte starts the next component.
        {"rgb:fffff/1/2", {0xFFFF, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        std::optional<Color> parsed = Color::parseColor(c.spec);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected) << parsed->formatAsXcolor();
    }
}

TEST(Color, ParseColorRejectsWhatIsNotAColourSpecification) {
    // The # form is accepted above with 3, 6, 9 or 12 characters, so the other lengths here fail.
    // An rgb: form needs at least one digit: rgb:ff passes above, while rgb:/ and rgb:xyz do not.
    // The prefix is matched in lower case, and a leading space is not skipped.
    const std::string_view specs[] = {
        "",      "#",          "#1",     "#12",     "#1234", "#12345",       "#1234567", "#1234567890123",
        "rgb:",  "rgb:/",      "rgb://", "rgb:xyz", "rgb",   "RGB:ff/00/00", "red",      "white",
        " #fff", "rgbi:1/1/1",
    };
    for (std::string_view spec : specs) {
        SCOPED_TRACE(spec);
        EXPECT_FALSE(Color::parseColor(spec).has_value());
    }
}

// Each prefix is copied into a buffer of exactly its size, so a read past the
// end of the given text shows up under the address sanitizer.
TEST(Color, ParseColorNeverReadsPastTheGivenText) {
    const std::string_view specs[] = {"rgb:ffff/ffff/ffff", "rgb:f/ff/fff", "#123412341234", "rgb:12345678"};
    for (std::string_view spec : specs) {
        for (std::size_t length = 0; length <= spec.size(); ++length) {
            SCOPED_TRACE(std::string(spec.substr(0, length)));
            std::vector<char> exact(spec.begin(), spec.begin() + static_cast<std::ptrdiff_t>(length));
            (void)Color::parseColor(std::string_view(exact.data(), exact.size()));
        }
    }
    // The text ends where the view ends, not where the bytes behind it do.
    const std::string_view longer = "rgb:ff/00/80";
    EXPECT_EQ(Color::parseColor(longer.substr(0, 6)), (Color{0xFFFF, 0, 0}));
}

TEST(Color, HashFollowsEquality) {
    std::hash<Color> hash;
    EXPECT_EQ(hash(Color{1, 2, 3}), hash(Color{1, 2, 3}));
    // Swapping red and blue must change the hash, which a plain sum or xor of the channels would
    // not do.
    EXPECT_NE(hash(Color{1, 2, 3}), hash(Color{3, 2, 1}));
}

TEST(Color, TerminalAppColorsWidenEightBitChannels) {
    EXPECT_EQ(Color::terminalAppColors[0], (Color{0, 0, 0}));
    EXPECT_EQ(Color::terminalAppColors[1], (Color{0xC2C2, 0x3636, 0x2121}));
    EXPECT_EQ(Color::terminalAppColors[12], (Color{88 * 257, 51 * 257, 0xFFFF}));
    EXPECT_EQ(Color::terminalAppColors[15], (Color{233 * 257, 235 * 257, 235 * 257}));
}

TEST(Palette, XtermAppendsCubeAndGreys) {
    const std::vector<Color> base = baseColors();
    const std::vector<Color> palette =
        buildAnsiPalette(base, Ansi256PaletteStrategy::xterm, std::nullopt, std::nullopt);
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_TRUE(std::equal(base.begin(), base.end(), palette.begin()));
    struct Case {
        std::size_t index;
        Color expected;
    };
    // A cube entry is 16 + 36r + 6g + b with r, g and b from 0 to 5, and the level after 0 is 95:
    // entry 52 is r = 1, entry 196 is r = 5. The greys start at entry 232 with 8 and rise by 10,
    // so entry 255 is 8 + 23 * 10 = 238.
    const Case cases[] = {
        {16, {0, 0, 0}},
        {17, Color::fromRgb8(0, 0, 95)},
        {21, {0, 0, 0xFFFF}},
        {22, Color::fromRgb8(0, 95, 0)},
        {52, Color::fromRgb8(95, 0, 0)},
        {196, Color::fromRgb8(255, 0, 0)},
        {231, {0xFFFF, 0xFFFF, 0xFFFF}},
        {232, grey8(8)},
        {233, grey8(18)},
        {255, grey8(238)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(palette[c.index], c.expected);
    }
}

TEST(Palette, LabDerivationKeepsBaseColoursAndRunsBetweenTheThemeEnds) {
    const std::vector<Color> base = baseColors();
    const Color dark = grey8(0x10);
    const Color light = grey8(0xE0);
    // Derived entries pass through Lab and are rounded on the way back, so the expected ends take
    // the same path before they are compared.
    auto roundTrip = [](const Color& c) { return LabColor::fromColor(c).toColor(); };

    struct Case {
        std::string_view name;
        Ansi256PaletteStrategy strategy;
        Color background;
        Color foreground;
        Color first;  // entry 16, the cube's dark corner
        Color last;   // entry 231, the cube's light corner
    };
    // base16Lab puts the darker theme colour at entry 16 whichever of the two is the background.
    // The harmonious strategy starts from the background, so a light theme runs from light to
    // dark.
    const Case cases[] = {
        {"dark theme", Ansi256PaletteStrategy::base16Lab, dark, light, dark, light},
        {"light theme swaps to dark-to-light", Ansi256PaletteStrategy::base16Lab, light, dark, dark, light},
        {"harmonious dark theme", Ansi256PaletteStrategy::base16LabHarmonious, dark, light, dark, light},
        {"harmonious light theme follows the theme", Ansi256PaletteStrategy::base16LabHarmonious, light, dark,
         light, dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Color> palette = buildAnsiPalette(base, c.strategy, c.background, c.foreground);
        ASSERT_EQ(palette.size(), 256u);
        EXPECT_TRUE(std::equal(base.begin(), base.end(), palette.begin()));
        EXPECT_EQ(palette[16], roundTrip(c.first));
        EXPECT_EQ(palette[231], roundTrip(c.last));
        // Greys lie strictly between the ends and brighten towards the light end.
        EXPECT_NE(palette[232], palette[16]);
        EXPECT_NE(palette[255], palette[231]);
        // Both ends are grey, so red alone tells brightness. When the ramp rises, equal neighbours
        // pass; when it falls, each grey must be strictly darker than the one before.
        const bool rising = c.first.red < c.last.red;
        for (std::size_t i = 233; i < 256; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(palette[i].red >= palette[i - 1].red, rising);
        }
    }
}

TEST(Palette, LabDerivationCornersComeFromTheBaseColours) {
    const std::vector<Color> base = baseColors();
    const std::vector<Color> palette =
        buildAnsiPalette(base, Ansi256PaletteStrategy::base16Lab, std::nullopt, std::nullopt);
    auto roundTrip = [](const Color& c) { return LabColor::fromColor(c).toColor(); };
    // Without theme colours the ends are base colours 0 and 7; red is r = 5.
    EXPECT_EQ(palette[16], roundTrip(base[0]));
    EXPECT_EQ(palette[231], roundTrip(base[7]));
    // By 16 + 36r + 6g + b, the corners with just r, g or b at 5 are entries 196, 46 and 21, and
    // they take base colours 1, 2 and 4.
    EXPECT_EQ(palette[16 + 36 * 5], roundTrip(base[1]));
    EXPECT_EQ(palette[16 + 6 * 5], roundTrip(base[2]));
    EXPECT_EQ(palette[16 + 5], roundTrip(base[4]));
}

TEST(Palette, FewerThanEightBaseColoursFallBackToXterm) {
    const std::vector<Color> seven(Color::terminalAppColors.begin(), Color::terminalAppColors.begin() + 7);
    for (auto strategy : {Ansi256PaletteStrategy::base16Lab, Ansi256PaletteStrategy::base16LabHarmonious}) {
        const std::vector<Color> palette = buildAnsiPalette(seven, strategy, grey8(0xFF), grey8(0));
        // The 240 derived entries follow directly after the seven given ones, so the size is 247
        // and each index sits nine lower than with sixteen. The white background and black
        // foreground play no part: entry 7 is the cube's plain black.
        ASSERT_EQ(palette.size(), 247u);
        EXPECT_EQ(palette[7], (Color{0, 0, 0}));
        EXPECT_EQ(palette[7 + 5], (Color{0, 0, 0xFFFF}));
        EXPECT_EQ(palette[246], grey8(238));
    }
}

TEST(LabColor, MatchesKnownValuesAndRoundTripsEightBitColours) {
    struct Case {
        Color color;
        double l, a, b;
    };
    // Reference values of sRGB colours in CIE Lab (D65).
    const Case cases[] = {
        {Color::fromRgb8(255, 255, 255), 100.0, 0.0, 0.0},
        {Color::fromRgb8(0, 0, 0), 0.0, 0.0, 0.0},
        {Color::fromRgb8(255, 0, 0), 53.24, 80.09, 67.20},
        {Color::fromRgb8(0, 255, 0), 87.73, -86.18, 83.18},
        {Color::fromRgb8(0, 0, 255), 32.30, 79.19, -107.86},
        {Color::fromRgb8(128, 128, 128), 53.59, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.formatAsXcolor());
        const LabColor lab = LabColor::fromColor(c.color);
        EXPECT_NEAR(lab.l, c.l, 0.05);
        EXPECT_NEAR(lab.a, c.a, 0.05);
        EXPECT_NEAR(lab.b, c.b, 0.05);
        // The tolerance above allows for rounded reference numbers, but the way back must hit the
        // 16-bit channels exactly.
        EXPECT_EQ(lab.toColor(), c.color);
    }
    for (const Color& base : Color::terminalAppColors) {
        SCOPED_TRACE(base.formatAsXcolor());
        EXPECT_EQ(LabColor::fromColor(base).toColor(), base);
    }
}

TEST(LabColor, OutOfGamutValuesClampEachChannel) {
    struct Case {
        LabColor lab;
        Color expected;
    };
    // Each channel is clamped by itself: Lab 50, 200, 0 runs over in red and under in green, while
    // blue stays in range at 0x8282.
    const Case cases[] = {
        {{150, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}},
        {{-50, 0, 0}, {0, 0, 0}},
        {{50, 200, 0}, {0xFFFF, 0, 0x8282}},
        {{50, -200, 200}, {0, 0x9D9D, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.formatAsXcolor());
        EXPECT_EQ(c.lab.toColor(), c.expected) << c.lab.toColor().formatAsXcolor();
    }
}
