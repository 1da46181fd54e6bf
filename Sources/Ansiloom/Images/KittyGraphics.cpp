/*
 * Turns the text of a kitty graphics command into a control structure, joins payloads sent in
 * chunks, and passes the result to the handler for its action. The first chunk's control is held
 * in state.pending and governs the whole transfer; later chunks add only payload, and the first
 * one without m=1 completes it. Replies go through two senders that obey the command's `q` value.
 * The rest creates a terminal's graphics object and gets it back under its real type.
 */
#include "Ansiloom/Images/KittyGraphics.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "Ansiloom/Images/KittyPayload.h"
#include "Ansiloom/Images/SixelDcsHandler.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "TarnwickBase/Log.h"

namespace ansiloom {

namespace {

// Where char is signed, bytes from 0x80 up are negative and would pass the comparison without the
// cast.
bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// std::from_chars does not accept a leading '+', so it is removed first. The whole text must be a
// number within 64 bits: "12x", an empty value and an overflow all give nothing.
std::optional<std::int64_t> parseInteger(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    return out;
}

// Accepts 1 to 4294967295. Zero gives nothing, so i=0 reads the same as no id at all.
std::optional<std::uint32_t> parseId(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.front() == '-') return std::nullopt;
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || out == 0 || out > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(out);
}

}  // namespace

// Splits "a=T,i=7;AAAA" into the keys `a` and `i` and the payload "AAAA". Malformed items are
// skipped and bad numbers fall back to defaults, so parsing itself never fails. The payload is a
// view into `content`, which must outlive it.
ParsedKittyCommand parseKittyGraphicsControl(std::string_view content) {
    ParsedKittyCommand out;
    // Without a semicolon the whole text is control and the payload stays empty.
    const auto semicolon = content.find(';');
    std::string_view controlPart = content.substr(0, semicolon);
    if (semicolon != std::string_view::npos) out.payload = content.substr(semicolon + 1);
    std::map<std::string_view, std::string_view> items;
    while (true) {
        const auto comma = controlPart.find(',');
        const std::string_view item = controlPart.substr(0, comma);
        // Splits at the first '=', so a value may contain more of them. An item without one is
        // ignored, and a repeated key keeps its last value: "a=p,a=d" leaves 'd'.
        const auto eq = item.find('=');
        if (eq != std::string_view::npos) {
            const auto key = item.substr(0, eq);
            const auto value = item.substr(eq + 1);
            if (isAscii(key) && isAscii(value)) items[key] = value;
        }
        if (comma == std::string_view::npos) break;
        controlPart.remove_prefix(comma + 1);
    }
    KittyGraphicsControl& c = out.control;
    // Only the first character of a value counts; an empty value is treated as a missing key.
    auto character = [&](std::string_view key, char fallback) {
        auto it = items.find(key);
        return it == items.end() || it->second.empty() ? fallback : it->second.front();
    };
    auto optionalCharacter = [&](std::string_view key) -> std::optional<char> {
        auto it = items.find(key);
        if (it == items.end() || it->second.empty()) return std::nullopt;
        return it->second.front();
    };
    auto integer = [&](std::string_view key) -> std::int64_t {
        auto it = items.find(key);
        return it == items.end() ? 0 : parseInteger(it->second).value_or(0);
    };
    auto id = [&](std::string_view key) -> std::optional<std::uint32_t> {
        auto it = items.find(key);
        return it == items.end() ? std::nullopt : parseId(it->second);
    };
    c.action = character("a", 't');
    c.suppressResponses = integer("q");
    // A missing `f` keeps the structure's own default, while one that is not a number becomes 32.
    if (auto it = items.find("f"); it != items.end()) c.format = parseInteger(it->second).value_or(32);
    c.transmission = character("t", 'd');
    c.width = integer("s");
    c.height = integer("v");
    c.cropX = integer("x");
    c.cropY = integer("y");
    c.cropWidth = integer("w");
    c.cropHeight = integer("h");
    c.dataSize = integer("S");
    c.dataOffset = integer("O");
    c.imageId = id("i");
    c.imageNumber = id("I");
    c.placementId = id("p");
    c.parentImageId = id("P");
    c.parentPlacementId = id("Q");
    c.offsetH = integer("H");
    c.offsetV = integer("V");
    c.pixelOffsetX = integer("X");
    c.pixelOffsetY = integer("Y");
    c.unicodePlaceholder = integer("U");
    c.zIndex = integer("z");
    // Chunks exist only for data sent in the command itself. For other transmissions `m` is
    // ignored, so they never start or extend a pending transfer.
    c.more = c.transmission == 'd' ? integer("m") : 0;
    c.compression = optionalCharacter("o");
    // One strip per row: a size of a billion rows would never finish.
    c.columns = std::min<std::int64_t>(integer("c"), maxPlacementCells);
    c.rows = std::min<std::int64_t>(integer("r"), maxPlacementCells);
    c.cursorPolicy = integer("C");
    // Left empty when missing; handleKittyDelete then picks 'a'.
    c.deleteMode = optionalCharacter("d");
    return out;
}

