/*
 * Converts colours between X11 specification text, 16-bit RGB channels and L*a*b*, and extends a
 * set of base colours to a full terminal palette. The strategy passed to buildAnsiPalette picks
 * either the fixed xterm cube and greys or an interpolation between base colours. The
 * interpolation takes its corners into Lab, blends them there and converts each result back to
 * channels. The two generators append to a copy of the caller's base colours, so an entry's index
 * depends on how many were passed in. Nothing here keeps state between calls.
 */
#include "Ansiloom/Terminal/Colors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ansiloom {

// The text is 18 characters at its longest, so the 32-byte buffer cannot cut it short.
std::string Color::formatAsXcolor() const {
    char text[32];
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", red, green, blue);
    return text;
}

namespace {

// Returns -1 for a byte that is not a hex digit; both parsers use that as their stop signal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Widens a component of `digits` hex digits to 16 bits the way X11 colour
// specifications are scaled.
std::uint16_t scaleComponent(unsigned value, std::size_t digits) {
    switch (digits) {
        case 1:
            return static_cast<std::uint16_t>(value * 0x1010);
        case 2:
            return static_cast<std::uint16_t>(value * 257);
        case 3:
            return static_cast<std::uint16_t>(((value << 4) | (value >> 4)) & 0xFFFF);
        default:
            // Four digits keep only their high byte, which is then doubled: 0x1234 becomes 0x1212.
            return static_cast<std::uint16_t>((value >> 8) * 257);
    }
}

std::optional<Color> parseHashForm(std::string_view digits) {
    // The three channels share the digits equally. A bare "#" gives width 0 and is refused here,
    // before any slice is taken.
    const std::size_t width = digits.size() / 3;
    if (digits.size() % 3 != 0 || width < 1 || width > 4) return std::nullopt;
    std::uint16_t channels[3];
    for (std::size_t i = 0; i < 3; ++i) {
        // A component takes the hex digits up to the first bad byte of its
        // slice; a bad digit does not reject the colour.
        unsigned value = 0;
        for (char c : digits.substr(i * width, width)) {
            int v = hexValue(c);
            if (v < 0) break;
            value = value * 16 + static_cast<unsigned>(v);
        }
        // Scaled by the width of the slice, not by the digits read: in a two-digit slice "1g" the
        // value 1 becomes 0x0101.
        channels[i] = scaleComponent(value, width);
    }
    return Color{channels[0], channels[1], channels[2]};
}

// Reads the groups first and scales them afterwards, because the widest group sets the scale for
// the three of them. In "rgb:f/80/00" the scale is 2, so red is 0x0F0F and green 0x8080.
std::optional<Color> parseRgbForm(std::string_view text) {
    constexpr std::size_t maxDigits = 4;
    unsigned values[3] = {};
    std::size_t scale = 0;
    std::size_t pos = 0;
    for (unsigned& value : values) {
        std::size_t digits = 0;
        while (pos < text.size() && digits < maxDigits) {
            int v = hexValue(text[pos]);
            if (v < 0) break;
            value = value * 16 + static_cast<unsigned>(v);
            ++digits;
            ++pos;
        }
        if (digits < maxDigits && pos < text.size()) {
            // Stopped on a byte that is not a digit: it is the separator.
            ++pos;
            // When the byte skipped was not itself the slash, the slash after it goes too: in
            // "1x/2" the second group starts at the 2.
            if (pos < text.size() && text[pos] == '/') ++pos;
        } else if (pos < text.size() && text[pos] == '/') {
            // A group of four digits ends without a look at the next byte, so only a slash is
            // consumed here; a fifth digit would start the next group.
            ++pos;
        }
        scale = std::max(scale, digits);
    }
    // Not one digit was read. A group that is merely missing stays 0, so "rgb:12" is red 0x1212
    // with no green or blue.
    if (scale == 0) return std::nullopt;
    return Color{scaleComponent(values[0], scale), scaleComponent(values[1], scale),
                 scaleComponent(values[2], scale)};
}

}  // namespace

std::optional<Color> Color::parseColor(std::string_view spec) {
    if (!spec.empty() && spec.front() == '#') return parseHashForm(spec.substr(1));
    constexpr std::string_view rgbPrefix = "rgb:";
    if (spec.starts_with(rgbPrefix)) return parseRgbForm(spec.substr(rgbPrefix.size()));
    return std::nullopt;
}

std::vector<Color> Color::generateXtermPalette(std::span<const Color> initialColors) {
    static constexpr std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
    std::vector<Color> palette(initialColors.begin(), initialColors.end());
    palette.reserve(palette.size() + 240);
    for (int i = 0; i < 216; ++i) {
        // Reads i as a three-digit base-6 number with red as the highest digit: 180 is 5,0,0,
        // which gives 255,0,0. After 16 base colours that is entry 196.
        palette.push_back(fromRgb8(levels[(i / 36) % 6], levels[(i / 6) % 6], levels[i % 6]));
    }
    for (int j = 0; j < 24; ++j) {
        // Runs from 8 to 238, so it contains neither pure black nor pure white.
        auto grey = static_cast<std::uint8_t>(8 + 10 * j);
        palette.push_back(fromRgb8(grey, grey, grey));
    }
    return palette;
}

