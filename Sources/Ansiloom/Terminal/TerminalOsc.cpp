// Operating System Commands: colours and their queries, working directory
// and document, hyperlinks, clipboard, notifications, progress, prompt marks
// and inline images. Payloads come from the program and are read forgivingly:
// a malformed one is dropped, never answered with an error.

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/Base64.h"
#include "Ansiloom/BaseTypes.h"
#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Unicode/Utf8.h"

namespace ansiloom {

namespace {

// After a collection that freed no payload code, this many link opens go by
// before the next one: each collection scans every cell of both buffers.
constexpr int payloadCollectionBackoff = 1024;

std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    while (true) {
        const auto at = text.find(separator);
        const auto piece = text.substr(0, at);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

// A decimal integer with an optional sign and nothing else.
template <typename T>
std::optional<T> parseSignedDecimal(std::string_view text) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::uint8_t> copyOf(std::string_view text) { return {text.begin(), text.end()}; }

// True when every scalar of the UTF-8 text is a Unicode number (Nd, Nl, No).
bool isAllNumeric(std::string_view text) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const auto n = utf8proc_iterate(p, left, &c);
        if (n <= 0) return false;
        const auto category = utf8proc_category(c);
        if (category != UTF8PROC_CATEGORY_ND && category != UTF8PROC_CATEGORY_NL &&
            category != UTF8PROC_CATEGORY_NO)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

std::optional<ProgressReport> parseProgressReport(std::string_view data) {
    if (!isAscii(data)) return std::nullopt;
    const auto pieces = split(data, ';', true);
    if (pieces.size() < 2 || pieces[0] != "4") return std::nullopt;
    if (pieces[1].size() != 1 || pieces[1][0] < '0' || pieces[1][0] > '4') return std::nullopt;
    const auto state = static_cast<ProgressReportState>(pieces[1][0] - '0');
    std::optional<std::uint8_t> progress;
    if (pieces.size() >= 3 && !pieces[2].empty()) {
        auto value = parseSignedDecimal<long long>(pieces[2]);
        if (!value) return std::nullopt;
        progress = static_cast<std::uint8_t>(std::clamp<long long>(*value, 0, 100));
    }
    switch (state) {
        case ProgressReportState::remove:
            return ProgressReport{state, std::nullopt};
        case ProgressReportState::set:
            return ProgressReport{state, progress.value_or(0)};
        default:
            return ProgressReport{state, progress};
    }
}

// One extent of an inline image: "auto", "N%", "Npx" or N cells.
ImageSizeRequest parseDimension(const std::vector<std::pair<std::string, std::string>>& args,
                                std::string_view key) {
    using Kind = ImageSizeRequest::Kind;
    auto it = std::find_if(args.rbegin(), args.rend(), [&](const auto& kv) { return kv.first == key; });
    if (it == args.rend() || it->second == "auto") return {};
    std::string_view value = it->second;
    auto inRange = [](std::string_view digits, int low, int high) -> std::optional<int> {
        auto n = parseSignedDecimal<long long>(digits);
        if (!n || *n < low || *n > high) return std::nullopt;
        return static_cast<int>(*n);
    };
    if (value.ends_with("%")) {
        if (auto n = inRange(value.substr(0, value.size() - 1), 1, 100)) return {Kind::percent, *n};
        return {};
    }
    if (value.ends_with("px")) {
        if (auto n = inRange(value.substr(0, value.size() - 2), 1, 4095)) return {Kind::pixels, *n};
        return {};
    }
    if (auto n = inRange(value, 1, 199)) return {Kind::cells, *n};
    return {};
}

// "k=v;k=v": stops, keeping what it read, at a pair without "=" or at text
// that is not UTF-8. Later keys win (looked up from the back).
std::vector<std::pair<std::string, std::string>> parseKeyValues(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::string_view pair : split(text, ';', true)) {
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) break;
        const auto key = pair.substr(0, eq);
        const auto value = pair.substr(eq + 1);
        if (!isValidUtf8(key) || !isValidUtf8(value)) break;
        pairs.emplace_back(key, value);
    }
    return pairs;
}

}  // namespace

