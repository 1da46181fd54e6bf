#pragma once
// The rules of a window's chrome that come from settings and the theme: the
// sidebar's width, the panes' terminal inset, the window's opacity, the
// chrome colours and the subtitles of panes that are not terminals. Plain
// computation; the controller applies the results.

#include <cstdint>
#include <optional>
#include <string>

#include "Tarnwick/Core/Appearance/TerminalTheme.h"

namespace tarnwick::chrome {

inline constexpr double sidebarMinWidth = 216, sidebarMaxWidth = 360, sidebarDefaultWidth = 240;
inline constexpr int titleBarHeight = 38;
inline constexpr int toggleLeadingShown = 7, toggleLeadingHidden = 87;

// A stored "sidebarWidth" inside 216...360, else 240 (absent too).
double storedSidebarWidth(std::optional<double> stored);
// A divider position while the sidebar shows: held inside 216...360.
int clampSidebarPosition(int proposed);
// Whether a width may be stored.
bool storableSidebarWidth(double width);

// "terminalPadding" held to 0...24, plus 10: each side's inset in pixels.
int paneInset(std::optional<double> padding);

struct Opacity {
    double alpha = 1;
    bool translucent = false;  // 0.5 <= alpha < 1
};
// "backgroundOpacity": 0 or absent is opaque; capped at 1; below 0.5 becomes
// 0.5; exactly 1 is opaque.
Opacity backgroundOpacity(std::optional<double> stored);

// The sidebar's glass: the desktop shows through it when "sidebarGlass" is
// on, the window was made translucent (a compositor blends it) and it is not
// in full screen; then its fill takes this alpha.
inline constexpr double sidebarGlassAlpha = 0.72;
bool sidebarGlassShows(bool setting, bool translucentWindow, bool fullScreen);

// `a` moved toward `b` by `fraction` (0xRRGGBB).
std::uint32_t blend(std::uint32_t a, std::uint32_t b, double fraction);
// The title bar's and a plain pane header's colour: the theme's background
// 6% toward its foreground; a focused header goes 12%.
std::uint32_t headerBackground(const TerminalTheme& theme, bool focused = false);

// The subtitle of a markdown pane: its document's folder; of a code editor:
// its root. The home folder shows as "~" at a path boundary only.
std::string markdownSubtitle(const std::optional<std::string>& documentPath, const std::string& home);
std::string codeEditorSubtitle(const std::optional<std::string>& rootPath, const std::string& home);

// The number a setting holds, when it reads as one.
std::optional<double> settingNumber(const char* key);

}  // namespace tarnwick::chrome
