// The frame scanner reads a peer's stream as the socket happens to cut it:
// whatever the bytes, however they are cut, it must return the same messages
// and end in the same state, and never crash.
//
// Input: byte 0 picks the mode, the next eight bytes seed the cuts.
//   mode even: the rest is a program that generates a stream of well-formed
//              frames (text, fragments, control frames, binary, masked or not,
//              all three length forms) after a handshake;
//   mode odd:  the rest is fed as raw frame bytes after a handshake.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "TarnwickCodexProto/WebSocketFrameScanner.h"

using tarnwick::codexproto::WebSocketFrameScanner;

namespace {

constexpr std::string_view handshake = "GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n";
// Keeps one input's stream small enough for many runs a second.
constexpr std::size_t maxPayload = 70000;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string_view take(std::size_t n) {
        n = std::min(n, size_ - std::min(at_, size_));
        std::string_view s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    std::string_view rest() { return take(size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void appendFrame(std::string& out, std::uint8_t first, std::string_view payload, bool masked, int form,
                 std::uint8_t keySeed) {
    out.push_back(static_cast<char>(first));
    const std::uint64_t size = payload.size();
    const std::uint8_t maskBit = masked ? 0x80 : 0;
    if (form == 0 && size <= 125) {
        out.push_back(static_cast<char>(maskBit | size));
    } else if (form != 2 && size <= 0xFFFF) {
        out.push_back(static_cast<char>(maskBit | 126));
        out.push_back(static_cast<char>(size >> 8));
        out.push_back(static_cast<char>(size));
    } else {
        out.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
    }
    std::uint8_t key[4] = {keySeed, static_cast<std::uint8_t>(keySeed * 7 + 1), static_cast<std::uint8_t>(keySeed ^ 0x5A),
                           static_cast<std::uint8_t>(~keySeed)};
    if (masked)
        for (auto b : key) out.push_back(static_cast<char>(b));
    for (std::size_t k = 0; k < payload.size(); ++k)
        out.push_back(static_cast<char>(masked ? static_cast<std::uint8_t>(payload[k]) ^ key[k % 4] : payload[k]));
}

std::string generate(Reader& program) {
    std::string out(handshake);
    while (!program.empty() && out.size() < 4 * maxPayload) {
        const std::uint8_t op = program.byte();
        static constexpr std::uint8_t opcodes[] = {1, 0, 2, 8, 9, 10, 3, 1};
        const std::uint8_t opcode = opcodes[op & 7];
        const bool fin = (op & 0x08) != 0;
        const bool masked = (op & 0x10) != 0;
        const int form = (op >> 5) & 3;
        std::size_t length = program.byte();
        if (op & 0x80) length = (length << 8 | program.byte()) % maxPayload;
        std::string payload(program.take(length));
        if ((op & 0x40) && !payload.empty()) payload.assign(length, payload[0]);  // long runs without input bytes
        appendFrame(out, static_cast<std::uint8_t>((fin ? 0x80 : 0) | opcode), payload, masked, form, op);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader input(data, size);
    const std::uint8_t mode = input.byte();
    std::uint64_t seed = 0;
    for (int i = 0; i < 8; ++i) seed = seed << 8 | input.byte();
    std::string stream;
    if (mode % 2 == 0) {
        stream = generate(input);
    } else {
        stream = std::string(handshake);
        stream += input.rest();
    }

    WebSocketFrameScanner whole;
    const auto expected = whole.feedMessages(stream);

    std::mt19937_64 random(seed);
    WebSocketFrameScanner cut;
    std::vector<WebSocketFrameScanner::Message> got;
    for (std::size_t at = 0; at < stream.size();) {
        // Mostly small pieces, sometimes single bytes, sometimes large ones.
        std::size_t piece = 1 + random() % ((random() % 4 == 0) ? 4096 : 64);
        piece = std::min(piece, stream.size() - at);
        for (auto& m : cut.feedMessages(std::string_view(stream).substr(at, piece))) got.push_back(std::move(m));
        at += piece;
    }
    if (got != expected || cut.disabled() != whole.disabled() || cut.canInsertMessage() != whole.canInsertMessage())
        std::abort();
    for (const auto& m : expected)
        if (m.text.size() > (m.complete ? stream.size() : WebSocketFrameScanner::prefixBytes)) std::abort();
    return 0;
}
