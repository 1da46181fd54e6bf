#pragma once
// One screen cell: five 32-bit words, so lines are flat arrays of cells that
// scrollback, reflow, checkpoints and renderers read without indirection.
//   w0  code: 0 empty, a Unicode scalar, or from 0x400001 a grapheme index
//   w1  Attribute::a0
//   w2  Attribute::a1
//   w3  bits 0-24 underline colour word, 25-26 width, 27-28 protection
//   w4  bits 0-15 payload atom code

#include <cstdint>
#include <string>
#include <string_view>

#include "Ansiloom/Screen/Attribute.h"
#include "Ansiloom/Screen/PayloadStore.h"

namespace ansiloom {

// The first code that names a grapheme cluster in the terminal's table.
inline constexpr std::int32_t firstGraphemeIndex = 0x400001;

constexpr bool isUnicodeScalar(std::int64_t code) {
    return code >= 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

// Appends the UTF-8 form of a scalar; anything else appends nothing.
void appendUtf8(std::string& out, char32_t scalar);

inline std::string toUtf8(std::u32string_view scalars) {
    std::string out;
    for (char32_t c : scalars) appendUtf8(out, c);
    return out;
}

struct CharData {
    static constexpr std::uint32_t widthShift = 25;
    static constexpr std::uint32_t widthMask = 3u << widthShift;
    static constexpr std::uint32_t protectionShift = 27;
    static constexpr std::uint32_t protectionMask = 3u << protectionShift;

    std::uint32_t w0 = 0;
    std::uint32_t w1 = 256;
    std::uint32_t w2 = 256;
    std::uint32_t w3 = 1u << widthShift;
    std::uint32_t w4 = 0;

    // The empty cell: code 0, default colours, width 1.
    static const CharData Null;

    // A cell with the given code, look, width (clamped to 0...2) and
    // protection bits; no payload.
    static CharData make(std::int32_t code, const Attribute& attribute, int width,
                         std::uint8_t protection = 0) {
        CharData c;
        c.w0 = static_cast<std::uint32_t>(code);
        c.setAttribute(attribute);
        c.setWidth(width);
        c.setProtection(protection);
        return c;
    }

    std::int32_t code() const { return static_cast<std::int32_t>(w0); }

    Attribute attribute() const { return Attribute{w1, w2, w3 & Attribute::colorMask}.normalized(); }
    void setAttribute(const Attribute& a) {
        w1 = a.a0;
        w2 = a.a1;
        w3 = (w3 & (widthMask | protectionMask)) | (a.a2 & Attribute::colorMask);
    }

    std::int8_t width() const { return static_cast<std::int8_t>((w3 & widthMask) >> widthShift); }
    void setWidth(int width) {
        auto w = static_cast<std::uint32_t>(width < 0 ? 0 : (width > 2 ? 2 : width));
        w3 = (w3 & (Attribute::colorMask | protectionMask)) | (w << widthShift);
    }

    void setValue(std::int32_t code, std::int32_t size) {
        w0 = static_cast<std::uint32_t>(code);
        setWidth(size);
    }

    // The two character-protection bits in force when the cell was written.
    std::uint8_t protection() const {
        return static_cast<std::uint8_t>((w3 & protectionMask) >> protectionShift);
    }
    void setProtection(std::uint8_t bits) {
        w3 = (w3 & (Attribute::colorMask | widthMask)) | ((std::uint32_t{bits} & 3u) << protectionShift);
    }

    std::uint16_t payloadCode() const { return static_cast<std::uint16_t>(w4 & 0xFFFF); }
    bool hasPayload() const { return payloadCode() != 0; }
    void setPayload(TinyAtom atom) { w4 = atom.code; }
    std::optional<std::any> getPayload(const PayloadStore& store) const {
        return store.target(TinyAtom{payloadCode()});
    }
    std::optional<std::any> getPayload() const { return TinyAtom{payloadCode()}.target(); }

    // The code as a character when it is a scalar (code 0 gives U+0000),
    // a space otherwise; grapheme indices are the terminal's to resolve.
    char32_t getCharacter() const { return isUnicodeScalar(code()) ? static_cast<char32_t>(code()) : U' '; }

    // A scalar or 0, never a grapheme index.
    bool isSimpleRune() const { return code() < 0x400000; }

    std::string debugDescription() const;

    constexpr bool operator==(const CharData&) const = default;
};

inline constexpr CharData CharData::Null{};

}  // namespace ansiloom
