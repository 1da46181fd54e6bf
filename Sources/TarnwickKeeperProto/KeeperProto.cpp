/*
 * Checks frame headers and cuts one frame from received bytes without copying: the payload points
 * into the caller's buffer, which must outlive it. After a frame the caller drops `consumed` bytes
 * and cuts again, until needMore.
 */
#include "TarnwickKeeperProto/KeeperProto.h"

namespace tarnwick::keeperproto {

std::optional<FrameType> frameTypeFromByte(std::uint8_t byte) {
    if ((byte >= 0x01 && byte <= 0x07) || (byte >= 0x10 && byte <= 0x14))
        return static_cast<FrameType>(byte);
    return std::nullopt;
}

FrameCut cutFrame(std::span<const std::uint8_t> buffer) {
    FrameCut cut;
    if (buffer.size() < frameHeaderSize) return cut;
    cut.rawType = buffer[0];
    // Little-endian: 02 03 00 00 00 heads an output frame of length 3, which consumes eight bytes.
    cut.length = std::uint32_t(buffer[1]) | std::uint32_t(buffer[2]) << 8 |
                 std::uint32_t(buffer[3]) << 16 | std::uint32_t(buffer[4]) << 24;
    auto type = frameTypeFromByte(cut.rawType);
    if (!type) {
        cut.status = FrameCut::Status::unknownType;
        return cut;
    }
    cut.type = *type;
    if (cut.length > maxPayload) {
        cut.status = FrameCut::Status::oversize;
        return cut;
    }
    // The header check above keeps this subtraction from wrapping.
    if (buffer.size() - frameHeaderSize < cut.length) return cut;
    cut.status = FrameCut::Status::frame;
    cut.payload = buffer.subspan(frameHeaderSize, cut.length);
    cut.consumed = frameHeaderSize + cut.length;
    return cut;
}

}  // namespace tarnwick::keeperproto