// --- Titles and prompt events

void Terminal::setTitle(std::string_view text) {
    terminalTitle = std::string(text);
    notifyHost(events::TitleChanged{terminalTitle});
}

void Terminal::setIconTitle(std::string_view text) {
    iconTitle = std::string(text);
    notifyHost(events::IconTitleChanged{iconTitle});
}

PromptEvent Terminal::promptEvent(const PromptMarker& marker) const {
    const Buffer& b = *buffer_;
    return PromptEvent{.marker = marker,
                       .globalRow = b.totalLinesTrimmed() + b.yBase() + b.y(),
                       .cursorCol = b.x(),
                       .cursorRow = b.y(),
                       .cols = cols_,
                       .alternate = isCurrentBufferAlternate(),
                       .seenNs = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                std::chrono::steady_clock::now().time_since_epoch())
                                                                .count())};
}

// --- Palette and special colours (OSC 4, 5, 104, 105)

void Terminal::oscChangeOrQueryColorIndex(std::string_view data, int indexOffset) {
    std::size_t p = 0;
    while (p < data.size()) {
        const auto semicolon = data.find(';', p);
        if (semicolon == std::string_view::npos) return;
        const std::int64_t j = indexOffset + EscapeSequenceParser::parseInt(data.substr(p, semicolon - p));
        if (j > 255 && !(indexOffset == 256 && j <= 511)) return;
        const std::size_t spec = semicolon + 1;
        if (spec < data.size() && data[spec] == '?') {
            Color color = foregroundColor_;
            if (j <= 255) {
                color = ansiColors_[static_cast<std::size_t>(j)];
            } else if (auto it = specialColors.find(static_cast<int>(j)); it != specialColors.end()) {
                color = it->second;
            }
            // Special colours answer under 256 + n, the OSC 4 index that
            // names them in xterm's numbering.
            sendResponse(cc.osc(), "4;" + std::to_string(j) + ";" + color.formatAsXcolor(), cc.st());
            p = spec + 1;
            if (p < data.size() && data[p] == ';') p += 1;
            continue;
        }
        auto end = data.find(';', spec);
        if (end == std::string_view::npos) end = data.size();
        if (auto color = Color::parseColor(data.substr(spec, end - spec))) {
            if (j <= 255) {
                ansiColors_[static_cast<std::size_t>(j)] = *color;
                notifyHost(events::PaletteChanged{static_cast<int>(j)});
            } else {
                specialColors[static_cast<int>(j)] = *color;
            }
        }
        p = end + 1;
    }
}

void Terminal::oscResetColor(std::string_view data) {
    if (data.empty()) {
        ansiColors_ = defaultAnsiColors_;
        notifyHost(events::PaletteChanged{});
        return;
    }
    if (!isAscii(data)) return;
    for (std::string_view piece : split(data, ';', false)) {
        const long long n = parseSignedDecimal<long long>(piece).value_or(0);
        if (n < 0 || n > 255) continue;
        ansiColors_[static_cast<std::size_t>(n)] = defaultAnsiColors_[static_cast<std::size_t>(n)];
        notifyHost(events::PaletteChanged{static_cast<int>(n)});
    }
}

void Terminal::oscResetSpecialColor(std::string_view data) {
    if (data.empty()) {
        specialColors.clear();
        return;
    }
    for (std::string_view piece : split(data, ';', false)) {
        const std::int64_t n = EscapeSequenceParser::parseInt(piece);
        if (n <= 255) specialColors.erase(256 + static_cast<int>(n));
    }
}

// --- Default colours (OSC 10, 11, 12)

