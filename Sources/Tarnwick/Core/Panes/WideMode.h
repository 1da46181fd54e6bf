#pragma once
// The rules of a terminal pane's wide mode: the terminal keeps the width of
// the screen and the pane scrolls it sideways, so a program that needs many
// columns gets them in a small pane. Also the two measures of a pane's
// extent that a split from it uses. Plain computation; the pane applies it.

#include <optional>

namespace tarnwick::panes {

// Without any screen to measure, the terminal is this wide.
inline constexpr int wideFallbackWidth = 1920;

// The width of the screen of the pane's window, else the primary screen's,
// else the fallback; a screen reporting no width counts as none.
int wideViewWidth(std::optional<int> windowScreenWidth, std::optional<int> primaryScreenWidth);

struct WideSwitch {
    bool requested = false;
    bool current = false;
    bool terminal = true;
    bool lentOut = false;      // the view is shown on a remote viewer
    bool codeFlipped = false;  // the pane shows its code editor instead
};
// Whether a request changes anything: never for another kind of pane, a lent
// view or a flipped pane, nor when the mode is already the requested one.
bool wideSwitchApplies(const WideSwitch& s);

struct Extent {
    double width = 0;
    double height = 0;
    bool operator==(const Extent&) const = default;
};
// What a split from the pane has to share: a terminal's view size; for any
// other pane its card without the header (no header height given: 28), never
// below 0.
Extent splitPixels(bool terminal, Extent view, Extent card, std::optional<double> headerHeight);
// Equal extents count as wide.
bool splitIsWide(Extent extent);

}  // namespace tarnwick::panes
