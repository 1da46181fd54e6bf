#include "Ansiloom/Terminal/TerminalOptions.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ansiloom {

std::optional<CursorStyle> cursorStyleFrom(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, CursorStyle>, 6> names{{
        {"blinkBlock", CursorStyle::blinkBlock},
        {"steadyBlock", CursorStyle::steadyBlock},
        {"blinkUnderline", CursorStyle::blinkUnderline},
        {"steadyUnderline", CursorStyle::steadyUnderline},
        {"blinkBar", CursorStyle::blinkBar},
        {"steadyBar", CursorStyle::steadyBar},
    }};
    for (const auto& [text, style] : names) {
        if (text == name) return style;
    }
    return std::nullopt;
}

TerminalOptions TerminalOptions::clamped() const {
    TerminalOptions out = *this;
    out.cols = std::clamp(cols, minCols, maxCols);
    out.rows = std::clamp(rows, minRows, maxRows);
    out.scrollback = std::clamp(scrollback, 0, maxScrollback);
    out.tabStopWidth = std::clamp(tabStopWidth, minTabStopWidth, maxTabStopWidth);
    out.kittyImageCacheLimitBytes = std::max<std::int64_t>(kittyImageCacheLimitBytes, 0);
    return out;
}

}  // namespace ansiloom