void Terminal::oscSetColors(std::string_view data, int startAt) {
    const auto pieces = split(data, ';', false);
    if (pieces.empty()) return;
    const auto [fg, bg] = tdel_ ? tdel_->getColors(*this) : std::pair(foregroundColor_, backgroundColor_);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto target = static_cast<std::size_t>(startAt) + i;
        if (target > 2) break;
        if (pieces[i][0] == '?') {
            const Color& color = target == 0 ? fg : target == 1 ? bg : cursorColor_.value_or(fg);
            sendResponse(cc.osc(), std::to_string(10 + target) + ";" + color.formatAsXcolor(), cc.st());
            continue;
        }
        auto color = Color::parseColor(pieces[i]);
        if (!color) continue;
        // The property tells the delegate once; the command tells it again.
        if (target == 0) {
            setForegroundColor(*color);
        } else if (target == 1) {
            setBackgroundColor(*color);
        } else {
            setCursorColor(*color);
        }
    }
}

// --- Working directory and document (OSC 7, 6)

// Accepted from every program: a report only names a folder or document,
// it reads nothing back, and a shell on another host (over ssh) has no other
// way to tell where it is. Trust guards the reports that return screen text.
void Terminal::oscSetCurrentDirectory(std::string_view data) {
    if (!tdel_ || !isValidUtf8(data)) return;
    hostCurrentDirectory = std::string(data);
    notifyHost(events::DirectoryChanged{hostCurrentDirectory});
}

void Terminal::oscSetCurrentDocument(std::string_view data) {
    if (!tdel_ || !isValidUtf8(data)) return;
    hostCurrentDocument = std::string(data);
    notifyHost(events::DocumentChanged{hostCurrentDocument});
}

// --- Hyperlinks (OSC 8)

void Terminal::oscHyperlink(std::string_view data) {
    if (data == ";") return closeHyperlink();
    const Buffer& b = *buffer_;
    openHyperlink(Position{b.x(), b.yBase() + b.y()}, isAscii(data) ? std::string(data) : std::string());
}

void Terminal::openHyperlink(Position start, std::string payload) {
    closeHyperlink();
    auto atom = payloadStore.lookup(payload);
    if (!atom && payloadCollectionBackoff_ == 0) {
        garbageCollectPayload();
        atom = payloadStore.lookup(payload);
        if (!atom) payloadCollectionBackoff_ = payloadCollectionBackoff;
    } else if (!atom) {
        payloadCollectionBackoff_ -= 1;
    }
    if (!atom) TARNWICK_LOG(LogCategory::terminal, "payload store full; link cells stay unmarked");
    hyperlinkAtom_ = atom ? atom->code : 0;
    hyperLinkTracking_ = HyperlinkTracking{start, std::move(payload)};
}

void Terminal::closeHyperlink() {
    hyperLinkTracking_.reset();
    hyperlinkAtom_ = 0;
}

// --- Clipboard (OSC 52)

void Terminal::oscClipboard(std::string_view data) {
    const auto semicolon = data.find(';');
    if (semicolon == std::string_view::npos) return;
    std::string selection(data.substr(0, semicolon));
    if (selection.empty() || !isAscii(selection)) selection = "c";
    const std::string_view rest = data.substr(semicolon + 1);
    if (rest == "?") {
        // Reading hands the user's clipboard to the program: only a trusted one.
        if (!tdel_ || !tdel_->isProcessTrusted(*this)) return;
        auto content = tdel_->clipboardRead(*this);
        if (!content) return;
        sendResponse(cc.osc(), "52;" + selection + ";" + encodeBase64(*content), cc.st());
        return;
    }
    auto content = decodeBase64(rest);
    if (!content) return;
    notifyHost(events::ClipboardCopy{std::move(*content)});
}

// --- Notifications and progress (OSC 9, 777)

void Terminal::oscNotification9(std::string_view data) {
    if (auto report = parseProgressReport(data)) {
        notifyHost(events::Progress{*report});
        return;
    }
    if (data.empty() || !isValidUtf8(data)) return;
    // "9;<number>;..." is another terminal's command family, not a message.
    const auto head = data.substr(0, data.find(';'));
    if (!head.empty() && isAllNumeric(head)) return;
    notifyHost(events::Notify{"", std::string(data)});
}

