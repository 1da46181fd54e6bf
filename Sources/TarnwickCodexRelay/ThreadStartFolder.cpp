/*
 * Runs a UI's byte stream through a small state machine that finds frame borders in chunks cut at
 * any place. The handshake is copied through while its end is searched; after it, each frame
 * header is collected and decides whether the payload passes at once or is held. A held frame is
 * unmasked, checked and sent on either rewritten or with its original bytes. State carries over
 * between feed calls, so chunks must come in stream order.
 */
#include "TarnwickCodexRelay/ThreadStartFolder.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "TarnwickCodexProto/BridgeMessages.h"
#include "TarnwickCodexProto/WebSocketFrameHeader.h"
#include "TarnwickCodexProto/WebSocketFrameScanner.h"

namespace tarnwick::codexrelay {

namespace {

using codexproto::WebSocketFrameScanner;

using codexproto::WebSocketFrameHeader;
constexpr std::uint8_t textOpcode = 1;

std::uint8_t byteAt(const std::string& s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

}  // namespace

ThreadStartFolder::ThreadStartFolder(std::optional<std::string> folder, std::function<void(const std::string&)> filled)
    : folder_(std::move(folder)), filled_(std::move(filled)) {
    // Phase off is final. It also guarantees that finishHeld, which dereferences folder_, runs
    // only with a folder that is not empty.
    if (!folder_ || folder_->empty()) phase_ = Phase::off;
}

std::string ThreadStartFolder::feed(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    if (phase_ == Phase::handshake)
        takeHandshake(bytes, out);
    else
        takeFrames(bytes, out);
    return out;
}

void ThreadStartFolder::takeHandshake(std::string_view bytes, std::string& out) {
    const std::size_t before = head_.size();
    // head_ is a copy used only for the search, because the blank line may be split between
    // chunks. The bytes themselves go out at once, so the handshake is not delayed.
    head_.append(bytes);
    const auto end = WebSocketFrameScanner::findCRLFCRLF(std::string_view(head_));
    if (!end) {
        out.append(bytes);
        if (head_.size() > handshakeLimit) {
            head_.clear();
            phase_ = Phase::off;
        }
        return;
    }
    // The end counts from the start of head_. With 100 bytes seen before and the end at 130, the
    // first 30 bytes of this chunk are handshake and the rest are frames.
    const std::size_t inChunk = *end - before;
    out.append(bytes.substr(0, inChunk));
    head_.clear();
    head_.shrink_to_fit();
    phase_ = Phase::header;
    takeFrames(bytes.substr(inChunk), out);
}

void ThreadStartFolder::takeFrames(std::string_view bytes, std::string& out) {
    while (!bytes.empty()) {
        switch (phase_) {
            case Phase::handshake:
            case Phase::off: out.append(bytes); return;
            case Phase::passing: {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(need_, bytes.size()));
                out.append(bytes.substr(0, n));
                bytes.remove_prefix(n);
                need_ -= n;
                if (need_ == 0) phase_ = Phase::header;
                break;
            }
            case Phase::held: {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(need_, bytes.size()));
                pending_.append(bytes.substr(0, n));
                bytes.remove_prefix(n);
                need_ -= n;
                if (need_ == 0) finishHeld(out);
                break;
            }
            case Phase::header: {
                // Only the header's own bytes are taken; the payload follows.
                const std::size_t want = pending_.size() < 2 ? 2 : WebSocketFrameHeader::sizeFor(byteAt(pending_, 1));
                // Two bytes come first, as the second tells the full header size. A masked frame
                // with a 16-bit length needs 8: 2 fixed, 2 length and 4 mask bytes. Until then
                // read gives nothing and the loop goes on or waits for the next chunk.
                const std::size_t n = std::min(want - pending_.size(), bytes.size());
                pending_.append(bytes.substr(0, n));
                bytes.remove_prefix(n);
                const auto head = WebSocketFrameHeader::read(pending_);
                if (!head) break;
                const std::uint64_t length = head->length;
                // Only a whole, uncompressed text message can be read as JSON by itself. A payload
                // of exactly holdLimit is still held.
                const bool holdable = head->fin && !head->rsv && head->opcode == textOpcode && length <= holdLimit;
                if (holdable) {
                    headerSize_ = pending_.size();
                    need_ = length;
                    phase_ = Phase::held;
                    // An empty payload is finished here: if the chunk ends with the header, the
                    // loop stops and the frame would wait for later bytes.
                    if (need_ == 0) finishHeld(out);
                } else {
                    out.append(pending_);
                    pending_.clear();
                    need_ = length;
                    phase_ = need_ ? Phase::passing : Phase::header;
                }
                break;
            }
        }
    }
}

void ThreadStartFolder::finishHeld(std::string& out) {
    phase_ = Phase::header;
    // Unmasking works on a copy, so pending_ still has the exact bytes to send when nothing is
    // changed.
    std::string payload = pending_.substr(headerSize_);
    if (byteAt(pending_, 1) & WebSocketFrameHeader::maskBit)
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(byteAt(payload, i) ^ byteAt(pending_, headerSize_ - 4 + i % 4));
    std::string id;
    // The search avoids parsing other messages; withFolder then checks the real method, as the
    // text may also occur inside a value.
    if (payload.find("thread/start") != std::string::npos)
        if (auto changed = withFolder(payload, *folder_, &id)) {
            // The payload has grown, so the old header with its length no longer fits and a new
            // frame is built.
            out.append(codexproto::clientFrame(*changed));
            pending_.clear();
            if (filled_) filled_(id);
            return;
        }
    out.append(pending_);
    pending_.clear();
}

std::optional<std::string> ThreadStartFolder::withFolder(std::string_view text, const std::string& folder,
                                                         std::string* id) {
    // Key order kept, so the request differs from the UI's only by the folder.
    auto root = nlohmann::ordered_json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const auto method = root.find("method");
    if (method == root.end() || !method->is_string() || method->get_ref<const std::string&>() != "thread/start")
        return std::nullopt;
    const auto params = root.find("params");
    if (params == root.end() || !params->is_object()) return std::nullopt;
    // A "cwd" the UI set itself is kept, whatever its type; only a missing or null one is filled.
    if (const auto cwd = params->find("cwd"); cwd != params->end() && !cwd->is_null()) return std::nullopt;
    (*params)["cwd"] = folder;
    // dump throws on text that is not valid UTF-8, which a folder name may be. The caller then
    // sends the original frame.
    try {
        std::string changed = root.dump();
        if (id)
            if (const auto it = root.find("id"); it != root.end())
                *id = it->is_string() ? it->get<std::string>() : it->dump();
        return changed;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that does not write back as it came in
    }
}

}  // namespace tarnwick::codexrelay
