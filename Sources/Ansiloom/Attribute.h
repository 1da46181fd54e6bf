#pragma once
// The look of a cell packed into three 32-bit words, so that cells stay flat
// values and comparing two looks is three word compares.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Ansiloom/KeyedForm.h"
#include "Ansiloom/Result.h"

namespace ansiloom {

// Bit 7 (crossedOut) lives in a1, the others in a0.
enum class CharacterStyle : std::uint8_t {
    none = 0,
    bold = 1,
    underline = 2,
    blink = 4,
    inverse = 8,
    invisible = 16,
    dim = 32,
    italic = 64,
    crossedOut = 128,
};

constexpr CharacterStyle operator|(CharacterStyle a, CharacterStyle b) {
    return static_cast<CharacterStyle>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr CharacterStyle operator&(CharacterStyle a, CharacterStyle b) {
    return static_cast<CharacterStyle>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr CharacterStyle operator~(CharacterStyle a) {
    return static_cast<CharacterStyle>(static_cast<std::uint8_t>(~static_cast<std::uint8_t>(a)));
}
constexpr CharacterStyle& operator|=(CharacterStyle& a, CharacterStyle b) { return a = a | b; }
constexpr CharacterStyle& operator&=(CharacterStyle& a, CharacterStyle b) { return a = a & b; }
// True when every bit of `member` is set in `set`.
constexpr bool contains(CharacterStyle set, CharacterStyle member) { return (set & member) == member; }

enum class UnderlineStyle : std::uint8_t {
    none = 0,
    single = 1,
    doubled = 2,
    curly = 3,
    dotted = 4,
    dashed = 5
};

// Raw values 6 and up name no style.
constexpr std::optional<UnderlineStyle> underlineStyleFromRaw(std::uint8_t raw) {
    if (raw > 5) return std::nullopt;
    return static_cast<UnderlineStyle>(raw);
}

struct Attribute {
    struct Color {
        enum class Kind : std::uint8_t {
            ansi256 = 0,
            trueColor = 1,
            defaultColor = 2,
            defaultInvertedColor = 3
        };
        Kind kind = Kind::defaultColor;
        std::uint8_t code = 0;                      // ansi256 only
        std::uint8_t red = 0, green = 0, blue = 0;  // trueColor only

        static constexpr Color ansi256(std::uint8_t c) { return {Kind::ansi256, c, 0, 0, 0}; }
        static constexpr Color trueColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            return {Kind::trueColor, 0, r, g, b};
        }
        static constexpr Color defaultColor() { return {Kind::defaultColor, 0, 0, 0, 0}; }
        static constexpr Color defaultInvertedColor() { return {Kind::defaultInvertedColor, 0, 0, 0, 0}; }

        // The factories zero the payload a case does not use, so field-wise
        // equality is equality by case and payload.
        constexpr bool operator==(const Color&) const = default;

        // Keyed persisted form used by checkpoints.
        KeyedForm encode() const;
        static Result<Color> decode(const KeyedForm& form);
    };

    std::uint32_t a0 = 256;
    std::uint32_t a1 = 257;
    std::uint32_t a2 = 0;

    static const Attribute empty;

    constexpr Attribute() = default;
    constexpr Attribute(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) : a0(w0), a1(w1), a2(w2) {}
    Attribute(Color fg, Color bg, CharacterStyle style = CharacterStyle::none,
              UnderlineStyle underlineStyle = UnderlineStyle::none,
              std::optional<Color> underlineColor = std::nullopt);

    Color fg() const;
    Color bg() const;
    CharacterStyle style() const;
    UnderlineStyle underlineStyle() const;
    std::optional<Color> underlineColor() const;

    // Colours only (each normalised); style bits and underline style dropped.
    Attribute justColor() const;
    // Folds words outside the encodings to their defaults.
    Attribute normalized() const;

    // The SGR parameters of this look, as status-string replies report it.
    std::string toSgr() const;

    constexpr bool operator==(const Attribute&) const = default;

    // Word packing, shared with the cell layout.
    static constexpr std::uint32_t colorMask = 0x1FFFFFF;
    static constexpr std::uint32_t trueColorBit = 0x1000000;
    static std::uint32_t packColor(Color c);
    static Color unpackColor(std::uint32_t word);
    static std::uint32_t packUnderlineColor(std::optional<Color> c);
    static std::optional<Color> unpackUnderlineColor(std::uint32_t word);
};

inline constexpr Attribute Attribute::empty{256, 257, 0};

}  // namespace ansiloom

template <>
struct std::hash<ansiloom::Attribute::Color> {
    std::size_t operator()(const ansiloom::Attribute::Color& c) const noexcept;
};

template <>
struct std::hash<ansiloom::Attribute> {
    std::size_t operator()(const ansiloom::Attribute& a) const noexcept;
};