void Terminal::oscNotification(std::string_view data) {
    if (!isValidUtf8(data)) return;
    const auto parts = split(data, ';', true);
    if (parts.size() < 3 || parts[0] != "notify") return;
    std::string body(parts[2]);
    for (std::size_t i = 3; i < parts.size(); ++i) body += ";" + std::string(parts[i]);
    notifyHost(events::Notify{std::string(parts[1]), std::move(body)});
}

// --- Prompt marks (OSC 133)

void Terminal::oscPromptMarker(std::string_view data) {
    if (data.empty() || !isValidUtf8(data)) return;
    PromptMarker marker;
    switch (data[0]) {
        case 'A':
            marker.kind = PromptMarker::Kind::promptStart;
            if (!isCurrentBufferAlternate() && modes.defaultCursorStyle != options_.cursorStyle) {
                notifyHost(events::CursorStyleChanged{modes.defaultCursorStyle});
                options_.cursorStyle = modes.defaultCursorStyle;
            }
            break;
        case 'B':
            marker.kind = PromptMarker::Kind::commandStart;
            break;
        case 'C':
            marker.kind = PromptMarker::Kind::commandExecuted;
            break;
        case 'D': {
            marker.kind = PromptMarker::Kind::commandFinished;
            const auto parts = split(data, ';', true);
            if (parts.size() >= 2) marker.exitCode = parseSignedDecimal<int>(parts[1]);
            break;
        }
        default:
            return;
    }
    if (tdel_) notifyHost(events::Prompt{promptEvent(marker)});
}

// --- Inline images and other iTerm2 commands (OSC 1337)

void Terminal::osciTerm2(std::string_view data) {
    const auto eq = data.find('=');
    if (eq == std::string_view::npos) return;
    const auto key = data.substr(0, eq);
    if (!isValidUtf8(key)) return;
    if (key != "File") {
        if (tdel_) notifyHost(events::ITermContent{copyOf(data)});
        return;
    }
    const auto colon = data.find(':', eq + 1);
    if (colon == std::string_view::npos) return;
    const auto args = parseKeyValues(data.substr(eq + 1, colon - eq - 1));
    auto value = [&](std::string_view name) -> std::optional<std::string> {
        auto it = std::find_if(args.rbegin(), args.rend(), [&](const auto& kv) { return kv.first == name; });
        return it == args.rend() ? std::nullopt : std::optional(it->second);
    };
    if (value("inline") != "1") {
        if (tdel_) notifyHost(events::ITermContent{copyOf(data)});
        return;
    }
    const auto aspect = value("preserveAspectRatio");
    struct Decode {
        std::string base64;
        events::InlineImage image;
        bool decoded = false;
    };
    auto decode = std::make_shared<Decode>(Decode{
        std::string(data.substr(colon + 1)),
        events::InlineImage{
            {}, parseDimension(args, "width"), parseDimension(args, "height"), !aspect || *aspect == "1", nullptr},
    });
    TerminalDelegate* delegate = tdel_;
    deferOrRun({
        .prepare =
            [decode, delegate] {
                auto bytes = decodeBase64(decode->base64);
                std::string().swap(decode->base64);
                if (!bytes) return;
                decode->decoded = true;
                events::InlineImage& image = decode->image;
                image.data = std::move(*bytes);
                if (!delegate) return;
                PictureRequest request;
                request.encoded = true;
                request.bytes = image.data;
                request.widthRequest = image.width;
                request.heightRequest = image.height;
                request.preserveAspectRatio = image.preserveAspectRatio;
                image.prepared = delegate->preparePicture(request);
                // What was prepared stands for the file.
                if (image.prepared) std::vector<std::uint8_t>().swap(image.data);
            },
        .finish =
            [this, decode] {
                if (!decode->decoded) return;
                // An inline image is state a checkpoint cannot carry.
                markImagesPresent();
                notifyHost(std::move(decode->image));
            },
    });
}

}  // namespace ansiloom
