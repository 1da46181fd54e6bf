#pragma once
// The options a host passes when it creates a terminal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Colors.h"
#include "Ansiloom/Unicode/CharacterWidth.h"

namespace ansiloom {

enum class CursorStyle : std::uint8_t {
    blinkBlock,
    steadyBlock,
    blinkUnderline,
    steadyUnderline,
    blinkBar,
    steadyBar
};

// The style whose name is exactly `name` ("steadyBar"); case-sensitive.
std::optional<CursorStyle> cursorStyleFrom(std::string_view name);
// The name `cursorStyleFrom` reads back ("blinkBlock").
std::string_view cursorStyleName(CursorStyle style);

struct TerminalOptions {
    int cols = 80;
    int rows = 25;
    // A line feed also returns to column 0; reapplied on every reset.
    bool convertEol = false;
    std::string termName = "xterm-256color";
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    // Carried for the view; the engine does not read it.
    bool screenReaderMode = false;
    int scrollback = 500;
    int tabStopWidth = 8;
    bool enableSixelReported = true;
    std::int64_t kittyImageCacheLimitBytes = 320 * 1024 * 1024;
    Ansi256PaletteStrategy ansi256PaletteStrategy = Ansi256PaletteStrategy::base16Lab;
    RegionalIndicatorWidth regionalIndicatorWidth = RegionalIndicatorWidth::wide;
    bool ambiguousCharsAreWide = false;

    bool operator==(const TerminalOptions&) const = default;

    // Hosts and settings can hand over any number; a terminal takes its size,
    // scrollback and tab stops from this copy, which keeps every value inside
    // what the buffers can hold.
    TerminalOptions clamped() const;

    // Bounds of clamped(). A screen of maxCols x maxRows cells already takes
    // hundreds of megabytes; larger values are mistakes, not displays.
    static constexpr int minCols = 1;
    static constexpr int minRows = 1;
    static constexpr int maxCols = 4096;
    static constexpr int maxRows = 4096;
    // Each scrollback line keeps a row of cells; a million rows is more than
    // any setting offers and still fits in memory at ordinary widths.
    static constexpr int maxScrollback = 1'000'000;
    // A zero width would leave no tab stops; beyond the widest screen a stop
    // can never be reached.
    static constexpr int minTabStopWidth = 1;
    static constexpr int maxTabStopWidth = maxCols;

    static TerminalOptions defaults() { return {}; }
};

}  // namespace ansiloom
