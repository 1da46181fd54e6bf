/*
 * Works in two steps over plain snapshots of rows and tabs, with no state kept between calls.
 * resolveDragged first turns a payload into a Dragged; validateDrop then says whether a proposal
 * is acceptable, and acceptDrop says which action it stands for. Both read a landing place through
 * sessionGap (the tab index) and sessionSlotGroup (the group joined there), so verdict and action
 * agree on where a gap is. The drops that would change nothing are refused by validateDrop alone,
 * so it has to be asked before acceptDrop. Gaps count the dragged tab as still in its old place.
 */
#include "Tarnwick/UI/DragDrop/SidebarDrops.h"

#include <algorithm>

namespace tarnwick::dnd {

using sidebar::Row;
using Kind = Row::Kind;

namespace {

// Null stands for every position without a row, including the row count itself, which is the gap
// below the last row. The pointer goes into `rows` and lasts only while that vector is unchanged.
const Row* rowAt(const std::vector<Row>& rows, int row) {
    return row >= 0 && row < static_cast<int>(rows.size()) ? &rows[static_cast<std::size_t>(row)] : nullptr;
}

bool validTab(const TabSlots& tabs, int tab) { return tab >= 0 && tab < static_cast<int>(tabs.size()); }

bool validPane(const TabSlots& tabs, int tab, int pane) {
    return validTab(tabs, tab) && pane >= 0 &&
           pane < static_cast<int>(tabs[static_cast<std::size_t>(tab)].panes.size());
}

// A dragged tab or lone pane dropped in the gap next to its own tab, in the
// same group (or both in none), stays where it is.
bool staysPut(int ownIndex, const Group& ownGroup, int gap, const Group& slotGroup) {
    // For tab 2, gap 2 lies just before it and gap 3 just after it, and neither changes the order.
    // If the slot has another group, the same gap still regroups the tab, so it counts as a move.
    return (gap == ownIndex || gap == ownIndex + 1) && slotGroup == ownGroup;
}

bool validateGroup(const std::vector<Row>& rows, const TabSlots& tabs, const Dragged& d, Proposal p) {
    const Row* row = rowAt(rows, p.row);
    // A gap above a pane row lies inside a tab, where a group cannot go.
    if (!p.above || (row && row->kind == Kind::pane)) return false;
    if (sessionSlotGroup(rows, tabs, p.row)) return false;  // groups do not nest
    if (!d.ownGroup) return d.groupElsewhere;
    const auto range = groupRange(tabs, d.ownGroup);
    if (!range) return true;
    const int gap = sessionGap(rows, tabs, p.row);
    // Both ends of the run are refused: for a run {2, 5}, gaps 2 to 5 leave the group in place or
    // split it, while 1 and 6 move it.
    return gap < range->first || gap > range->second;
}

bool validateTab(const std::vector<Row>& rows, const TabSlots& tabs, const Dragged& d, Proposal p) {
    const Row* row = rowAt(rows, p.row);
    if (!d.tabFound) return false;
    if (!p.above) {
        if (!row) return false;
        // Dropping on a group's header means joining that group, which is pointless for a tab
        // already in it. Groups are compared by pointer, not by id.
        if (row->kind == Kind::group) return row->group != d.tabGroup;
        return validTab(tabs, row->tab) && row->tab != d.ownTab;
    }
    // Above a pane row the dragged tab's panes go into that row's tab, so the target must be a
    // different tab. An ownTab of -1, a tab from another window, equals no valid index.
    if (row && row->kind == Kind::pane) return validTab(tabs, row->tab) && row->tab != d.ownTab;
    if (d.ownTab < 0) return true;
    // With four tabs and tab 3 in a group, a drop past the rows has gap 4, next to the tab, but
    // slot group none. It is therefore accepted and takes the tab out of its group.
    return !staysPut(d.ownTab, d.tabGroup, sessionGap(rows, tabs, p.row), sessionSlotGroup(rows, tabs, p.row));
}

bool validatePane(const std::vector<Row>& rows, const TabSlots& tabs, const Dragged& d, Proposal p,
                  const NoopCheck& noop) {
    if (!d.paneFound) return false;
    const Row* row = rowAt(rows, p.row);
    // A pane row takes both kinds of proposal: above it means its left edge, on it the right edge.
    // The pane itself is refused, and so is an edge that `noop` reports as no change; an empty
    // `noop` skips that test.
    if (row && row->kind == Kind::pane) {
        if (!validPane(tabs, row->tab, row->pane)) return false;
        if (row->tab == d.paneTab && row->pane == d.panePane) return false;
        const PaneDropEdge edge = p.above ? PaneDropEdge::left : PaneDropEdge::right;
        return !(noop && noop(row->tab, row->pane, edge));
    }
    if (!p.above) {
        if (!row) return false;
        if (row->kind == Kind::group) return true;
        return !(validTab(tabs, row->tab) && d.paneHasTab && row->tab == d.paneTab);
    }
    // A pane with siblings becomes a tab of its own in any gap, which is always a change. Only a
    // lone pane of this window can stay put, since its tab would merely be replaced by an equal
    // one.
    if (!d.paneHasTab || d.paneTabPaneCount > 1 || d.paneTab < 0) return true;
    return !staysPut(d.paneTab, d.paneTabGroup, sessionGap(rows, tabs, p.row), sessionSlotGroup(rows, tabs, p.row));
}

}  // namespace

// The range spans the first to the last member, so it describes a run only while the group's tabs
// are adjacent. Members at 1 and 2 give {1, 3}.
std::optional<std::pair<int, int>> groupRange(const TabSlots& tabs, const Group& group) {
    if (!group) return std::nullopt;
    int first = -1, end = -1;
    for (int i = 0; i < static_cast<int>(tabs.size()); ++i)
        if (tabs[static_cast<std::size_t>(i)].group == group) {
            if (first < 0) first = i;
            end = i + 1;
        }
    if (first < 0) return std::nullopt;
    return std::pair{first, end};
}

int sessionGap(const std::vector<Row>& rows, const TabSlots& tabs, int row) {
    const int count = static_cast<int>(tabs.size());
    const Row* r = rowAt(rows, row);
    if (!r) return count;
    switch (r->kind) {
        case Kind::tab: return r->tab;
        // Panes are listed under their tab, so a gap among them resolves to the place after that
        // tab: a pane row of tab 2 gives 3.
        case Kind::pane: return r->tab + 1;
        case Kind::group: {
            const auto range = groupRange(tabs, r->group);
            return range ? range->first : count;
        }
    }
    return count;
}

Group sessionSlotGroup(const std::vector<Row>& rows, const TabSlots& tabs, int row) {
    const Row* r = rowAt(rows, row);
    // A gap above a group's header is in front of the group, not in it, hence no group.
    if (!r || r->kind == Kind::group || !validTab(tabs, r->tab)) return nullptr;
    return tabs[static_cast<std::size_t>(r->tab)].group;
}

Dragged resolveDragged(const Payload& payload, const std::vector<const TabSlots*>& windows, std::size_t self) {
    Dragged d;
    d.kind = payload.kind;
    // Without a receiving window only the kind is filled in; nothing counts as found, and
    // validateDrop refuses such a Dragged for each kind.
    if (self >= windows.size() || !windows[self]) return d;
    // The receiving window is searched first, so an id present in several windows resolves to its
    // own tab or pane. Null entries are skipped.
    std::vector<std::size_t> order{self};
    for (std::size_t w = 0; w < windows.size(); ++w)
        if (w != self && windows[w]) order.push_back(w);
    // Fills in the pane fields from the first match and leaves all three loops at once. Indexes
    // become -1 for another window, but the pane count and group are kept.
    auto findPane = [&](auto&& match) {
        for (std::size_t w : order)
            for (std::size_t t = 0; t < windows[w]->size(); ++t) {
                const TabSlot& tab = (*windows[w])[t];
                for (std::size_t p = 0; p < tab.panes.size(); ++p)
                    if (match(w, t, p)) {
                        d.paneFound = d.paneHasTab = true;
                        d.paneTab = w == self ? static_cast<int>(t) : -1;
                        d.panePane = w == self ? static_cast<int>(p) : -1;
                        d.paneTabPaneCount = static_cast<int>(tab.panes.size());
                        d.paneTabGroup = tab.group;
                        return;
                    }
            }
    };
    switch (payload.kind) {
        case Payload::Kind::pane:
            findPane(
                [&](std::size_t w, std::size_t t, std::size_t p) { return (*windows[w])[t].panes[p] == payload.id; });
            break;
        case Payload::Kind::panePosition:
            if (payload.position)
                findPane([&](std::size_t w, std::size_t t, std::size_t p) {
                    // A position carries no window, so it is matched against the receiving one
                    // only.
                    return w == self && static_cast<int>(t) == payload.position->first &&
                           static_cast<int>(p) == payload.position->second;
                });
            break;
        case Payload::Kind::tab:
            for (std::size_t w : order)
                for (std::size_t t = 0; t < windows[w]->size() && !d.tabFound; ++t)
                    if ((*windows[w])[t].id == payload.id) {
                        d.tabFound = true;
                        d.ownTab = w == self ? static_cast<int>(t) : -1;
                        d.tabGroup = (*windows[w])[t].group;
                    }
            break;
        case Payload::Kind::group:
            // The search does not stop at a hit, because ownGroup and groupElsewhere are separate
            // answers and both may be set; acceptDrop then prefers ownGroup.
            for (std::size_t w : order)
                for (const TabSlot& tab : *windows[w])
                    if (tab.group && tab.group->id == payload.id) {
                        if (w == self && !d.ownGroup) d.ownGroup = tab.group;
                        if (w != self) d.groupElsewhere = true;
                    }
            break;
        case Payload::Kind::unknown: break;
    }
    return d;
}

bool validateDrop(const std::vector<Row>& rows, const TabSlots& tabs, const Dragged& dragged, Proposal proposal,
                  const NoopCheck& noop) {
    switch (dragged.kind) {
        case Payload::Kind::group: return validateGroup(rows, tabs, dragged, proposal);
        case Payload::Kind::tab: return validateTab(rows, tabs, dragged, proposal);
        case Payload::Kind::pane:
        case Payload::Kind::panePosition: return validatePane(rows, tabs, dragged, proposal, noop);
        case Payload::Kind::unknown: return false;
    }
    return false;
}

DropAction acceptDrop(const std::vector<Row>& rows, const TabSlots& tabs, const Dragged& d, Proposal p) {
    const Row* row = rowAt(rows, p.row);
    const int gap = sessionGap(rows, tabs, p.row);
    const Group slot = sessionSlotGroup(rows, tabs, p.row);
    // False also for a pane row whose indexes no longer fit `tabs`. That is why the branches below
    // test the row's kind and paneRow separately: such a row yields no action instead of being
    // taken for a gap.
    const bool paneRow = row && row->kind == Kind::pane && validPane(tabs, row->tab, row->pane);
    switch (d.kind) {
        case Payload::Kind::group:
            if (!p.above || (row && row->kind == Kind::pane) || slot) return {};
            if (d.ownGroup) return DropAction::moveGroup(gap, d.ownGroup);
            if (d.groupElsewhere) return DropAction::adoptGroup(gap);
            return {};
        case Payload::Kind::tab:
            if (!d.tabFound) return {};
            if (!p.above && row) {
                if (row->kind == Kind::group) {
                    const auto range = groupRange(tabs, row->group);
                    if (!range || d.tabGroup == row->group) return {};
                    // A drop on the header appends to the group: for a run {1, 3} the gap is 3,
                    // after its last tab.
                    if (d.ownTab >= 0) return DropAction::moveSession(d.ownTab, range->second, row->group);
                    return DropAction::adoptSession(range->second, row->group);
                }
                if (!validTab(tabs, row->tab) || row->tab == d.ownTab) return {};
                return DropAction::stackTab(row->tab);
            }
            if (row && row->kind == Kind::pane) {
                if (!paneRow || row->tab == d.ownTab) return {};
                return DropAction::moveTabPanes(row->tab, row->pane, PaneDropEdge::left);
            }
            if (d.ownTab >= 0) return DropAction::moveSession(d.ownTab, gap, slot);
            return DropAction::adoptSession(gap, slot);
        case Payload::Kind::pane:
        case Payload::Kind::panePosition:
            if (!d.paneFound) return {};
            if (p.above) {
                // Above a tab row, a header or past the rows the pane becomes a new tab, in the
                // group of the tab whose row it is, if any.
                if (!row || row->kind != Kind::pane) return DropAction::adoptPaneAsNewSession(gap, slot);
                if (!paneRow) return {};
                return DropAction::movePane(row->tab, row->pane, PaneDropEdge::left);
            }
            if (!row) return {};
            if (row->kind == Kind::group) {
                const auto range = groupRange(tabs, row->group);
                if (!range) return {};
                return DropAction::adoptPaneAsNewSession(range->second, row->group);
            }
            if (row->kind == Kind::tab) {
                if (!validTab(tabs, row->tab)) return {};
                // A tab row names no particular pane, so neither target pane nor edge is set.
                return DropAction::movePane(row->tab);
            }
            if (!paneRow) return {};
            return DropAction::movePane(row->tab, row->pane, PaneDropEdge::right);
        case Payload::Kind::unknown: return {};
    }
    return {};
}

std::vector<int> dimmedDragRows(const std::vector<Row>& rows, const TabSlots& tabs, int draggedRow,
                                const Payload& payload) {
    std::vector<int> out;
    const bool group = payload.kind == Payload::Kind::group;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const Row& row = rows[static_cast<std::size_t>(r)];
        // The header is not a member by this test; it is dimmed as the dragged row. Membership
        // goes by id, since the payload holds no group pointer.
        const bool member = group && row.kind != Kind::group && validTab(tabs, row.tab) &&
                            tabs[static_cast<std::size_t>(row.tab)].group &&
                            tabs[static_cast<std::size_t>(row.tab)].group->id == payload.id;
        if (r == draggedRow || member) out.push_back(r);
    }
    return out;
}

}  // namespace tarnwick::dnd
