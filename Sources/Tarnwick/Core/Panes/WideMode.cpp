/*
 * Picks a width, gates the mode switch and measures a split; these are pure functions without
 * shared state.
 */
#include "Tarnwick/Core/Panes/WideMode.h"

#include <algorithm>

namespace tarnwick::panes {

int wideViewWidth(std::optional<int> windowScreenWidth, std::optional<int> primaryScreenWidth) {
    if (windowScreenWidth && *windowScreenWidth > 0) return *windowScreenWidth;
    if (primaryScreenWidth && *primaryScreenWidth > 0) return *primaryScreenWidth;
    return wideFallbackWidth;
}

bool wideSwitchApplies(const WideSwitch& s) {
    return s.requested != s.current && s.terminal && !s.lentOut && !s.codeFlipped;
}

Extent splitPixels(bool terminal, Extent view, Extent card, std::optional<double> headerHeight) {
    if (terminal) return view;
    // A card 20 high under the default header gives 0, not -8.
    return {card.width, std::max(0.0, card.height - headerHeight.value_or(28))};
}

// Width 80 and height 80 compare as wide because of the <=.
bool splitIsWide(Extent extent) { return extent.height <= extent.width; }

}  // namespace tarnwick::panes
