#include "TarnwickCodexProto/WebSocketFrameScanner.h"

#include <algorithm>
#include <cstring>

#include "Ansiloom/Unicode/Utf8.h"
#include "TarnwickCodexProto/WebSocketFrameHeader.h"

namespace tarnwick::codexproto {

namespace {

constexpr std::uint8_t rsv1Bit = WebSocketFrameHeader::rsv1Bit;
constexpr std::uint8_t opContinuation = 0;
constexpr std::uint8_t opText = 1;
constexpr std::uint8_t opBinary = 2;

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint8_t byteAt(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of `text` without a multi-byte sequence cut off at its end.
std::size_t wholeCharacters(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto b = byteAt(text, size - back);
        if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const int length = ansiloom::utf8SequenceLength(b);
        return (length > static_cast<int>(back)) ? size - back : size;
    }
    return size;
}

void emit(std::string text, bool complete, std::vector<WebSocketFrameScanner::Message>& out) {
    if (!complete) text.erase(wholeCharacters(text));
    if (!complete && text.empty()) return;
    if (!ansiloom::isValidUtf8(text)) return;
    out.push_back({std::move(text), complete});
}

}  // namespace

std::optional<std::size_t> WebSocketFrameScanner::findCRLFCRLF(std::string_view bytes) {
    std::size_t at = bytes.find("\r\n\r\n");
    if (at == std::string_view::npos) return std::nullopt;
    return at + 4;
}

std::optional<std::size_t> WebSocketFrameScanner::findCRLFCRLF(std::span<const std::uint8_t> bytes) {
    return findCRLFCRLF(asText(bytes));
}

bool WebSocketFrameScanner::canInsertMessage() const {
    return handshakeDone_ && !disabled_ && bufStart_ == buf_.size() && !fragmenting_ && !streaming_;
}

std::vector<std::string> WebSocketFrameScanner::feed(std::string_view bytes) {
    std::vector<Message> messages;
    scan(bytes, messages);
    std::vector<std::string> out;
    out.reserve(messages.size());
    for (auto& m : messages)
        if (m.complete) out.push_back(std::move(m.text));
    return out;
}

std::vector<std::string> WebSocketFrameScanner::feed(std::span<const std::uint8_t> bytes) { return feed(asText(bytes)); }

std::vector<WebSocketFrameScanner::Message> WebSocketFrameScanner::feedMessages(std::string_view bytes) {
    std::vector<Message> out;
    scan(bytes, out);
    return out;
}

std::vector<WebSocketFrameScanner::Message> WebSocketFrameScanner::feedMessages(std::span<const std::uint8_t> bytes) {
    return feedMessages(asText(bytes));
}

void WebSocketFrameScanner::disable() {
    disabled_ = true;
    buf_.clear();
    buf_.shrink_to_fit();
    bufStart_ = 0;
    fragment_.clear();
    fragment_.shrink_to_fit();
    single_.clear();
    fragmenting_ = false;
    streaming_ = false;
}

void WebSocketFrameScanner::scan(std::string_view bytes, std::vector<Message>& out) {
    if (disabled_) return;
    buf_.append(bytes);
    if (!handshakeDone_ && !takeHandshake()) return;
    for (;;) {
        if (disabled_) return;
        if (streaming_) {
            passStreamedBytes(out);
            if (streaming_) break;  // waiting for more of the frame
            continue;
        }
        if (takeFrame(out) != Take::frame) break;
    }
    if (disabled_) return;
    // Consumed frames leave the buffer once per call, not once per frame.
    buf_.erase(0, bufStart_);
    bufStart_ = 0;
}

bool WebSocketFrameScanner::takeHandshake() {
    // Search only what is new (keeping three bytes for a run cut between reads).
    const std::size_t from = handshakeScanned_ >= 3 ? handshakeScanned_ - 3 : 0;
    auto end = findCRLFCRLF(std::string_view(buf_).substr(from));
    if (!end) {
        handshakeScanned_ = buf_.size();
        if (buf_.size() > handshakeLimit) {
            buf_.clear();
            handshakeScanned_ = 0;
        }
        return false;
    }
    const std::size_t headEnd = from + *end;
    checkHead(std::string_view(buf_).substr(0, headEnd));
    handshakeDone_ = true;
    handshakeScanned_ = 0;
    if (disabled_) {
        disable();
        return false;
    }
    bufStart_ = headEnd;
    return true;
}

void WebSocketFrameScanner::checkHead(std::string_view head) {
    std::string text(head.size(), '\0');
    std::transform(head.begin(), head.end(), text.begin(), lower);
    // Either side naming an extension means frames may be compressed.
    if (text.find("sec-websocket-extensions") != std::string::npos) {
        disabled_ = true;
        return;
    }
    // The app-server's own compression is asked for by the client with this
    // header and switched on by a reply carrying it back; frames then stay
    // unmarked, so the reply head is the only sign.
    if (!text.starts_with("http/")) return;
    constexpr std::string_view ownCompression = "x-codex-app-server-compression";
    std::size_t lineStart = text.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        std::size_t lineEnd = text.find("\r\n", lineStart);
        std::string_view line = std::string_view(text).substr(
            lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
            if (name == ownCompression) {
                disabled_ = true;
                return;
            }
        }
        lineStart = lineEnd;
    }
}

