/*
 * Turns the optional stored size into one to draw with or store, counting missing, non-finite and
 * non-positive values as absent.
 */
#include "Tarnwick/Core/Appearance/FontSizing.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// A stored NaN or infinity is as good as no value.
std::optional<double> usable(std::optional<double> v) {
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
}

}  // namespace

double paneFontSize(std::optional<double> stored) { return usable(stored).value_or(defaultFontSize); }

double fontSizeAfter(FontSizeAction action, std::optional<double> stored) {
    const auto v = usable(stored);
    double next = defaultFontSize;
    switch (action) {
    case FontSizeAction::bigger: next = v ? std::max(*v + 1, minimumFontSize) : defaultFontSize + 1; break;
    // A stored 3 gives max(2, 8) = 8, so even a size below the range comes back into it.
    case FontSizeAction::smaller: next = v ? std::max(*v - 1, minimumFontSize) : defaultFontSize - 1; break;
    case FontSizeAction::reset: return defaultFontSize;
    }
    // Needed for smaller too: a stored 40 steps to 39 and is then cut to 32.
    return std::min(next, maximumFontSize);
}

double normalisedFontSize(std::optional<double> stored) {
    return std::clamp(paneFontSize(stored), minimumFontSize, maximumFontSize);
}

}  // namespace tarnwick
