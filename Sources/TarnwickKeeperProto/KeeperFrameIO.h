#pragma once
// Blocking frame I/O over local stream sockets, shared by the keeper and the
// application's keeper client. Failure is reported only through the result;
// nothing here logs, and no routine closes the descriptor it works on.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "TarnwickBase/UniqueFd.h"
#include "TarnwickKeeperProto/KeeperMessages.h"
#include "TarnwickKeeperProto/KeeperProto.h"

namespace tarnwick::keeperproto {

struct Frame {
    FrameType type{};
    Bytes payload;
};

struct ReceivedFrame {
    FrameType type{};
    Bytes payload;
    tarnwick::base::UniqueFd fd;  // the descriptor passed with the frame, if any
};

class KeeperFrameIO {
public:
    KeeperFrameIO() = delete;

    // How long writeAll waits for a full socket to take more bytes before it
    // gives up: a peer that stops reading must not hold the writer forever.
    static constexpr std::chrono::milliseconds writeStallLimit{5000};

    // The whole frame (header + payload) in one buffer. Callers keep payloads
    // within maxPayload and below 4 GiB.
    static Bytes frame(FrameType type, std::span<const std::uint8_t> payload);

    // True when every byte was written. EINTR is retried; EAGAIN waits for
    // writability (poll) for at most `stallLimit` between progress. Sockets
    // are written with MSG_NOSIGNAL, so a closed peer gives false, not SIGPIPE.
    static bool writeAll(int fd, std::span<const std::uint8_t> bytes,
                         std::chrono::milliseconds stallLimit = writeStallLimit);

    // Exactly `count` bytes, or nothing on end of stream, an error, EAGAIN
    // (a receive timeout) or a negative count.
    static std::optional<Bytes> readExact(int fd, std::int64_t count);

    // Nothing for a short read, an unknown type byte or a length above
    // maxPayload (then the payload is left unread and the stream is out of step).
    static std::optional<Frame> readFrame(int fd);

    static bool sendFrame(int fd, FrameType type, std::span<const std::uint8_t> payload);

    // Encodes a record (KeeperMessages.h) and sends it; false if encoding fails.
    template <typename Record>
    static bool sendJSON(int fd, FrameType type, const Record& record) {
        auto json = encodeRecord(record);
        if (!json) return false;
        const auto& text = json.value();
        return sendFrame(fd, type,
                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

    // The whole frame in one sendmsg together with `passingFD` (which stays
    // open here). A short send gives false.
    static bool sendFrameWithFD(int fd, FrameType type, std::span<const std::uint8_t> payload,
                                int passingFD);

    // Like readFrame, and takes the descriptor that arrives with the header
    // (close-on-exec). Truncated or surplus control data, or a refused frame,
    // gives nothing and leaves no received descriptor open.
    static std::optional<ReceivedFrame> readFrameWithFD(int fd);

    // True when the peer of a connected local socket runs as getuid().
    static bool peerIsSameUID(int fd);

    // EAGAIN and ENOBUFS: the write may succeed later.
    static bool isTransientWriteErrno(int error);
};

}  // namespace tarnwick::keeperproto
