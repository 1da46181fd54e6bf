#include "TarnwickCodexRelay/RelayOptions.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>

namespace tarnwick::codexrelay {

bool isValidPaneId(std::string_view pane) {
    if (pane.empty()) return false;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(pane.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(pane.size());
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t state = 0;
    int clusters = 0;
    while (left > 0) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
        if (n <= 0) return false;  // not UTF-8
        p += n;
        left -= n;
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, c, &state)) ++clusters;
        previous = c;
        if (c == '-') continue;
        switch (utf8proc_category(c)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            break;
        default:
            return false;
        }
    }
    return clusters <= maxPaneCharacters;
}

namespace {

// A whole number of milliseconds, raised to `minimum`; nothing otherwise.
std::optional<std::chrono::milliseconds> relayMilliseconds(const std::string& text, std::chrono::milliseconds minimum) {
    int ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return std::max(std::chrono::milliseconds(ms), minimum);
}

}  // namespace

std::optional<RelayOptions> parseRelayOptions(const std::vector<std::string>& args) {
    std::optional<std::string> pane, dir;
    auto recordCheck = defaultRecordCheck;
    ConnectionBounds bounds;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--record-check-ms" && i + 1 < args.size()) {
            if (auto ms = relayMilliseconds(args[++i], minRecordCheck)) recordCheck = *ms;
            continue;
        }
        if (args[i] == "--bounds-ms" && i + 1 < args.size()) {
            if (auto ms = relayMilliseconds(args[++i], minBound)) bounds = {*ms, *ms, *ms};
            continue;
        }
        std::optional<std::string>* target = args[i] == "--pane" ? &pane : args[i] == "--dir" ? &dir : nullptr;
        if (!target) continue;
        if (i + 1 < args.size()) *target = args[++i];
        else target->reset();
    }
    if (!pane || !dir || pane->empty() || dir->empty() || !isValidPaneId(*pane)) return std::nullopt;
    return RelayOptions{*pane, *dir, recordCheck, bounds};
}

}  // namespace tarnwick::codexrelay
