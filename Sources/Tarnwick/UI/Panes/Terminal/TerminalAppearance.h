#pragma once
// The terminal font pair and theme of a terminal pane: the user's "fontName"
// (else the system's fixed font) with a Japanese face as fallback, a wide
// font for double-width characters, and the current theme's colours.
// Main thread.

#include <optional>

#include <QFont>

#include "Tarnwick/Core/Appearance/TerminalTheme.h"

namespace tarnwick {

class SuggestingTerminalView;

class TerminalAppearance {
public:
    TerminalAppearance() = delete;

    // Stands in for the other platform's Japanese system face.
    static constexpr const char* cjkFallbackFamily = "Noto Sans CJK JP";

    static QFont makeTerminalFont(double size);
    // The wide font, when the fallback face is installed.
    static std::optional<QFont> makeWideFont(double size);
    // The stored "fontSize" (13 when absent or not positive).
    static std::optional<double> storedFontSize();

    static void applyFontPair(SuggestingTerminalView& view);
    static void applyTheme(SuggestingTerminalView& view, const TerminalTheme& theme);
    // A new pane: font pair and the current theme.
    static void applyAll(SuggestingTerminalView& view);
};

}  // namespace tarnwick
