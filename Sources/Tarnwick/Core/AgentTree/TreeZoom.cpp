/*
 * Computes zoom values and the scroll geometry that follows from them, without any state. The
 * results of stepped and pinched are not clamped, so they need nextZoom to bring them into range.
 */
#include "Tarnwick/Core/AgentTree/TreeZoom.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::treezoom {

double clamped(double zoom) {
    // Written as a negated test so that NaN, which fails every comparison, also ends up at
    // minZoom.
    if (!(zoom > minZoom)) return minZoom;
    return zoom > maxZoom ? maxZoom : zoom;
}

double stepped(double zoom, double delta) {
    // Kept to whole millionths, so 0.8 + 0.1 is stored as 0.9.
    return std::round((std::round(zoom * 10) / 10 + delta) * 1e6) / 1e6;
}

double pinched(double start, double magnification) { return start * (1 + magnification); }

std::optional<double> nextZoom(double old, double requested) {
    const double now = clamped(requested);
    if (std::abs(now - old) <= smallestChange) return std::nullopt;
    return now;
}

QSizeF documentSize(QSizeF visible, QSizeF content, double zoom) {
    return {std::max(visible.width(), zoom * content.width()), std::max(visible.height(), zoom * content.height())};
}

QPointF anchoredOrigin(QPointF anchor, QPointF origin, double old, double now, QSizeF document, QSizeF visible) {
    // With old 1.0, now 1.5, anchor 200 and origin 50 this gives 200 / 1 * 0.5 + 50 = 150. old
    // must not be zero.
    const double x = anchor.x() / old * (now - old) + origin.x();
    const double y = anchor.y() / old * (now - old) + origin.y();
    // The outer max comes last, so a document no larger than the view gets origin 0, not a
    // negative one.
    return {std::max(0.0, std::min(x, document.width() - visible.width())),
            std::max(0.0, std::min(y, document.height() - visible.height()))};
}

bool toolbarTakes(double x, double pillWidth) { return x >= 0 && x < pillWidth; }

std::string percentText(double zoom) {
    // 0.725 × 100 lands a hair under 72.5 in binary; the toolbar shows 73.
    const double percent = std::round(zoom * 1000) / 10;
    return std::to_string(static_cast<long long>(std::round(percent))) + "%";
}

}  // namespace tarnwick::treezoom
