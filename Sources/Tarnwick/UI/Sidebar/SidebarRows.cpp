/*
 * Turns a window's tabs into sidebar rows and works out what each row shows, with no widget and no
 * stored state. `buildRows` fixes the order and leaves only indexes (or a group pointer) in each
 * row; `present` later looks those up in `tabs` and hands over to one builder per row kind. Rows
 * and tabs must therefore come from the same moment, and the builders check the indexes again in
 * case they do not. `selectedRow` maps the active tab back to a row of the same list.
 */
#include "Tarnwick/UI/Sidebar/SidebarRows.h"

#include <algorithm>

namespace tarnwick::sidebar {

namespace {

bool validTab(const std::vector<TabFacts>& tabs, int i) { return i >= 0 && i < static_cast<int>(tabs.size()); }

// An index out of range falls back to the first pane, so null means the tab has no panes:
// `focusedPane` -1 with two panes gives pane 0. `tabTitle` and `selectedRow` read the raw index
// and have no such fallback.
const PaneFacts* focusedPane(const TabFacts& tab) {
    if (tab.focusedPane >= 0 && tab.focusedPane < static_cast<int>(tab.panes.size()))
        return &tab.panes[static_cast<std::size_t>(tab.focusedPane)];
    return tab.panes.empty() ? nullptr : &tab.panes.front();
}

// The focused pane's agent, else the first pane's that has one.
const PaneFacts* agentPane(const TabFacts& tab) {
    if (const PaneFacts* f = focusedPane(tab); f && f->agentName) return f;
    for (const auto& p : tab.panes)
        if (p.agentName) return &p;
    return nullptr;
}

// Both callers deal with terminals first, so `terminal` is listed here just to keep the switch
// complete. With no default case, compilers can warn when a new `Content` value has no icon.
Icon contentIcon(Content content) {
    switch (content) {
        case Content::gitTree: return Icon::gitBranch;
        case Content::browser: return Icon::globe;
        case Content::markdown: return Icon::fileText;
        case Content::codeEditor: return Icon::code;
        case Content::terminal:
        case Content::agentTree: break;
    }
    return Icon::agentTree;
}

// The count takes in the group's tabs wherever they stand in the list, not just those right below
// this heading. A null group would match the ungrouped tabs, which is why the early return tests
// the pointer as well as the count.
RowView groupView(const Row& row, const std::vector<TabFacts>& tabs) {
    RowView v;
    v.kind = Row::Kind::group;
    v.height = heightGroup;
    v.selectable = false;
    v.subtitle.clear();
    int count = 0;
    bool unseen = false;
    for (const auto& t : tabs) {
        if (t.group != row.group) continue;
        ++count;
        for (const auto& p : t.panes) unseen = unseen || p.unseenOutput;
    }
    if (count == 0 || !row.group) return v;  // a heading without tabs here draws nothing
    v.indent = 6;
    v.iconSide = 11;
    v.iconColumn = 12;
    v.icon = row.group->collapsed ? Icon::chevronRight : Icon::chevronDown;
    v.iconTint = Tint::muted;
    v.title = row.group->name;
    v.titleFocused = false;
    v.count = std::to_string(count);
    // While the group is open its tabs show their own dots; the heading carries one just when they
    // are hidden.
    v.dot = row.group->collapsed && unseen;
    return v;
}

RowView tabView(const Row& row, const std::vector<TabFacts>& tabs, int activeIndex) {
    RowView v;
    v.kind = Row::Kind::tab;
    // A stale index yields the default view, whose height of 44 equals `heightTab`.
    if (!validTab(tabs, row.tab)) return v;
    const TabFacts& tab = tabs[static_cast<std::size_t>(row.tab)];
    const bool active = row.tab == activeIndex;
    const bool split = tab.panes.size() >= 2;
    const PaneFacts* focused = focusedPane(tab);
    const PaneFacts* agent = agentPane(tab);
    v.indent = tab.group ? 16 : 4;
    v.iconSide = 15;
    v.iconColumn = 18;
    if (agent) {
        v.icon = Icon::agent;
        v.iconTooltip = *agent->agentName;
        v.spriteKind = agent->agentKind;
        v.spritePane = agent->paneID;
        // Eight characters of the pane id go into the label, and a shorter id is used whole.
        // `SidebarSprites` compares this label to decide whether a sprite can stay.
        v.spriteLabel = "tab:" + (agent->paneID.empty() ? std::string("?") : agent->paneID.substr(0, 8));
        v.iconTint = active ? Tint::accent : Tint::label;
    } else if (std::any_of(tab.panes.begin(), tab.panes.end(),
                           [](const PaneFacts& p) { return p.content == Content::terminal; })) {
        // The `any_of` above proves there is a pane, so `front()` is valid; in an unsplit tab it
        // is the terminal itself.
        v.icon = split ? Icon::columns2 : (tab.panes.front().codeFlipped ? Icon::code : Icon::terminal);
        v.iconTint = active ? Tint::accent : Tint::label;
    } else {
        v.icon = tab.panes.empty() ? Icon::agentTree : contentIcon(tab.panes.front().content);
        v.iconTint = active ? Tint::accent : Tint::muted;
    }
    v.title = tabTitle(tab);
    // A split tab leaves the dot to its pane rows, which follow it in the list.
    if (!split) {
        v.dot = std::any_of(tab.panes.begin(), tab.panes.end(), [](const PaneFacts& p) { return p.unseenOutput; });
        if (v.dot) v.dotTooltip = tab.lastCompletionInfo;
    }
    if (split) {
        v.singleLine = true;
        v.height = heightSplitTab;
        return v;
    }
    v.subtitle = focused ? focused->subtitle : std::string();
    if (agent && agent->agentSummary) v.summary = agent->agentSummary;
    // An unsplit tab has at most one pane, so `focused` and `agent` point to the same one here and
    // the taller height goes together with the summary set above.
    v.height = focused && focused->agentName && focused->agentSummary ? heightTabSummary : heightTab;
    return v;
}

RowView paneView(const Row& row, const std::vector<TabFacts>& tabs, int activeIndex) {
    RowView v;
    v.kind = Row::Kind::pane;
    v.height = heightPane;
    if (!validTab(tabs, row.tab)) return v;
    const TabFacts& tab = tabs[static_cast<std::size_t>(row.tab)];
    if (row.pane < 0 || row.pane >= static_cast<int>(tab.panes.size())) return v;
    const PaneFacts& pane = tab.panes[static_cast<std::size_t>(row.pane)];
    // Compares addresses within `tab.panes`, so the fallback of `focusedPane` counts too: with no
    // valid focus, the active tab's first pane is drawn as focused.
    const bool focused = row.tab == activeIndex && focusedPane(tab) == &pane;
    // Pane rows sit 22 further in than their tab: 4 becomes 26, and 16 becomes 38 inside a group.
    v.indent = tab.group ? 38 : 26;
    v.iconSide = 13;
    v.iconColumn = 14;
    if (pane.agentName) {
        v.icon = Icon::agent;
        v.iconTooltip = *pane.agentName;
        v.spriteKind = pane.agentKind;
        v.spritePane = pane.paneID;
        v.spriteLabel = "row:" + pane.paneID.substr(0, 8);
        v.iconTint = focused ? Tint::accent : Tint::label;
    } else if (pane.content == Content::terminal) {
        v.icon = pane.codeFlipped ? Icon::code : Icon::terminal;
        v.iconTint = focused ? Tint::accent : Tint::label;
    } else {
        v.icon = contentIcon(pane.content);
        v.iconTint = focused ? Tint::accent : Tint::muted;
    }
    v.title = pane.title;
    v.titleFocused = focused;
    v.subtitle = pane.subtitle;
    v.dot = pane.unseenOutput;
    if (v.dot) v.dotTooltip = pane.attentionInfo;
    if (pane.agentName && pane.agentSummary) {
        v.summary = pane.agentSummary;
        v.height = heightPaneSummary;
    }
    return v;
}

}  // namespace

// An empty subtitle still counts as a field, so a plain tab or pane row gives 2 and one with a
// summary 3. A group without a count draws no text and gives 0.
int RowView::labelCount() const {
    if (kind == Row::Kind::group) return count ? 2 : 0;
    if (singleLine) return 1;
    return summary ? 3 : 2;
}

// Example: an ungrouped tab, then two tabs of one group, the first with two panes, give six rows:
// tab 0, heading, tab 1, its panes 0 and 1, tab 2. With the group collapsed only tab 0 and the
// heading remain.
std::vector<Row> buildRows(const std::vector<TabFacts>& tabs) {
    std::vector<Row> rows;
    std::shared_ptr<panes::TabGroup> previous;
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
        const TabFacts& tab = tabs[static_cast<std::size_t>(i)];
        if (tab.group && tab.group != previous) rows.push_back({Row::Kind::group, -1, -1, tab.group});
        // Must come before the collapsed check, or each tab of a collapsed group would add another
        // heading. An ungrouped tab sets this to null, so a group that resumes after it gets a
        // second heading.
        previous = tab.group;
        if (tab.group && tab.group->collapsed) continue;
        rows.push_back({Row::Kind::tab, i, -1, nullptr});
        if (tab.panes.size() >= 2)
            for (int j = 0; j < static_cast<int>(tab.panes.size()); ++j)
                rows.push_back({Row::Kind::pane, i, j, nullptr});
    }
    return rows;
}

