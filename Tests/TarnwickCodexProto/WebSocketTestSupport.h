/*
 * Builds the handshakes and frames that tests feed to a scanner or send over sockets, and takes a
 * masked frame apart again. A FrameSpec describes one frame, frameHeader turns it into header
 * bytes, and frame appends the payload, masked when a key is set. The specs can also describe odd
 * frames, such as reserved bits or a length that does not match the payload.
 */
#pragma once
// Builders of WebSocket bytes for the scanner and bridge tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace codextest {

// Both handshakes end with the blank line and name no compression, so a scanner fed either one
// goes on to read frames.
inline constexpr std::string_view clientHandshake =
    "GET /rpc HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
inline constexpr std::string_view serverHandshake =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// The defaults give an unmasked, final text frame. Tests name fields in designated initializers,
// which must follow declaration order, so moving a field breaks them.
struct FrameSpec {
    std::uint8_t opcode = 1;
    bool fin = true;
    std::optional<std::array<std::uint8_t, 4>> key{};
    std::uint8_t extraBits = 0;  // RSV bits to set in the first byte
    // Writes this length in the header instead of the payload's own.
    std::optional<std::uint64_t> declaredLength{};
    // Forces the 16- or 64-bit length form for short payloads.
    int lengthForm = 0;  // 0: shortest, 16 or 64
};

inline std::string frameHeader(const FrameSpec& spec, std::uint64_t length) {
    std::string out;
    // The parts are joined without a range check: a final text frame is 0x81, and extraBits 0x40
    // makes it 0xC1.
    out.push_back(static_cast<char>((spec.fin ? 0x80 : 0) | spec.extraBits | spec.opcode));
    const std::uint8_t maskBit = spec.key ? 0x80 : 0;
    if (spec.lengthForm == 0 && length <= 125) {
        out.push_back(static_cast<char>(maskBit | length));
    } else if (spec.lengthForm != 64 && length <= 0xFFFF) {
        // Length 300 is written as 126, 0x01, 0x2C, high byte first. A lengthForm of 16 cannot
        // hold more than 65,535, so a longer length falls through to the 64-bit form.
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(length & 0xFF));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    if (spec.key)
        for (std::uint8_t b : *spec.key) out.push_back(static_cast<char>(b));
    return out;
}

inline std::string frame(std::string_view payload, const FrameSpec& spec = {}) {
    // A declared length changes the header only; the payload is still written whole.
    std::string out = frameHeader(spec, spec.declaredLength.value_or(payload.size()));
    for (std::size_t k = 0; k < payload.size(); ++k) {
        auto b = static_cast<std::uint8_t>(payload[k]);
        // The key repeats every four bytes, counted from the start of the payload.
        if (spec.key) b ^= (*spec.key)[k % 4];
        out.push_back(static_cast<char>(b));
    }
    return out;
}

inline std::string text(std::string_view payload) { return frame(payload); }
inline std::string maskedText(std::string_view payload) { return frame(payload, {.key = {{1, 2, 3, 4}}}); }

// Unmasks one frame built by clientFrame-like code: returns the payload.
inline std::optional<std::string> unmaskSingleFrame(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    const auto b1 = static_cast<std::uint8_t>(bytes[1]);
    std::uint64_t length = b1 & 0x7F;
    std::size_t at = 2;
    if (length == 126) {
        length = (std::uint64_t{static_cast<std::uint8_t>(bytes[2])} << 8) | static_cast<std::uint8_t>(bytes[3]);
        at = 4;
    } else if (length == 127) {
        length = 0;
        for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | static_cast<std::uint8_t>(bytes[i]);
        at = 10;
    }
    // Wants exactly one masked frame: maskedText("payload") has its key at 2, and 2 + 4 + 7
    // matches its 13 bytes. An unmasked frame or a trailing byte gives nullopt.
    if (!(b1 & 0x80) || bytes.size() != at + 4 + length) return std::nullopt;
    std::string payload(bytes.substr(at + 4));
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<char>(static_cast<std::uint8_t>(payload[k]) ^ static_cast<std::uint8_t>(bytes[at + k % 4]));
    return payload;
}

}  // namespace codextest
