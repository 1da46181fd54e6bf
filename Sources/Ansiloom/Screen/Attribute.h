#pragma once
// The look of a cell packed into three 32-bit words, so that cells stay flat
// values and comparing two looks is three word compares.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Ansiloom/Screen/KeyedForm.h"
#include "Ansiloom/BaseTypes.h"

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

    // Word packing, shared with the cell layout: a0 holds the foreground and
    // style bits 0-6, a1 the background, crossedOut and the underline style,
    // a2 the underline colour.
    static constexpr std::uint32_t colorMask = 0x1FFFFFF;
    static constexpr std::uint32_t trueColorBit = 0x1000000;
    static constexpr std::uint32_t styleLowShift = 25;        // style bits 0-6 in a0
    static constexpr std::uint32_t crossedOutBit = 1u << 25;  // style bit 7 in a1
    static constexpr std::uint32_t underlineShift = 26;
    static constexpr std::uint32_t underlineMask = 7u << underlineShift;
    static constexpr std::uint32_t defaultColorWord = 256;

    constexpr Attribute() = default;
    constexpr Attribute(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2) : a0(w0), a1(w1), a2(w2) {}
    constexpr Attribute(Color fg, Color bg, CharacterStyle style = CharacterStyle::none,
                        UnderlineStyle underlineStyle = UnderlineStyle::none,
                        std::optional<Color> underlineColor = std::nullopt) {
        const auto bits = static_cast<std::uint32_t>(style);
        a0 = packColor(fg) | ((bits & 0x7F) << styleLowShift);
        a1 = packColor(bg) | ((bits & 0x80) ? crossedOutBit : 0) |
             (static_cast<std::uint32_t>(underlineStyle) << underlineShift);
        a2 = packUnderlineColor(underlineColor);
    }

    constexpr Color fg() const { return unpackColor(a0); }
    constexpr Color bg() const { return unpackColor(a1); }
    constexpr CharacterStyle style() const {
        std::uint32_t bits = (a0 >> styleLowShift) & 0x7F;
        if (a1 & crossedOutBit) bits |= 0x80;
        return static_cast<CharacterStyle>(bits);
    }
    constexpr UnderlineStyle underlineStyle() const {
        const auto raw = static_cast<std::uint8_t>((a1 & underlineMask) >> underlineShift);
        return underlineStyleFromRaw(raw).value_or(UnderlineStyle::none);
    }
    constexpr std::optional<Color> underlineColor() const { return unpackUnderlineColor(a2); }

    // Colours only (each normalised); style bits and underline style dropped.
    Attribute justColor() const;
    // Folds words outside the encodings to their defaults: the same words as
    // unpacking every field and packing them again.
    constexpr Attribute normalized() const {
        const std::uint32_t styleLow = a0 & ~colorMask;
        std::uint32_t underline = (a1 & underlineMask) >> underlineShift;
        if (underline > 5) underline = 0;
        const std::uint32_t high = (a1 & crossedOutBit) | (underline << underlineShift);
        return {normalizeColorWord(a0) | styleLow, normalizeColorWord(a1) | high,
                normalizeUnderlineColorWord(a2)};
    }

    // normalized() would change nothing: a colour word without the
    // true-colour bit holds at most 257 (258 for the underline colour), and
    // no bits are set past the style and underline fields.
    constexpr bool isNormalized() const {
        constexpr std::uint32_t indexedSpan = trueColorBit;
        return ((a0 & colorMask) - 258u >= indexedSpan - 258u) & ((a1 & colorMask) - 258u >= indexedSpan - 258u) &
               (a2 - 259u >= indexedSpan - 259u) & (a2 <= colorMask) &
               ((a1 >> underlineShift) <= 5u);
    }

    // In-place edits of the packed words, for SGR. Each leaves the other
    // fields as they are; the colour words come from packColor and
    // packUnderlineColor.
    constexpr void setFgWord(std::uint32_t colorWord) { a0 = (a0 & ~colorMask) | colorWord; }
    constexpr void setBgWord(std::uint32_t colorWord) { a1 = (a1 & ~colorMask) | colorWord; }
    constexpr void setUnderlineColorWord(std::uint32_t colorWord) { a2 = colorWord; }
    constexpr void addStyle(CharacterStyle s) {
        const auto bits = static_cast<std::uint32_t>(s);
        a0 |= (bits & 0x7F) << styleLowShift;
        if (bits & 0x80) a1 |= crossedOutBit;
    }
    constexpr void removeStyle(CharacterStyle s) {
        const auto bits = static_cast<std::uint32_t>(s);
        a0 &= ~((bits & 0x7F) << styleLowShift);
        if (bits & 0x80) a1 &= ~crossedOutBit;
    }
    constexpr void setUnderlineStyle(UnderlineStyle u) {
        a1 = (a1 & ~underlineMask) | (static_cast<std::uint32_t>(u) << underlineShift);
    }

    // The SGR parameters of this look, as status-string replies report it.
    std::string toSgr() const;

    constexpr bool operator==(const Attribute&) const = default;

    static constexpr std::uint32_t packColor(Color c) {
        switch (c.kind) {
            case Color::Kind::ansi256:
                return c.code;
            case Color::Kind::trueColor:
                return trueColorBit | (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
            case Color::Kind::defaultColor:
                return 256;
            case Color::Kind::defaultInvertedColor:
                return 257;
        }
        return 256;
    }
    static constexpr Color unpackColor(std::uint32_t w) {
        w &= colorMask;
        if (w & trueColorBit) return unpackTrueColor(w);
        if (w < 256) return Color::ansi256(static_cast<std::uint8_t>(w));
        if (w == 257) return Color::defaultInvertedColor();
        return Color::defaultColor();
    }
    static constexpr std::uint32_t packUnderlineColor(std::optional<Color> c) {
        if (!c) return 0;
        switch (c->kind) {
            case Color::Kind::ansi256:
                return std::uint32_t{c->code} + 1;
            case Color::Kind::trueColor:
                return packColor(*c);
            case Color::Kind::defaultColor:
                return 257;
            case Color::Kind::defaultInvertedColor:
                return 258;
        }
        return 0;
    }
    static constexpr std::optional<Color> unpackUnderlineColor(std::uint32_t w) {
        w &= colorMask;
        if (w & trueColorBit) return unpackTrueColor(w);
        if (w >= 1 && w <= 256) return Color::ansi256(static_cast<std::uint8_t>(w - 1));
        if (w == 257) return Color::defaultColor();
        if (w == 258) return Color::defaultInvertedColor();
        return std::nullopt;
    }

    // The colour word packColor(unpackColor(w)) gives.
    static constexpr std::uint32_t normalizeColorWord(std::uint32_t w) {
        w &= colorMask;
        if ((w & trueColorBit) == 0 && w > 257) return 256;
        return w;
    }

private:
    static constexpr Color unpackTrueColor(std::uint32_t w) {
        return Color::trueColor(static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                                static_cast<std::uint8_t>(w));
    }
    static constexpr std::uint32_t normalizeUnderlineColorWord(std::uint32_t w) {
        w &= colorMask;
        if ((w & trueColorBit) == 0 && w > 258) return 0;
        return w;
    }
};

inline constexpr Attribute Attribute::empty{256, 257, 0};

// Default foreground and background, no style: what SGR 0 restores, and the
// look of every blank the terminal opens by itself (Attribute::empty's
// inverted background would draw such blanks as light bars).
constexpr Attribute defaultAttribute() {
    return Attribute{Attribute::defaultColorWord, Attribute::defaultColorWord, 0};
}

}  // namespace ansiloom

template <>
struct std::hash<ansiloom::Attribute::Color> {
    std::size_t operator()(const ansiloom::Attribute::Color& c) const noexcept;
};

template <>
struct std::hash<ansiloom::Attribute> {
    std::size_t operator()(const ansiloom::Attribute& a) const noexcept;
};
