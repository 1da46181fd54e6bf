#include "Ansiloom/Terminal/TerminalOptions.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ansiloom {

namespace {

constexpr std::array<std::pair<std::string_view, CursorStyle>, 6> cursorStyleNames{{
    {"blinkBlock", CursorStyle::blinkBlock},
    {"steadyBlock", CursorStyle::steadyBlock},
    {"blinkUnderline", CursorStyle::blinkUnderline},
    {"steadyUnderline", CursorStyle::steadyUnderline},
    {"blinkBar", CursorStyle::blinkBar},
    {"steadyBar", CursorStyle::steadyBar},
}};

}  // namespace

std::optional<CursorStyle> cursorStyleFrom(std::string_view name) {
    for (const auto& [text, style] : cursorStyleNames) {
        if (text == name) return style;
    }
    return std::nullopt;
}

std::string_view cursorStyleName(CursorStyle style) {
    for (const auto& [text, known] : cursorStyleNames) {
        if (known == style) return text;
    }
    return "?";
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
