#include "Tarnwick/Core/Panes/PaneHeaderLayout.h"

#include <algorithm>

namespace tarnwick::panes {

namespace {

constexpr char32_t ellipsis = U'\u2026';

std::u32string cutAround(const std::u32string& text, std::size_t head, std::size_t tail) {
    std::u32string out = text.substr(0, head);
    out += ellipsis;
    out += text.substr(text.size() - tail);
    return out;
}

}  // namespace

HeaderLayout layoutHeader(const HeaderLayoutInput& in) {
    HeaderLayout out;
    const int centre = in.headerWidth / 2;
    // Centred, so the title may reach as far left as it reaches right.
    const int half = std::max(0, std::min(centre - in.leading, in.trailing - headerTextGap - centre));
    const int titleWidth = std::clamp(in.titleWidth, 0, 2 * half);
    out.title = {centre - titleWidth / 2, titleWidth};

    const int end = titleWidth > 0 ? out.title.x - headerTextGap : in.trailing - headerTextGap;
    const int room = end - in.leading;
    const int subtitleWidth = std::min(std::max(in.subtitleWidth, 0), room);
    if (subtitleWidth > 0 && (subtitleWidth == in.subtitleWidth || subtitleWidth >= minSubtitleWidth))
        out.subtitle = {in.leading, subtitleWidth};
    else
        out.subtitle = {in.leading, 0};
    return out;
}

std::u32string elideMiddle(const std::u32string& text, int width, const TextMeasure& measure) {
    if (measure(text) <= width) return text;
    if (measure(std::u32string(1, ellipsis)) > width) return {};
    // The widest cut that fits: grow the kept characters one at a time,
    // alternating ends, until the next one would not fit.
    std::size_t head = 0, tail = 0;
    for (bool toTail = true; head + tail < text.size(); toTail = !toTail) {
        const std::size_t nextHead = head + (toTail ? 0 : 1), nextTail = tail + (toTail ? 1 : 0);
        if (measure(cutAround(text, nextHead, nextTail)) > width) break;
        head = nextHead;
        tail = nextTail;
    }
    return cutAround(text, head, tail);
}

}  // namespace tarnwick::panes
