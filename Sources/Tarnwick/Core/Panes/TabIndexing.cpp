/*
 * Works out the active index after a close, a step or a numbered jump; it keeps no state, so the
 * caller applies the result.
 */
#include "Tarnwick/Core/Panes/TabIndexing.h"

#include <algorithm>

namespace tarnwick::panes {

CloseOutcome afterClosing(int count, int active, int closed) {
    CloseOutcome out;
    if (closed < 0 || closed >= count) {
        out.activeIndex = active;
        return out;
    }
    const int remaining = count - 1;
    if (remaining == 0) {
        out.windowCloses = true;
        return out;
    }
    if (closed == active) {
        // The right neighbour slides into the closed index; closing the last of 4 tabs gives
        // min(3, 2) = 2.
        out.select = std::min(closed, remaining - 1);
        out.activeIndex = *out.select;
    } else {
        out.activeIndex = active > closed ? active - 1 : active;
    }
    return out;
}

std::optional<int> nextTabIndex(int count, int active) {
    if (count <= 0) return std::nullopt;
    return active < 0 || active >= count ? 0 : (active + 1) % count;
}

std::optional<int> previousTabIndex(int count, int active) {
    if (count <= 0) return std::nullopt;
    // Adding count keeps the remainder from going negative: 4 tabs with 0 active give 3.
    return active < 0 || active >= count ? count - 1 : (active - 1 + count) % count;
}

std::optional<int> tabIndexForNumber(int count, int number) {
    if (count <= 0 || number < 1 || number > 9) return std::nullopt;
    if (number == 9) return count - 1;
    return number <= count ? std::optional<int>(number - 1) : std::nullopt;
}

}  // namespace tarnwick::panes