WebSocketFrameScanner::Take WebSocketFrameScanner::takeFrame(std::vector<Message>& out) {
    std::string_view pending = std::string_view(buf_).substr(bufStart_);
    if (pending.size() < 2) return Take::wait;
    const std::uint8_t b0 = byteAt(pending, 0);
    if (b0 & rsv1Bit) {
        disable();  // per-message compression
        return Take::stop;
    }
    const auto head = WebSocketFrameHeader::read(pending);
    if (!head) return Take::wait;
    // No stream can carry such a frame; past it the scanner would be reading
    // the middle of a frame as headers.
    if (head->length >> 63) {
        disable();
        return Take::stop;
    }
    const std::uint64_t length = head->length;
    const std::size_t header = head->size;
    const bool masked = head->masked;
    const std::array<std::uint8_t, 4> key = head->key;
    const bool fin = head->fin;
    const std::uint8_t opcode = head->opcode;
    if (length > frameLimit) {
        // Too large to hold: pass it over by its length, keeping the frame in
        // step, and let the message rules see its bytes as they come.
        bufStart_ += header;
        streaming_ = true;
        streamLeft_ = length;
        streamOffset_ = 0;
        streamMasked_ = masked;
        streamKey_ = key;
        beginFrame(fin, opcode);
        return Take::frame;
    }
    if (pending.size() - header < length) return Take::wait;
    char* payload = buf_.data() + bufStart_ + header;
    const auto size = static_cast<std::size_t>(length);
    if (masked)
        for (std::size_t k = 0; k < size; ++k) payload[k] = static_cast<char>(payload[k] ^ key[k % 4]);
    bufStart_ += header + size;
    beginFrame(fin, opcode);
    framePayload({payload, size});
    endFrame(out);
    return Take::frame;
}

void WebSocketFrameScanner::passStreamedBytes(std::vector<Message>& out) {
    const std::size_t available = buf_.size() - bufStart_;
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(streamLeft_, available));
    char* chunk = buf_.data() + bufStart_;
    if (route_ != Route::discard) {
        if (streamMasked_)
            for (std::size_t k = 0; k < take; ++k)
                chunk[k] = static_cast<char>(chunk[k] ^ streamKey_[(streamOffset_ + k) % 4]);
        framePayload({chunk, take});
    }
    bufStart_ += take;
    streamLeft_ -= take;
    streamOffset_ += take;
    if (bufStart_ == buf_.size()) {
        buf_.clear();  // nothing of a huge frame is held between reads
        bufStart_ = 0;
    }
    if (streamLeft_ > 0) return;
    streaming_ = false;
    endFrame(out);
}

void WebSocketFrameScanner::beginFrame(bool fin, std::uint8_t opcode) {
    frameFin_ = fin;
    frameOpcode_ = opcode;
    route_ = Route::discard;
    switch (opcode) {
    case opText:
        if (fin) {
            route_ = Route::singleText;
            single_.clear();
        } else {
            // A new fragmented message replaces one left open.
            overflowed_ = false;
            fragment_.clear();
            fragmenting_ = true;
            fragmentIsText_ = true;
            route_ = Route::fragmentText;
        }
        break;
    case opContinuation:
        if (fragmenting_ && fragmentIsText_) route_ = Route::fragmentText;
        break;
    case opBinary:
        if (!fin) {
            overflowed_ = false;
            fragment_.clear();
            fragmenting_ = true;
            fragmentIsText_ = false;
        }
        break;
    default:  // control frames and reserved opcodes
        break;
    }
}

void WebSocketFrameScanner::framePayload(std::string_view chunk) {
    switch (route_) {
    case Route::discard:
        break;
    case Route::singleText:
        if (!streaming_) {
            single_.append(chunk);
        } else if (single_.size() < prefixBytes) {
            single_.append(chunk.substr(0, prefixBytes - single_.size()));
        }
        break;
    case Route::fragmentText:
        appendFragment(chunk);
        break;
    }
}

void WebSocketFrameScanner::appendFragment(std::string_view chunk) {
    if (!overflowed_ && fragment_.size() + chunk.size() <= maxMessageBytes) {
        fragment_.append(chunk);
        return;
    }
    // Over the limit: keep only the message's first bytes.
    overflowed_ = true;
    if (fragment_.size() > prefixBytes) fragment_.resize(prefixBytes);
    else fragment_.append(chunk.substr(0, prefixBytes - fragment_.size()));
}

void WebSocketFrameScanner::endFrame(std::vector<Message>& out) {
    const bool wasStreamed = streamOffset_ > 0 || streamLeft_ > 0;
    switch (route_) {
    case Route::singleText: {
        // A frame is "streamed" only when it was over frameLimit; a frame
        // handled whole resets the stream counters below.
        emit(std::move(single_), !wasStreamed, out);
        single_.clear();
        break;
    }
    case Route::fragmentText:
    case Route::discard:
        if (frameOpcode_ == opContinuation && frameFin_ && fragmenting_) finishFragmented(out);
        break;
    }
    route_ = Route::discard;
    streamOffset_ = 0;
    streamLeft_ = 0;
}

void WebSocketFrameScanner::finishFragmented(std::vector<Message>& out) {
    if (fragmentIsText_) {
        emit(fragment_, !overflowed_, out);
    }
    fragmenting_ = false;
    overflowed_ = false;
    fragmentIsText_ = false;
    fragment_.clear();
}

}  // namespace tarnwick::codexproto
