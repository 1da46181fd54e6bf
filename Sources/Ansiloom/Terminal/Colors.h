#pragma once
// The engine's concrete colour (three 16-bit channels), the built-in colours,
// the derivation of palette entries 16-255 from the 16 base colours, and the
// X11 colour syntax used by the colour-setting and colour-query commands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ansiloom {

struct Color {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;

    bool operator==(const Color&) const = default;

    // An 8-bit channel v widened to 16 bits (v * 257, so 0xC2 becomes 0xC2C2).
    static constexpr Color fromRgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {static_cast<std::uint16_t>(r * 257), static_cast<std::uint16_t>(g * 257),
                static_cast<std::uint16_t>(b * 257)};
    }

    // "rgb:rrrr/gggg/bbbb" with four lower-case hex digits per channel.
    std::string formatAsXcolor() const;

    // Accepts "#" followed by 3, 6, 9 or 12 hex digits, and "rgb:" followed by
    // up to three "/"-separated groups of up to four hex digits. Anything else,
    // colour names included, gives nothing.
    static std::optional<Color> parseColor(std::string_view spec);

    static const Color defaultForeground;
    static const Color defaultBackground;
    // The 16 base colours a terminal starts with.
    static const std::array<Color, 16> terminalAppColors;

    // `initialColors` followed by the 6x6x6 cube and the 24 greys of xterm.
    static std::vector<Color> generateXtermPalette(std::span<const Color> initialColors);

    // `initialColors` followed by a cube and grey ramp interpolated in Lab
    // space between the first 8 base colours, with the background and
    // foreground as the dark and light corners. Falls back to the xterm
    // derivation with fewer than 8 base colours.
    static std::vector<Color> generateBase16LabPalette(std::span<const Color> initialColors,
                                                       std::optional<Color> backgroundColor,
                                                       std::optional<Color> foregroundColor, bool harmonious);
};

inline constexpr Color Color::defaultForeground{0x8A3D, 0x8A3D, 0x8A3D};
inline constexpr Color Color::defaultBackground{0, 0, 0};
inline constexpr std::array<Color, 16> Color::terminalAppColors{{
    fromRgb8(0, 0, 0),
    fromRgb8(194, 54, 33),
    fromRgb8(37, 188, 36),
    fromRgb8(173, 173, 39),
    fromRgb8(73, 46, 225),
    fromRgb8(211, 56, 211),
    fromRgb8(51, 187, 200),
    fromRgb8(203, 204, 205),
    fromRgb8(129, 131, 131),
    fromRgb8(252, 57, 31),
    fromRgb8(49, 231, 34),
    fromRgb8(234, 236, 35),
    fromRgb8(88, 51, 255),
    fromRgb8(249, 53, 248),
    fromRgb8(20, 240, 240),
    fromRgb8(233, 235, 235),
}};

enum class Ansi256PaletteStrategy : std::uint8_t { xterm, base16Lab, base16LabHarmonious };

// The palette a terminal uses: the base colours followed by the entries the
// strategy derives from them.
std::vector<Color> buildAnsiPalette(std::span<const Color> baseColors, Ansi256PaletteStrategy strategy,
                                    std::optional<Color> backgroundColor,
                                    std::optional<Color> foregroundColor);

// CIE L*a*b* (D65 white), used only to derive palettes.
struct LabColor {
    double l = 0;
    double a = 0;
    double b = 0;

    static LabColor fromColor(const Color& color);
    // Out-of-gamut values clamp each channel to 0 or 0xFFFF.
    Color toColor() const;
};

}  // namespace ansiloom

template <>
struct std::hash<ansiloom::Color> {
    std::size_t operator()(const ansiloom::Color& c) const noexcept {
        // red, green, blue in this order, one 48-bit value.
        return std::hash<std::uint64_t>{}((std::uint64_t{c.red} << 32) | (std::uint64_t{c.green} << 16) |
                                          std::uint64_t{c.blue});
    }
};
