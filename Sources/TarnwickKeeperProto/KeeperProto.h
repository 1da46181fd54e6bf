#pragma once
// Frame constants and frame types of the keeper protocol. Every message
// between the application and a keeper is a frame: one type byte, a
// little-endian 32-bit payload length, then the payload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick::keeperproto {

using Bytes = std::vector<std::uint8_t>;

// Written as `v` into every versioned record.
inline constexpr std::int64_t version = 1;
// Largest payload a reader accepts (inclusive): bounds what one frame can
// make a reader allocate.
inline constexpr std::int64_t maxPayload = 0x100000;
inline constexpr std::size_t frameHeaderSize = 5;

enum class FrameType : std::uint8_t {
    // keeper to application
    hello = 0x01,       // JSON Hello, carries the pty master descriptor
    output = 0x02,      // raw pty output
    replayEnd = 0x03,   // empty
    exited = 0x04,      // JSON Exited
    stateChunk = 0x05,  // raw slice of an encoded terminal checkpoint
    stateEnd = 0x06,    // empty
    resized = 0x07,     // JSON Size
    // application to keeper
    attach = 0x10,  // JSON Attach
    detach = 0x11,  // empty
    kill = 0x12,    // empty
    spawn = 0x13,   // JSON Spawn
    resize = 0x14,  // JSON Size
};

// Nothing for a byte outside the table.
std::optional<FrameType> frameTypeFromByte(std::uint8_t byte);

// Cuts the first frame out of a buffer of received bytes, by the same header
// rules as the blocking readers (for callers that read streams in bulk).
struct FrameCut {
    enum class Status {
        frame,        // `type`, `payload` and `consumed` are set
        needMore,     // the buffer ends before the frame does
        unknownType,  // `rawType` is no frame type; the stream is out of step
        oversize,     // `length` is above maxPayload; the stream is out of step
    };
    Status status = Status::needMore;
    FrameType type{};
    std::uint8_t rawType = 0;
    std::uint32_t length = 0;
    std::span<const std::uint8_t> payload;  // points into the buffer
    std::size_t consumed = 0;               // header + payload, for `frame`
};
FrameCut cutFrame(std::span<const std::uint8_t> buffer);

}  // namespace tarnwick::keeperproto
