#pragma once
// Well-formed UTF-8 (RFC 3629) checks shared by printing and the OSC handlers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ansiloom {

// The length of the sequence a lead byte starts; 0 for a byte that cannot lead.
constexpr int utf8SequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Decodes a sequence of `length` (2 to 4) bytes; nothing when it is overlong,
// a surrogate, above U+10FFFF or has a bad continuation byte.
constexpr std::optional<char32_t> decodeUtf8(const std::uint8_t* p, int length) {
    const std::uint8_t lead = p[0];
    const std::uint8_t second = p[1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return std::nullopt;
    char32_t s = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return std::nullopt;
        s = (s << 6) | (p[i] & 0x3F);
    }
    return s;
}

constexpr bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const int length = utf8SequenceLength(lead);
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
        if (length > 1) {
            std::uint8_t bytes[4] = {};
            for (int k = 0; k < length; ++k) bytes[k] = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
            if (!decodeUtf8(bytes, length)) return false;
        }
        i += static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace ansiloom

#include <string>

namespace ansiloom {

// The scalars of UTF-8 text; each byte that starts no well-formed sequence
// becomes U+FFFD.
inline std::u32string utf8ToScalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const int length = utf8SequenceLength(lead);
        if (length == 1) {
            out += static_cast<char32_t>(lead);
            i += 1;
            continue;
        }
        if (length > 1 && i + static_cast<std::size_t>(length) <= text.size()) {
            std::uint8_t bytes[4] = {};
            for (int k = 0; k < length; ++k) bytes[k] = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
            if (auto s = decodeUtf8(bytes, length)) {
                out += *s;
                i += static_cast<std::size_t>(length);
                continue;
            }
        }
        out += U'\uFFFD';
        i += 1;
    }
    return out;
}

}  // namespace ansiloom
