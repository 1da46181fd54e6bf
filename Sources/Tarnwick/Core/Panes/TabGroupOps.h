#pragma once
// Tab groups over a window's tab list, apart from the widgets. A tab is any
// type with a `group` field (a shared `TabGroup`, null when ungrouped); the
// members of a group always form one run of the list, and every operation
// here keeps that. A gap g (0...count) is the place before tab g. Operations
// that reorder keep the shown tab shown: `active` follows it to its new index.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Core/Panes/SavedTabs.h"

namespace tarnwick::panes {

struct TabRange {
    int first = 0;
    int end = 0;  // one past the last member
    bool operator==(const TabRange&) const = default;
};

// A new group's name: the last component of the focused pane's folder, else
// `fallback` (the localised default).
std::string defaultGroupName(const std::optional<std::string>& cwd, const std::string& fallback);

// Only the first run counts.
template <class Tab>
std::optional<TabRange> groupRange(const std::vector<std::shared_ptr<Tab>>& tabs, const TabGroup* group) {
    if (!group) return std::nullopt;
    const int n = static_cast<int>(tabs.size());
    int first = 0;
    while (first < n && tabs[static_cast<std::size_t>(first)]->group.get() != group) ++first;
    if (first == n) return std::nullopt;
    int end = first + 1;
    while (end < n && tabs[static_cast<std::size_t>(end)]->group.get() == group) ++end;
    return TabRange{first, end};
}

// The group a gap lies inside: between two members of one group. The ends of
// a group's run are outside it.
template <class Tab>
std::shared_ptr<TabGroup> destinationGroup(const std::vector<std::shared_ptr<Tab>>& tabs, int gap) {
    if (gap <= 0 || gap >= static_cast<int>(tabs.size())) return nullptr;
    const auto& before = tabs[static_cast<std::size_t>(gap - 1)]->group;
    const auto& after = tabs[static_cast<std::size_t>(gap)]->group;
    return before && before == after ? before : nullptr;
}

namespace detail {
template <class Tab>
void followActive(const std::vector<std::shared_ptr<Tab>>& tabs, const Tab* shown, int& active) {
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].get() == shown) active = static_cast<int>(i);
}
template <class Tab>
const Tab* shownTab(const std::vector<std::shared_ptr<Tab>>& tabs, int active) {
    return active >= 0 && active < static_cast<int>(tabs.size()) ? tabs[static_cast<std::size_t>(active)].get()
                                                                  : nullptr;
}
}  // namespace detail

// Moves tab `from` to `gap` and makes `into` its group (null: ungrouped).
// Answers whether anything changed.
template <class Tab>
bool moveTab(std::vector<std::shared_ptr<Tab>>& tabs, int& active, int from, int gap,
             const std::shared_ptr<TabGroup>& into) {
    const int n = static_cast<int>(tabs.size());
    if (from < 0 || from >= n) return false;
    const int to = from < gap ? gap - 1 : gap;
    if (to < 0 || to > n - 1) return false;
    if (to == from) {
        auto& tab = tabs[static_cast<std::size_t>(from)];
        if (tab->group == into) return false;
        tab->group = into;
        return true;
    }
    const Tab* shown = detail::shownTab(tabs, active);
    std::shared_ptr<Tab> moving = tabs[static_cast<std::size_t>(from)];
    tabs.erase(tabs.begin() + from);
    moving->group = into;
    tabs.insert(tabs.begin() + to, std::move(moving));
    detail::followActive(tabs, shown, active);
    return true;
}

// The tab leaves its group and goes past the rest of the run.
template <class Tab>
bool removeFromGroup(std::vector<std::shared_ptr<Tab>>& tabs, int& active, int index) {
    if (index < 0 || index >= static_cast<int>(tabs.size())) return false;
    auto tab = tabs[static_cast<std::size_t>(index)];
    const auto range = groupRange(tabs, tab->group.get());
    if (!range) return false;
    tab->group = nullptr;
    if (index == range->end - 1) return true;
    const Tab* shown = detail::shownTab(tabs, active);
    tabs.erase(tabs.begin() + index);
    tabs.insert(tabs.begin() + (range->end - 1), std::move(tab));
    detail::followActive(tabs, shown, active);
    return true;
}

// The tabs stay where they are; the group goes.
template <class Tab>
bool dissolveGroup(std::vector<std::shared_ptr<Tab>>& tabs, const TabGroup* group) {
    bool any = false;
    for (auto& t : tabs)
        if (group && t->group.get() == group) {
            t->group = nullptr;
            any = true;
        }
    return any;
}

// The whole run moves to a gap outside itself and outside any other group.
template <class Tab>
bool moveGroup(std::vector<std::shared_ptr<Tab>>& tabs, int& active, const TabGroup* group, int gap) {
    const auto range = groupRange(tabs, group);
    if (!range) return false;
    if (gap < 0 || gap > static_cast<int>(tabs.size())) return false;
    if (gap >= range->first && gap <= range->end) return false;
    if (destinationGroup(tabs, gap)) return false;
    const Tab* shown = detail::shownTab(tabs, active);
    std::vector<std::shared_ptr<Tab>> run(tabs.begin() + range->first, tabs.begin() + range->end);
    tabs.erase(tabs.begin() + range->first, tabs.begin() + range->end);
    if (gap > range->first) gap -= range->end - range->first;
    tabs.insert(tabs.begin() + gap, run.begin(), run.end());
    detail::followActive(tabs, shown, active);
    return true;
}

}  // namespace tarnwick::panes
