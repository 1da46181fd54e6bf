/*
 * Turns the flat list of saved tabs back into shared group objects, name placement and a selected
 * index. restoredGroups comes first, because both selection functions read the collapsed state
 * from its one-entry-per-tab result.
 */
#include "Tarnwick/Core/Panes/SavedTabs.h"

#include <set>

#include "Tarnwick/Core/Panes/PaneText.h"

namespace tarnwick::panes {

std::vector<std::shared_ptr<TabGroup>> restoredGroups(const std::vector<SavedTab>& tabs,
                                                       const std::string& defaultGroupName,
                                                       const std::function<std::string()>& freshID) {
    std::vector<std::shared_ptr<TabGroup>> out;
    std::set<std::string> started;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const SavedTab& t = tabs[i];
        if (!t.group) {
            out.push_back(nullptr);
            continue;
        }
        // Compares with the tab just before only. Groups A, A, none, A give one shared object,
        // null, then a new object with a fresh id.
        if (i > 0 && tabs[i - 1].group == t.group && out.back()) {
            out.push_back(out.back());
            continue;
        }
        auto g = std::make_shared<TabGroup>();
        g->id = started.count(*t.group) ? freshID() : *t.group;
        started.insert(*t.group);
        // Name and collapsed state come from the first tab of a run; the values on its later tabs
        // are not read.
        g->name = t.groupName.value_or(defaultGroupName);
        g->collapsed = t.groupCollapsed.value_or(false);
        out.push_back(std::move(g));
    }
    return out;
}

NamePlacement placeRestoredName(const std::optional<std::string>& name, int paneCount, bool paneHasCustomName) {
    NamePlacement p;
    if (!name) return p;
    std::string stripped = strippingAgentTitleMarker(*name);
    if (stripped.empty()) return p;
    if (paneCount == 1 && !paneHasCustomName)
        p.paneName = std::move(stripped);
    else
        p.tabName = std::move(stripped);
    return p;
}

int firstSelectableTab(const std::vector<std::shared_ptr<TabGroup>>& groups) {
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (!groups[i] || !groups[i]->collapsed) return static_cast<int>(i);
    // Also reached for an empty list, so 0 need not be a valid index.
    return 0;
}

int restoredSelection(const std::vector<SavedTab>& tabs, const std::vector<std::shared_ptr<TabGroup>>& groups) {
    for (std::size_t i = 0; i < tabs.size() && i < groups.size(); ++i)
        if (tabs[i].selected.value_or(false)) {
            // Stops at the first selected tab; later ones marked selected are not tried.
            if (groups[i] && groups[i]->collapsed) break;
            return static_cast<int>(i);
        }
    return firstSelectableTab(groups);
}

}  // namespace tarnwick::panes
