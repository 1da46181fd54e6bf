#pragma once
// A minimal blocking WebSocket client (RFC 6455, client side, text messages
// only) over a unix stream socket: what the app-server's JSON-RPC needs and
// nothing more (no extensions, no close handshake, pings not answered).
//
// One thread at a time; no lock. The connection owns its socket and closes
// it when destroyed.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickBase/UniqueFd.h"

namespace tarnwick {

class CodexWebSocketConnection {
public:
    // sockaddr_un holds 104 bytes on the smallest system; one is the NUL.
    static constexpr std::size_t maxPathBytes = 103;
    // A handshake reply is a few hundred bytes; this much without the blank
    // line is not one.
    static constexpr std::size_t maxHandshakeBytes = 16384;
    static constexpr std::size_t readChunk = 4096;
    // Largest message kept, whole or assembled from fragments: far above any
    // app-server message, and a bound on what a peer can make us buffer.
    static constexpr std::uint64_t maxMessageBytes = 32u * 1024 * 1024;

    // Connects, checks that the peer runs as our user and upgrades; nothing
    // on any failure. `timeoutSeconds` bounds each send and each receive
    // (0: no limit). `peerUid` is for tests (default: our real uid).
    static std::unique_ptr<CodexWebSocketConnection> open(std::string_view unixPath, double timeoutSeconds,
                                                          std::optional<uid_t> peerUid = std::nullopt);

    int fd() const { return fd_.get(); }

    // One final, masked text frame; true when every byte went out.
    bool sendText(std::string_view text);
    // The next whole text message; nothing on end of stream, read error,
    // receive timeout, a close frame, a frame that cannot be read, or a
    // message that is not UTF-8 (its bytes are consumed).
    std::optional<std::string> receiveText();
    // The receive limit alone, to the microsecond; 0 removes it.
    void setReadTimeout(double seconds);

    // One frame parsed from the front of `bytes` (consuming nothing).
    struct Frame {
        std::uint8_t opcode = 0;
        bool fin = false;
        std::uint64_t payloadLength = 0;
        std::size_t headerLength = 0;
        bool masked = false;
        std::uint8_t key[4] = {};
    };
    enum class PeekStatus { incomplete, frame, broken };
    struct Peek {
        PeekStatus status = PeekStatus::incomplete;
        Frame frame{};
    };
    // `broken` for a 64-bit length with its top bit set. A frame is whole
    // when headerLength + payloadLength bytes are present.
    static Peek peekFrame(std::span<const std::uint8_t> bytes);
    // The bytes of one client frame (final, text, masked with `key`).
    static std::vector<std::uint8_t> encodeTextFrame(std::string_view text, const std::uint8_t key[4]);

    explicit CodexWebSocketConnection(tarnwick::base::UniqueFd fd);

private:
    bool handshake();
    bool fill();
    std::span<const std::uint8_t> pending() const;
    void consume(std::size_t count);
    bool skipOversized();

    tarnwick::base::UniqueFd fd_;
    std::vector<std::uint8_t> buf_{};
    std::size_t bufStart_ = 0;
    std::string fragment_{};
    bool fragmenting_ = false;
    // Payload bytes of an over-large frame still to be dropped as they come.
    std::uint64_t skipLeft_ = 0;
    bool broken_ = false;
};

// Secure random bytes (getrandom); false when the kernel gives none.
bool fillRandom(std::span<std::uint8_t> out);

}  // namespace tarnwick
