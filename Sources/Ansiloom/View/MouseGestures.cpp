/*
 * Decides how mouse and window events are answered: the button code, whether a press, release or
 * motion is reported, how many lines to scroll, and the bytes of a size reply. The results are
 * only returned; nothing here sends or scrolls. WheelAccumulator alone keeps state between calls,
 * the part of a line left over from precise scrolling.
 */
#include "Ansiloom/View/MouseGestures.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ansiloom::view {

int mouseButtonCode(PointerButton button, PointerModifiers modifiers, MouseMode mode) {
    int code = 3;
    switch (button) {
        case PointerButton::left: code = 0; break;
        case PointerButton::middle: code = 1; break;
        case PointerButton::right: code = 2; break;
        case PointerButton::wheelUp: code = 64; break;
        case PointerButton::wheelDown: code = 65; break;
        case PointerButton::none: code = 3; break;
    }
    // Modifiers are added as bits the button codes leave free: wheelUp with Shift is 64 | 4 = 68.
    // Other modes get the bare code.
    if (sendsModifiers(mode)) {
        if (modifiers.shift) code |= 4;
        if (modifiers.meta) code |= 8;
        if (modifiers.control) code |= 16;
    }
    return code;
}

bool reportsPress(MouseMode mode, bool allowMouseReporting, bool shift, bool shiftCapture) {
    return allowMouseReporting && mode != MouseMode::off && (!shift || shiftCapture);
}

bool reportsRelease(MouseMode mode) { return mode != MouseMode::off && mode != MouseMode::x10; }

bool reportsMotion(MouseMode mode, bool allowMouseReporting, bool buttonHeld) {
    if (!allowMouseReporting) return false;
    // anyEvent reports motion even with no button held.
    return mode == MouseMode::anyEvent || (buttonHeld && mode == MouseMode::buttonEventTracking);
}

int autoScrollDelta(int screenRow, int rows) {
    // Speed grows in steps with the distance outside the grid: with 24 rows, row 24 gives 1, row
    // 30 gives 10 and row 40 gives 24. Row 0 already scrolls, by -1.
    auto speed = [rows](int d) { return d <= 1 ? 1 : d <= 5 ? 3 : d <= 9 ? 10 : std::max(rows, 20); };
    if (screenRow <= 0) return -speed(-screenRow);
    if (screenRow >= rows) return speed(screenRow - rows);
    return 0;
}

int WheelAccumulator::lines(double delta, bool precise, double cellHeight) {
    if (delta == 0 || !(cellHeight > 0)) return 0;
    if (precise) {
        // With 20 pixel cells, a delta of 30 gives 1 line and keeps 10; another 30 makes 40, so 2
        // lines and nothing kept. Truncation toward zero lets the remainder keep its sign.
        const double total = delta + remainder;
        const int n = static_cast<int>(std::trunc(total / cellHeight));
        remainder = total - n * cellHeight;
        return n;
    }
    // A coarse step drops the leftover pixels, so they do not leak into a later precise scroll.
    remainder = 0;
    const int n = static_cast<int>(std::round(delta));  // half away from zero
    // A small step such as 0.3 rounds to 0 but still moves one line in its direction.
    return n != 0 ? n : (delta > 0 ? 1 : -1);
}

std::optional<std::vector<std::uint8_t>> windowReport(const WindowManipulationCommand& command,
                                                      const UICacheSnapshot& cache, int cols, int rows,
                                                      bool send8bit) {
    using Kind = WindowManipulationCommand::Kind;
    if (command.kind != Kind::reportTextAreaPixelDimension && command.kind != Kind::reportCellSizeInPixels)
        return std::nullopt;
    // Without a measured cell there is no reply at all, rather than one with zeros.
    if (!(cache.cellWidth > 0) || !(cache.cellHeight > 0)) return std::nullopt;
    const double scale = cache.backingScale > 0 ? cache.backingScale : 1.0;
    std::string text;
    if (command.kind == Kind::reportTextAreaPixelDimension) {
        // Rounded after multiplying by the grid, so it can differ from the truncated cell size
        // times the rows: height 17.5 at scale 1 over 24 rows reports 420, while the cell reports
        // 17.
        const auto h = static_cast<long long>(std::round(cache.cellHeight * scale * rows));
        const auto w = static_cast<long long>(std::round(cache.cellWidth * scale * cols));
        text = "4;" + std::to_string(h) + ";" + std::to_string(w) + "t";
    } else {
        const auto h = static_cast<long long>(std::trunc(cache.cellHeight * scale));
        const auto w = static_cast<long long>(std::trunc(cache.cellWidth * scale));
        text = "6;" + std::to_string(h) + ";" + std::to_string(w) + "t";
    }
    std::vector<std::uint8_t> reply;
    // The control sequence introducer, as one C1 byte or as ESC and a bracket.
    if (send8bit)
        reply.push_back(0x9B);
    else
        reply.insert(reply.end(), {0x1B, '['});
    reply.insert(reply.end(), text.begin(), text.end());
    return reply;
}

std::optional<std::string> windowRequestLine(const WindowManipulationCommand& command) {
    if (command.kind != WindowManipulationCommand::Kind::resizeWindowTo) return std::nullopt;
    return "Request to resize to " + std::to_string(command.a) + "x" + std::to_string(command.b);
}

}  // namespace ansiloom::view
