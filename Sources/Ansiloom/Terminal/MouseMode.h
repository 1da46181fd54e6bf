#pragma once
// Which mouse events the program asked for, and how reports are encoded.

namespace ansiloom {

enum class MouseMode { off, x10, vt200, buttonEventTracking, anyEvent };

// Modifier bits are reported in every tracking mode but off and x10.
constexpr bool sendsModifiers(MouseMode m) {
    return m == MouseMode::vt200 || m == MouseMode::buttonEventTracking || m == MouseMode::anyEvent;
}
constexpr bool sendMotionEvent(MouseMode m) { return m == MouseMode::anyEvent; }

enum class MouseProtocolEncoding { x10, utf8, sgr, urxvt, sgrPixel };

}  // namespace ansiloom