// The cast relies on makeTerminalGraphics being the source of the terminal's graphics object.
// Another implementation there would make it undefined.
KittyGraphics& kittyGraphics(Terminal& terminal) { return static_cast<KittyGraphics&>(terminal.graphics()); }

// A null pointer stays null through the cast, so callers must check the result.
KittyGraphics* kittyGraphicsIfAny(Terminal& terminal) {
    return static_cast<KittyGraphics*>(terminal.graphicsIfAny());
}

std::unique_ptr<TerminalGraphics> makeTerminalGraphics(Terminal& terminal) {
    return std::make_unique<KittyGraphics>(terminal);
}

std::unique_ptr<DcsHandler> KittyGraphics::makeSixelHandler() { return std::make_unique<SixelDcsHandler>(terminal_); }

// --- Commands and replies

void KittyGraphics::handleKittyGraphics(std::string_view content) {
    // A query changes nothing; checkpoints stop only once an image is stored
    // or drawn (storeKittyImage, displayKittyImage).
    if (!terminal_.processGraphics) return;
    ParsedKittyCommand parsed = parseKittyGraphicsControl(content);
    const KittyGraphicsControl& control = parsed.control;
    // A delete abandons a transfer in progress; otherwise it would be taken for the last chunk and
    // never run.
    if (control.action == 'd' || control.action == 'D') state.pending.reset();
    // Adds a chunk to the pending transfer, which must exist. A total equal to the limit is still
    // accepted; beyond it the transfer is dropped and false returned.
    auto append = [&](std::string_view payload) {
        KittyGraphicsPending& pending = *state.pending;
        if (static_cast<std::int64_t>(pending.base64Payload.size() + payload.size()) <= pendingBase64Limit) {
            pending.base64Payload.append(payload);
            return true;
        }
        // Copied before the reset, which destroys what `pending` refers to. The error needs the
        // first chunk's control, as later chunks need not repeat the image id.
        const KittyGraphicsControl first = pending.control;
        state.pending.reset();
        TARNWICK_LOG(LogCategory::graphics, "kitty graphics: chunked transfer over the size limit dropped");
        sendKittyError(first, "EINVAL: bad payload");
        return false;
    };
    // Only the first chunk's control is stored. Nothing is decoded or dispatched until the last
    // chunk arrives.
    if (control.more == 1) {
        if (!state.pending) state.pending = KittyGraphicsPending{control, {}};
        append(parsed.payload);
        return;
    }
    if (state.pending) {
        if (!append(parsed.payload)) return;
        // Moved out and reset before processing, so the handler runs with no transfer pending. The
        // last chunk's own keys are not used beyond ending the transfer.
        KittyGraphicsPending done = std::move(*state.pending);
        state.pending.reset();
        processKittyGraphics(done.control, std::move(done.base64Payload));
        return;
    }
    // Only what is decoded needs its own copy: the payload lives in the parser's buffer.
    const bool decodes = control.action == 'q' || control.action == 't' || control.action == 'T';
    processKittyGraphics(control, decodes ? std::string(parsed.payload) : std::string());
}

// `t` and `T` share a handler, with the flag true for `T`. Puts and deletes take no payload, and
// an unknown action is answered with an error.
void KittyGraphics::processKittyGraphics(const KittyGraphicsControl& control, std::string base64) {
    switch (control.action) {
        case 'q': return handleKittyQuery(control, std::move(base64));
        case 't':
        case 'T': return handleKittyTransmit(control, std::move(base64), control.action == 'T');
        case 'p':
            return handleKittyPut(control);
        case 'd':
        case 'D':
            return handleKittyDelete(control);
        default:
            return sendKittyError(control, "EINVAL: unsupported action");
    }
}

// Any nonzero `q` silences it. Absent values are left out along with their commas: image 7 with
// placement 2 gives "Gi=7,p=2;OK", and no ids at all give "G;OK".
void KittyGraphics::sendKittyOk(const KittyGraphicsControl& control, std::optional<std::uint32_t> imageId,
                                std::optional<std::uint32_t> imageNumber, std::optional<std::uint32_t> placementId) {
    if (control.suppressResponses != 0) return;
    std::string text = "G";
    bool first = true;
    auto add = [&](const char* key, std::optional<std::uint32_t> v) {
        if (!v) return;
        if (!first) text += ',';
        text += key;
        text += std::to_string(*v);
        first = false;
    };
    add("i=", imageId);
    add("I=", imageNumber);
    add("p=", placementId);
    text += ";OK";
    terminal_.sendResponse(terminal_.cc.apc(), text, terminal_.cc.st());
}

void KittyGraphics::sendKittyError(const KittyGraphicsControl& control, std::string_view message) {
    // q=1 silences OK only; errors still reach the program unless q=2.
    if (control.suppressResponses != 0 && control.suppressResponses != 1) return;
    // Names the image by id, or by number when there is no id, never both. For image 7 the text is
    // "Gi=7;EINVAL: bad payload".
    std::string text = "G";
    if (control.imageId)
        text += "i=" + std::to_string(*control.imageId);
    else if (control.imageNumber)
        text += "I=" + std::to_string(*control.imageNumber);
    text += ';';
    text += message;
    terminal_.sendResponse(terminal_.cc.apc(), text, terminal_.cc.st());
}

}  // namespace ansiloom