RowView present(const std::vector<Row>& rows, int index, const std::vector<TabFacts>& tabs, int activeIndex) {
    if (index < 0 || index >= static_cast<int>(rows.size())) {
        RowView v;
        v.height = heightOutside;
        return v;
    }
    const Row& row = rows[static_cast<std::size_t>(index)];
    switch (row.kind) {
        case Row::Kind::group: return groupView(row, tabs);
        case Row::Kind::tab: return tabView(row, tabs, activeIndex);
        case Row::Kind::pane: return paneView(row, tabs, activeIndex);
    }
    return {};
}

std::string tabTitle(const TabFacts& tab) {
    if (tab.customName) return *tab.customName;
    if (tab.focusedPane >= 0 && tab.focusedPane < static_cast<int>(tab.panes.size()))
        return tab.panes[static_cast<std::size_t>(tab.focusedPane)].title;
    return "zsh";
}

std::optional<int> selectedRow(const std::vector<Row>& rows, const std::vector<TabFacts>& tabs, int activeIndex) {
    const bool valid = validTab(tabs, activeIndex);
    const TabFacts* active = valid ? &tabs[static_cast<std::size_t>(activeIndex)] : nullptr;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        // Heading rows hold tab -1 and so pass this test when `activeIndex` is -1; the kind checks
        // below then turn them away.
        if (row.tab != activeIndex) continue;
        if (row.kind == Row::Kind::tab && (!active || active->panes.size() <= 1)) return r;
        if (row.kind == Row::Kind::pane && active && row.pane == active->focusedPane) return r;
    }
    // Reached when the loop found no row for the active tab, as happens when its group is
    // collapsed. A split tab in an open group without a valid focused pane selects nothing.
    if (active && active->group && active->group->collapsed)
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            if (rows[static_cast<std::size_t>(r)].kind == Row::Kind::group &&
                rows[static_cast<std::size_t>(r)].group == active->group)
                return r;
    return std::nullopt;
}

}  // namespace tarnwick::sidebar
