#pragma once
// Index arithmetic of a window's tab list, apart from the widgets.

#include <optional>

namespace tarnwick::panes {

struct CloseOutcome {
    std::optional<int> select;  // the tab to select (the closed one was active)
    int activeIndex = 0;        // the active tab's index afterwards
    bool windowCloses = false;  // no tab is left
};

// Closing tab `closed` of `count` while `active` is shown.
CloseOutcome afterClosing(int count, int active, int closed);

// The neighbour tabs, wrapping at both ends; nullopt without tabs.
std::optional<int> nextTabIndex(int count, int active);
std::optional<int> previousTabIndex(int count, int active);

// Tab number 1...9 as an index; 9 is always the last tab.
std::optional<int> tabIndexForNumber(int count, int number);

}  // namespace tarnwick::panes
