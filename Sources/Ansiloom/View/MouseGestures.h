#pragma once
// The arithmetic of the view's mouse handling, apart from Qt events: report
// button codes, which presses are reported, auto-scroll speed, wheel lines,
// and the window reports that need the view's cell size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Host/TerminalHost.h"
#include "Ansiloom/Terminal/MouseMode.h"
#include "Ansiloom/Terminal/WindowManipulationCommand.h"

namespace ansiloom::view {

enum class PointerButton { left, middle, right, wheelUp, wheelDown, none };

struct PointerModifiers {
    bool shift = false;
    bool meta = false;
    bool control = false;
};

// The report code of a button before the motion bit: left 0, middle 1,
// right 2, wheel 64 and 65, no button 3; modifier bits only in the modes that
// carry them. A release reports the same code through the engine's
// sendRelease, which turns it into what the chosen encoding can say.
int mouseButtonCode(PointerButton button, PointerModifiers modifiers, MouseMode mode);

// Whether a button press goes to the program rather than to the selection.
// Shift keeps the press local unless the program captured it.
bool reportsPress(MouseMode mode, bool allowMouseReporting, bool shift, bool shiftCapture);
// Releases follow every press mode but x10, which reports presses only.
bool reportsRelease(MouseMode mode);
// Motion with a button held (button-event and any-event modes) or without
// one (any-event only); never when reporting is turned off.
bool reportsMotion(MouseMode mode, bool allowMouseReporting, bool buttonHeld);

// Lines per auto-scroll tick for a drag at `screenRow` (negative above the
// view): negative scrolls up, 0 inside the view.
int autoScrollDelta(int screenRow, int rows);

// Trackpad deltas (pixels) add up until they make whole lines; a wheel notch
// always scrolls at least one line. Positive lines scroll up.
struct WheelAccumulator {
    double remainder = 0;
    // `delta` in pixels when precise, else in lines (notches x lines per notch).
    int lines(double delta, bool precise, double cellHeight);
};

// CSI 14 t and CSI 16 t answered from the view's cell size and scale;
// nothing for every other request (the engine answers or ignores those).
std::optional<std::vector<std::uint8_t>> windowReport(const WindowManipulationCommand& command,
                                                      const UICacheSnapshot& cache, int cols, int rows,
                                                      bool send8bit);

// The line a window resize request (CSI 4 ; h ; w t) writes to standard
// output, "Request to resize to WxH"; none for every other request. The pane
// keeps its size: it is its window's to choose.
std::optional<std::string> windowRequestLine(const WindowManipulationCommand& command);

}  // namespace ansiloom::view
