/*
 * Converts between bytes and padded base64 by passing six-bit values through a 32-bit group, four
 * characters for three bytes. Decoding uses a table built at compile time from the same alphabet
 * that encoding indexes, so the two directions agree.
 */
#include "Ansiloom/Terminal/Base64.h"

#include <array>

namespace ansiloom {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> decodeTable() {
    std::array<std::uint8_t, 256> t{};
    // Real values run from 0 to 63, so 0xFF is free as a marker. Left at zero, unknown characters
    // would decode as "A".
    for (auto& v : t) v = invalid;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(alphabet[i])] = i;
    return t;
}

constexpr auto table = decodeTable();

}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint8_t v = 0;
        // Padding skips the table and adds zero bits; an "=" anywhere earlier is looked up and
        // fails.
        if (i < text.size() - padding) {
            v = table[static_cast<std::uint8_t>(text[i])];
            if (v == invalid) return std::nullopt;
        }
        group = (group << 6) | v;
        if (i % 4 == 3) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    // Drops the bytes that came from padding: "QQ==" yields 41 00 00 in hex and keeps 41. Empty
    // input gives an empty vector, not nullopt.
    out.resize(out.size() - padding);
    return out;
}

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t g =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(g >> shift) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte fills two characters and two fill three: 0x41 alone becomes "QQ==".
        std::uint32_t g = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) g |= std::uint32_t{bytes[i + 1]} << 8;
        out += alphabet[(g >> 18) & 0x3F];
        out += alphabet[(g >> 12) & 0x3F];
        out += rest == 2 ? alphabet[(g >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

}  // namespace ansiloom
