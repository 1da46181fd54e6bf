#pragma once
// The header of one WebSocket frame (RFC 6455, section 5.2), read from the
// front of a byte stream that may not hold all of it yet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::codexproto {

struct WebSocketFrameHeader {
    static constexpr std::uint8_t finBit = 0x80, rsvBits = 0x70, rsv1Bit = 0x40, opcodeBits = 0x0F, maskBit = 0x80;

    bool fin = false;
    std::uint8_t rsv = 0;  // the three reserved bits, in place
    std::uint8_t opcode = 0;
    bool masked = false;
    std::array<std::uint8_t, 4> key{};
    std::uint64_t length = 0;  // of the payload
    std::size_t size = 0;      // of the header itself

    // How long the header is, from its second byte alone.
    static constexpr std::size_t sizeFor(std::uint8_t second) {
        const std::uint8_t len = second & 0x7F;
        return 2 + (len == 126 ? 2 : len == 127 ? 8 : 0) + ((second & maskBit) ? 4 : 0);
    }

    // The header at the start of `bytes`, or nothing while part of it is
    // still to come.
    static std::optional<WebSocketFrameHeader> read(std::string_view bytes) {
        if (bytes.size() < 2) return std::nullopt;
        const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
        WebSocketFrameHeader h;
        h.size = sizeFor(at(1));
        if (bytes.size() < h.size) return std::nullopt;
        h.fin = (at(0) & finBit) != 0;
        h.rsv = at(0) & rsvBits;
        h.opcode = at(0) & opcodeBits;
        h.masked = (at(1) & maskBit) != 0;
        const std::uint8_t len = at(1) & 0x7F;
        const std::size_t extended = len == 126 ? 2 : len == 127 ? 8 : 0;
        h.length = extended ? 0 : len;
        for (std::size_t i = 0; i < extended; ++i) h.length = (h.length << 8) | at(2 + i);
        if (h.masked)
            for (std::size_t i = 0; i < 4; ++i) h.key[i] = at(2 + extended + i);
        return h;
    }
};

}  // namespace tarnwick::codexproto
