#pragma once
// Rebuilding a window's tab groups and names from saved tabs.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Panes/SavedLayout.h"

namespace tarnwick::panes {

struct SavedTab {
    std::optional<std::string> name;
    std::optional<std::string> cwd;
    std::optional<SavedLayout> layout;
    std::optional<std::string> group;
    std::optional<std::string> groupName;
    std::optional<bool> groupCollapsed;
    // "{{x, y}, {w, h}}"; every tab of a window carries the same one.
    std::optional<std::string> windowFrame;
    // True on the tab the window showed when it was saved; absent on the
    // others (and in snapshots written before it was kept).
    std::optional<bool> selected;

    bool operator==(const SavedTab&) const = default;
};

// Consecutive tabs of one group share one object.
struct TabGroup {
    std::string id;
    std::string name;
    bool collapsed = false;
};

// One entry per saved tab: its group, or null. A run of tabs with the same id
// shares a group; an id that already started an earlier run gets `freshID()`.
std::vector<std::shared_ptr<TabGroup>> restoredGroups(const std::vector<SavedTab>& tabs,
                                                       const std::string& defaultGroupName,
                                                       const std::function<std::string()>& freshID);

struct NamePlacement {
    std::optional<std::string> tabName;
    std::optional<std::string> paneName;
};

// Where a saved tab name goes: to the only pane when it has no name of its
// own, else to the tab; an empty name (after the agent glyph is stripped)
// goes nowhere.
NamePlacement placeRestoredName(const std::optional<std::string>& name, int paneCount, bool paneHasCustomName);

// The first tab not in a collapsed group, else 0.
int firstSelectableTab(const std::vector<std::shared_ptr<TabGroup>>& groups);

// The tab a restored window shows: the first one saved as selected, unless
// its group is collapsed (showing it would open the group); otherwise
// `firstSelectableTab`. `groups` holds one entry per tab.
int restoredSelection(const std::vector<SavedTab>& tabs, const std::vector<std::shared_ptr<TabGroup>>& groups);

}  // namespace tarnwick::panes
