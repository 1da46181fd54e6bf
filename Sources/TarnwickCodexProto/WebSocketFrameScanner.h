#pragma once
// Watches one direction of a WebSocket connection (RFC 6455) over a stream
// socket without changing or holding back a byte: skips the HTTP handshake,
// cuts frames, unmasks them, reassembles text messages, and tells its owner
// where a whole frame of its own may be inserted. It gives up for good
// (`disabled`) when it cannot read the stream: compression negotiated or
// used, or a frame length it cannot read.
//
// One owner calls it from one thread at a time; it has no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::codexproto {

class WebSocketFrameScanner {
public:
    // Largest fragmented text message reassembled whole (inclusive).
    static constexpr std::size_t maxMessageBytes = 0x100000;
    // Headers longer than this without a blank line are not a handshake.
    static constexpr std::size_t handshakeLimit = 65536;
    // Largest frame payload buffered whole (inclusive); longer frames are
    // passed over by their length without being held.
    static constexpr std::uint64_t frameLimit = 0x4000000;
    // What is kept of a text message over its limit: enough for the JSON-RPC
    // keys that lead a message ("id", a thread id) to be read from it.
    static constexpr std::size_t prefixBytes = 64 * 1024;

    struct Message {
        std::string text;
        // False for the first prefixBytes (cut at a character boundary) of a
        // text message too large to keep whole.
        bool complete = true;
        bool operator==(const Message&) const = default;
    };

    // The text messages these bytes complete, in stream order. Empty while
    // the handshake is incomplete and once disabled.
    std::vector<std::string> feed(std::span<const std::uint8_t> bytes);
    std::vector<std::string> feed(std::string_view bytes);
    // The same, with the prefixes of over-large text messages as well.
    std::vector<Message> feedMessages(std::span<const std::uint8_t> bytes);
    std::vector<Message> feedMessages(std::string_view bytes);

    // The stream is between whole messages: handshake seen, not disabled, no
    // partial frame pending and no fragmented message open.
    bool canInsertMessage() const;
    bool disabled() const { return disabled_; }
    bool handshakeDone() const { return handshakeDone_; }

    // The index just past the first CR LF CR LF, or nothing.
    static std::optional<std::size_t> findCRLFCRLF(std::span<const std::uint8_t> bytes);
    static std::optional<std::size_t> findCRLFCRLF(std::string_view bytes);

private:
    enum class Take { wait, frame, stop };

    void scan(std::string_view bytes, std::vector<Message>& out);
    bool takeHandshake();
    void checkHead(std::string_view head);
    Take takeFrame(std::vector<Message>& out);
    void passStreamedBytes(std::vector<Message>& out);
    void beginFrame(bool fin, std::uint8_t opcode);
    void framePayload(std::string_view chunk);
    void endFrame(std::vector<Message>& out);
    void appendFragment(std::string_view chunk);
    void finishFragmented(std::vector<Message>& out);
    void disable();

    std::string buf_;
    std::size_t bufStart_ = 0;         // bytes of buf_ already consumed
    std::size_t handshakeScanned_ = 0; // head bytes searched without a blank line
    bool fragmentIsText_ = false;
    std::string fragment_;
    bool fragmenting_ = false;
    bool overflowed_ = false;
    bool handshakeDone_ = false;
    bool disabled_ = false;

    // The frame being handled: its header, and for a frame over frameLimit
    // the payload still to come.
    bool frameFin_ = false;
    std::uint8_t frameOpcode_ = 0;
    bool streaming_ = false;
    std::uint64_t streamLeft_ = 0;
    std::uint64_t streamOffset_ = 0;
    bool streamMasked_ = false;
    std::array<std::uint8_t, 4> streamKey_{};
    enum class Route { discard, singleText, fragmentText };
    Route route_ = Route::discard;
    // A single-frame text message kept whole, or the prefix of one streamed.
    std::string single_;
};

}  // namespace tarnwick::codexproto
