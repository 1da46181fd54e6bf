#pragma once
// UTF-8 encoding of Unicode scalar values, shared by every module that turns
// code points back into bytes, and the repair of bytes from other programs.

#include <string>
#include <string_view>

namespace tarnwick::base {

// Appends the UTF-8 bytes of `c` to any byte container (std::string,
// std::vector<std::uint8_t>, ...). A surrogate or a value past U+10FFFF is
// not a scalar value and becomes U+FFFD, so the output is always valid UTF-8.
template <typename Bytes>
inline void appendUtf8(Bytes& out, char32_t c) {
    using B = typename Bytes::value_type;
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<B>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<B>(0xC0 | (c >> 6)));
        out.push_back(static_cast<B>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<B>(0xE0 | (c >> 12)));
        out.push_back(static_cast<B>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<B>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<B>(0xF0 | (c >> 18)));
        out.push_back(static_cast<B>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<B>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<B>(0x80 | (c & 0x3F)));
    }
}

inline std::string utf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) appendUtf8(out, c);
    return out;
}

// Length of the valid UTF-8 sequence at byte i (its scalar in *cp), or 0 when
// the byte there starts no valid sequence.
std::size_t utf8SequenceAt(std::string_view s, std::size_t i, char32_t* cp);

// Invalid UTF-8 sequences become U+FFFD, one per bad byte.
std::string repairUtf8(std::string_view bytes);

}  // namespace tarnwick::base
