/*
 * Packs colours, character style and underline style into the three words of an Attribute and
 * reads them back, then derives SGR text, a keyed form and hashes from them. The constructor goes
 * through packColor and packUnderlineColor, and the accessors undo that with the matching unpack
 * functions. Reading tolerates words that no packing produces by falling back to a default, and
 * normalized rewrites such words to the value they already read as. Color::encode and
 * Color::decode form a separate path that works on the colour's fields and never touches the
 * packed words.
 */
#include "Ansiloom/Attribute.h"

namespace ansiloom {

namespace {

// Bits 0-24 of a word hold a colour, bit 24 being the true-colour flag, so everything else starts
// at bit 25. In a1 the underline style takes bits 26-28, just above crossedOut.
constexpr std::uint32_t styleLowShift = 25;        // style bits 0-6 in a0
constexpr std::uint32_t crossedOutBit = 1u << 25;  // style bit 7 in a1
constexpr std::uint32_t underlineShift = 26;
constexpr std::uint32_t underlineMask = 7u << underlineShift;

// Without the flag only 0-257 are defined: palette codes, 256 for default and 257 for inverted
// default. A larger word such as 300 becomes 256, the colour unpackColor reads from it anyway.
std::uint32_t normalizeColorWord(std::uint32_t w) {
    w &= Attribute::colorMask;
    if ((w & Attribute::trueColorBit) == 0 && w > 257) return 256;
    return w;
}

// Underline words run one higher than the others, up to 258, because 0 is taken for "no colour".
std::uint32_t normalizeUnderlineColorWord(std::uint32_t w) {
    w &= Attribute::colorMask;
    if ((w & Attribute::trueColorBit) == 0 && w > 258) return 0;
    return w;
}

Attribute::Color unpackTrueColor(std::uint32_t w) {
    // The cast to eight bits also cuts off the flag, which sits at bit 8 after the shift by 16.
    return Attribute::Color::trueColor(static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                                       static_cast<std::uint8_t>(w));
}

// Codes 0-7 follow the low prefix, 8-15 the high one less 8, and the rest use the extended form.
// As a foreground, 1 gives ";31", 9 gives ";91" and 196 gives ";38;5;196". Default colours add
// nothing, since toSgr starts with the reset parameter 0.
void appendColorSgr(std::string& out, Attribute::Color c, const char* low, const char* high,
                    const char* ext) {
    using Kind = Attribute::Color::Kind;
    switch (c.kind) {
        case Kind::defaultColor:
        case Kind::defaultInvertedColor:
            return;
        case Kind::ansi256:
            if (c.code < 8) {
                out += low;
                out += std::to_string(c.code);
            } else if (c.code < 16) {
                out += high;
                out += std::to_string(c.code - 8);
            } else {
                out += ext;
                out += "5;";
                out += std::to_string(c.code);
            }
            return;
        case Kind::trueColor:
            out += ext;
            out += "2;";
            out += std::to_string(c.red) + ";" + std::to_string(c.green) + ";" + std::to_string(c.blue);
            return;
    }
}

Error keyedError(KeyedDecodeError code, std::string detail) {
    return Error{static_cast<int>(code), std::move(detail)};
}

Result<std::uint8_t> byteField(const KeyedFields& fields, const std::string& key) {
    auto it = fields.find(key);
    if (it == fields.end())
        return keyedError(KeyedDecodeError::keyNotFound, "No value associated with key " + key);
    // The range is tested before the cast, which would otherwise turn 256 into 0 without an error.
    if (it->second < 0 || it->second > 255)
        return keyedError(KeyedDecodeError::typeMismatch, "Value of " + key + " does not fit UInt8");
    return static_cast<std::uint8_t>(it->second);
}

}  // namespace

std::uint32_t Attribute::packColor(Color c) {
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

// Accepts a whole a0 or a1, because the mask strips the style bits first. The flag must be tested
// before the numeric ranges, as any flagged word is far above 257.
Attribute::Color Attribute::unpackColor(std::uint32_t w) {
    w &= colorMask;
    if (w & trueColorBit) return unpackTrueColor(w);
    if (w < 256) return Color::ansi256(static_cast<std::uint8_t>(w));
    if (w == 257) return Color::defaultInvertedColor();
    return Color::defaultColor();
}

// Palette codes are shifted up by one so that 0 can mean no underline colour: code 0 packs as 1
// and code 255 as 256. True colours need no shift, since their flag keeps even black nonzero.
std::uint32_t Attribute::packUnderlineColor(std::optional<Color> c) {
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

std::optional<Attribute::Color> Attribute::unpackUnderlineColor(std::uint32_t w) {
    w &= colorMask;
    if (w & trueColorBit) return unpackTrueColor(w);
    if (w >= 1 && w <= 256) return Color::ansi256(static_cast<std::uint8_t>(w - 1));
    if (w == 257) return Color::defaultColor();
    if (w == 258) return Color::defaultInvertedColor();
    return std::nullopt;
}

Attribute::Attribute(Color fg, Color bg, CharacterStyle style, UnderlineStyle underlineStyle,
                     std::optional<Color> underlineColor) {
    // The eight style bits are split: bold with crossedOut is 0x81, which puts 1 into the low
    // style field of a0 and sets crossedOutBit in a1. style() joins the two parts again.
    auto bits = static_cast<std::uint32_t>(style);
    a0 = packColor(fg) | ((bits & 0x7F) << styleLowShift);
    a1 = packColor(bg) | ((bits & 0x80) ? crossedOutBit : 0) |
         (static_cast<std::uint32_t>(underlineStyle) << underlineShift);
    a2 = packUnderlineColor(underlineColor);
}

Attribute::Color Attribute::fg() const { return unpackColor(a0); }
Attribute::Color Attribute::bg() const { return unpackColor(a1); }

CharacterStyle Attribute::style() const {
    std::uint32_t bits = (a0 >> styleLowShift) & 0x7F;
    if (a1 & crossedOutBit) bits |= 0x80;
    return static_cast<CharacterStyle>(bits);
}

UnderlineStyle Attribute::underlineStyle() const {
    auto raw = static_cast<std::uint8_t>((a1 & underlineMask) >> underlineShift);
    // The three-bit field can also hold 6 and 7, which name no style and read as none.
    return underlineStyleFromRaw(raw).value_or(UnderlineStyle::none);
}

std::optional<Attribute::Color> Attribute::underlineColor() const { return unpackUnderlineColor(a2); }

// The normalising helpers mask each word to its colour bits, and that is what drops the style and
// underline bits.
Attribute Attribute::justColor() const {
    return {normalizeColorWord(a0), normalizeColorWord(a1), normalizeUnderlineColorWord(a2)};
}

// Equality and hashing work on raw words, so two attributes can read alike and still differ, for
// example with underline values 6 and 0. This gives them the same words, and also clears bits
// 29-31 of a1.
Attribute Attribute::normalized() const {
    std::uint32_t styleLow = a0 & ~colorMask;
    std::uint32_t underline = (a1 & underlineMask) >> underlineShift;
    if (underline > 5) underline = 0;
    std::uint32_t high = (a1 & crossedOutBit) | (underline << underlineShift);
    return {normalizeColorWord(a0) | styleLow, normalizeColorWord(a1) | high,
            normalizeUnderlineColorWord(a2)};
}

// Starts from a reset, so the result describes the look by itself and not as a change to an
// earlier one. Bold with palette colour 1 on the default background gives "0;1;31m"; the escape
// introducer is not included.
std::string Attribute::toSgr() const {
    std::string out = "0";
    auto s = style();
    if (contains(s, CharacterStyle::bold)) out += ";1";
    if (contains(s, CharacterStyle::underline)) out += ";4";
    if (contains(s, CharacterStyle::blink)) out += ";5";
    if (contains(s, CharacterStyle::inverse)) out += ";7";
    if (contains(s, CharacterStyle::invisible)) out += ";8";
    appendColorSgr(out, fg(), ";3", ";9", ";38;");
    appendColorSgr(out, bg(), ";4", ";10", ";48;");
    out += "m";
    return out;
}

// The form has exactly one key, the name of the case, with the payload as its fields. decode
// matches these key and field names literally, so both must change together.
KeyedForm Attribute::Color::encode() const {
    switch (kind) {
        case Kind::ansi256:
            return {{"ansi256", {{"code", code}}}};
        case Kind::trueColor:
            return {{"trueColor", {{"red", red}, {"green", green}, {"blue", blue}}}};
        case Kind::defaultColor:
            return {{"defaultColor", {}}};
        case Kind::defaultInvertedColor:
            return {{"defaultInvertedColor", {}}};
    }
    return {{"defaultColor", {}}};
}

Result<Attribute::Color> Attribute::Color::decode(const KeyedForm& form) {
    if (form.size() != 1)
        return keyedError(KeyedDecodeError::typeMismatch, std::string(keyedCaseCountMessage));
    // Taking the first entry is valid only because the size check above ruled out an empty form.
    const auto& [key, fields] = *form.begin();
    if (key == "defaultColor") return defaultColor();
    if (key == "defaultInvertedColor") return defaultInvertedColor();
    if (key == "ansi256") {
        auto c = byteField(fields, "code");
        if (!c) return c.error();
        return ansi256(*c);
    }
    if (key == "trueColor") {
        // Fields are checked in the order red, green, blue, and the first one that is absent or
        // out of range decides the error returned.
        auto r = byteField(fields, "red");
        if (!r) return r.error();
        auto g = byteField(fields, "green");
        if (!g) return g.error();
        auto b = byteField(fields, "blue");
        if (!b) return b.error();
        return trueColor(*r, *g, *b);
    }
    return keyedError(KeyedDecodeError::typeMismatch, std::string(keyedCaseCountMessage));
}

}  // namespace ansiloom

std::size_t std::hash<ansiloom::Attribute::Color>::operator()(
    const ansiloom::Attribute::Color& c) const noexcept {
    using Kind = ansiloom::Attribute::Color::Kind;
    // The kind sits above the 24 payload bits, so palette code 5 and true colour 0,0,5 give
    // different keys.
    std::uint64_t v = static_cast<std::uint64_t>(c.kind) << 32;
    if (c.kind == Kind::ansi256) v |= c.code;
    if (c.kind == Kind::trueColor) v |= (std::uint64_t{c.red} << 16) | (std::uint64_t{c.green} << 8) | c.blue;
    return std::hash<std::uint64_t>{}(v);
}

// Hashes the same three raw words that operator== compares, so equal attributes hash equally.
// Multiplying the hash of a2 spreads it over the high bits before it is mixed in.
std::size_t std::hash<ansiloom::Attribute>::operator()(const ansiloom::Attribute& a) const noexcept {
    std::uint64_t v = (std::uint64_t{a.a0} << 32) | a.a1;
    return std::hash<std::uint64_t>{}(v) ^ (std::hash<std::uint32_t>{}(a.a2) * 0x9E3779B97F4A7C15ull);
}