namespace {

LabColor lerp(const LabColor& x, const LabColor& y, double t) {
    return {x.l + t * (y.l - x.l), x.a + t * (y.a - x.a), x.b + t * (y.b - x.b)};
}

}  // namespace

std::vector<Color> Color::generateBase16LabPalette(std::span<const Color> initialColors,
                                                   std::optional<Color> backgroundColor,
                                                   std::optional<Color> foregroundColor, bool harmonious) {
    if (initialColors.size() < 8) return generateXtermPalette(initialColors);

    // Corners of the cube; bit 0 of the index is red, bit 1 green, bit 2 blue.
    LabColor c[8];
    for (int i = 0; i < 8; ++i) c[i] = LabColor::fromColor(initialColors[i]);
    // Only the corners change. The base entries copied into the palette below keep their own
    // colours 0 and 7.
    c[0] = LabColor::fromColor(backgroundColor.value_or(initialColors[0]));
    c[7] = LabColor::fromColor(foregroundColor.value_or(initialColors[7]));
    // On a light theme the plain derivation still runs dark to light; the
    // harmonious one follows the theme from background to foreground.
    if (!harmonious && c[7].l < c[0].l) std::swap(c[0], c[7]);

    std::vector<Color> palette(initialColors.begin(), initialColors.end());
    palette.reserve(palette.size() + 240);
    for (int r = 0; r < 6; ++r) {
        // Trilinear interpolation, one axis per loop: red reduces the eight corners to four
        // points, green reduces those to two, and blue picks the colour between them. With r = 5
        // and g = b = 0 the result is corner 1. The push order makes red the slowest index, as in
        // the xterm cube.
        const double tr = r / 5.0;
        const LabColor e0 = lerp(c[0], c[1], tr);
        const LabColor e2 = lerp(c[2], c[3], tr);
        const LabColor e4 = lerp(c[4], c[5], tr);
        const LabColor e6 = lerp(c[6], c[7], tr);
        for (int g = 0; g < 6; ++g) {
            const double tg = g / 5.0;
            const LabColor f0 = lerp(e0, e2, tg);
            const LabColor f4 = lerp(e4, e6, tg);
            for (int b = 0; b < 6; ++b) palette.push_back(lerp(f0, f4, b / 5.0).toColor());
        }
    }
    // Steps of 1/25 from 1 to 24 leave out both ends, which the cube already contains as its first
    // and last entries.
    for (int i = 1; i <= 24; ++i) palette.push_back(lerp(c[0], c[7], i / 25.0).toColor());
    return palette;
}

std::vector<Color> buildAnsiPalette(std::span<const Color> baseColors, Ansi256PaletteStrategy strategy,
                                    std::optional<Color> backgroundColor,
                                    std::optional<Color> foregroundColor) {
    switch (strategy) {
        case Ansi256PaletteStrategy::base16Lab:
            return Color::generateBase16LabPalette(baseColors, backgroundColor, foregroundColor, false);
        case Ansi256PaletteStrategy::base16LabHarmonious:
            return Color::generateBase16LabPalette(baseColors, backgroundColor, foregroundColor, true);
        case Ansi256PaletteStrategy::xterm:
            break;
    }
    // The xterm strategy ignores the background and foreground.
    return Color::generateXtermPalette(baseColors);
}

namespace {

double linearise(double v) { return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92; }

double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// Tests the cube against the threshold labF uses, so each value is undone by the branch that
// produced it.
double labFInverse(double t) {
    const double cube = t * t * t;
    return cube > 0.008856 ? cube : (t - 16.0 / 116.0) / 7.787;
}

// Out-of-gamut colours can arrive negative; they take the linear branch, which keeps std::pow from
// returning NaN for them.
double gammaEncode(double v) { return v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v; }

std::uint16_t toChannel(double v) {
    // Clamps, then rounds to 8 bits by adding a half before the truncating cast. For 0.5 this is
    // 128, stored as 0x8080; 1 and above give 255.
    const double scaled = v < 1 ? std::max(v, 0.0) * 255 + 0.5 : 255.5;
    return static_cast<std::uint16_t>(static_cast<int>(scaled) * 257);
}

double toUnit(std::uint16_t channel) {
    // Through the 8-bit value, as the palette's base colours are 8-bit colours.
    return std::min(std::round(channel / 65535.0 * 255), 255.0) / 255;
}

}  // namespace

LabColor LabColor::fromColor(const Color& color) {
    const double r = linearise(toUnit(color.red));
    const double g = linearise(toUnit(color.green));
    const double b = linearise(toUnit(color.blue));
    // Dividing x and z by the white point makes neutral greys come out with a and b close to 0. y
    // needs no divisor because white has y = 1.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    return {116 * labF(y) - 16, 500 * (labF(x) - labF(y)), 200 * (labF(y) - labF(z))};
}

Color LabColor::toColor() const {
    const double fy = (l + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const double x = labFInverse(fx) * 0.95047;
    const double y = labFInverse(fy);
    const double z = labFInverse(fz) * 1.08883;
    const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    const double bl = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    return {toChannel(gammaEncode(r)), toChannel(gammaEncode(g)), toChannel(gammaEncode(bl))};
}

}  // namespace ansiloom
