#pragma once
// Where the input method's candidate window was last told to go, in device
// pixels, so a move smaller than one pixel or a repeat tells it nothing.
// Main thread.

#include <cmath>
#include <cstdint>
#include <optional>

#include <QRectF>

namespace tarnwick {

struct ImeAnchorKey {
    std::uint64_t windowNumber = 0;
    double scale = 1;
    std::int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool operator==(const ImeAnchorKey&) const = default;

    // `rect` in screen coordinates; edges times `scale`, halves away from zero.
    static ImeAnchorKey of(std::uint64_t windowNumber, double scale, const QRectF& rect) {
        const auto px = [scale](double v) { return static_cast<std::int64_t>(std::llround(v * scale)); };
        return {windowNumber, scale, px(rect.left()), px(rect.top()), px(rect.right()), px(rect.bottom())};
    }
};

// Candidate-window updates, for the log line; they only grow.
struct ImeInvalidateCounters {
    std::int64_t requested = 0;   // asked for while text was marked
    std::int64_t coalesced = 0;   // found one already queued
    std::int64_t suppressed = 0;  // dropped: the anchor had not moved
    std::int64_t sent = 0;        // passed to the input method
};

// The window property that marks a window as the companion's viewport panel.
inline constexpr const char* viewportPanelProperty = "tarnwickViewportPanel";

// The candidate rectangle (screen coordinates, y downward) while composing
// in the companion's viewport panel: one whose bottom lies inside the panel
// (or less than a point below it) moves just below the panel, its height
// kept, so the candidates never cover the panel.
inline QRectF placeBelowPanel(const QRectF& caret, std::optional<QRectF> panel, bool composing) {
    if (!composing || !panel || caret.bottom() >= panel->bottom() + 1) return caret;
    QRectF moved = caret;
    moved.moveTop(panel->bottom());
    return moved;
}

}  // namespace tarnwick
