#pragma once
// The sidebar's drag and drop as data: which drops of a dragged tab, pane or
// group it accepts over which rows, and what an accepted drop does. A drop
// lands either on a row or above one (a gap; above the row count is below
// the last row). The controller describes its tabs and the dragged thing;
// everything here is plain computation over rows (SidebarRows.h).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/UI/DragDrop/DragPayload.h"
#include "Tarnwick/UI/DragDrop/DropZones.h"
#include "Tarnwick/UI/Sidebar/SidebarRows.h"

namespace tarnwick::dnd {

using Group = std::shared_ptr<panes::TabGroup>;

// A tab as the drop rules see it: its id, group and pane ids in layout order.
struct TabSlot {
    std::string id;
    Group group;
    std::vector<std::string> panes;
};
using TabSlots = std::vector<TabSlot>;

// The half-open range of tab indexes of a group's run, or none.
std::optional<std::pair<int, int>> groupRange(const TabSlots& tabs, const Group& group);
// The tab index at which something dropped above `row` lands: a tab row's
// index, one past a pane row's tab, a group's first tab (the tab count for an
// empty group), the tab count past the rows.
int sessionGap(const std::vector<sidebar::Row>& rows, const TabSlots& tabs, int row);
// The group of the tab that owns `row`; none for group rows and past the rows.
Group sessionSlotGroup(const std::vector<sidebar::Row>& rows, const TabSlots& tabs, int row);

// What a payload names, resolved against this window and the others.
struct Dragged {
    Payload::Kind kind = Payload::Kind::unknown;
    // A tab payload's tab: found at all, its index here (-1 in another
    // window) and its group.
    bool tabFound = false;
    int ownTab = -1;
    Group tabGroup;
    // A pane payload's pane: found at all, whether it has a tab, that tab's
    // index here (-1 elsewhere), its pane count and group, the pane's index.
    bool paneFound = false;
    bool paneHasTab = false;
    int paneTab = -1;
    int panePane = -1;
    int paneTabPaneCount = 0;
    Group paneTabGroup;
    // A group payload's group when it is one of this window's; whether
    // another window holds it.
    Group ownGroup;
    bool groupElsewhere = false;
};

// Resolves a payload over every window's tabs (`self` is the receiving one):
// own tabs first, then the windows in order.
Dragged resolveDragged(const Payload& payload, const std::vector<const TabSlots*>& windows, std::size_t self);

struct Proposal {
    int row = 0;
    bool above = false;  // a gap above `row`; else on it
};

// Whether moving the dragged pane to `edge` of pane (tab, pane) here would
// change nothing.
using NoopCheck = std::function<bool(int tab, int pane, PaneDropEdge edge)>;

bool validateDrop(const std::vector<sidebar::Row>& rows, const TabSlots& tabs, const Dragged& dragged,
                  Proposal proposal, const NoopCheck& noop);

struct DropAction {
    enum class Kind {
        none,
        moveGroup,              // this window's group to `gap`
        adoptGroup,             // another window's group at `gap`
        stackTab,               // the dragged tab onto tab `targetTab`
        moveSession,            // own tab `fromTab` to `gap` into `group`
        adoptSession,           // another window's tab at `gap` into `group`
        moveTabPanes,           // every pane of the dragged tab to `edge` of (targetTab, targetPane)
        adoptPaneAsNewSession,  // the pane as a new tab at `gap` in `group`
        movePane,               // the pane into `targetTab`, at `edge` of `targetPane` when set
    };
    Kind kind = Kind::none;
    int gap = -1;
    Group group;
    int fromTab = -1;
    int targetTab = -1;
    int targetPane = -1;
    std::optional<PaneDropEdge> edge;

    static DropAction moveGroup(int gap, Group group) { return make(Kind::moveGroup, gap, std::move(group)); }
    static DropAction adoptGroup(int gap) { return make(Kind::adoptGroup, gap); }
    static DropAction stackTab(int target) { return make(Kind::stackTab, -1, nullptr, -1, target); }
    static DropAction moveSession(int from, int gap, Group group) {
        return make(Kind::moveSession, gap, std::move(group), from);
    }
    static DropAction adoptSession(int gap, Group group) { return make(Kind::adoptSession, gap, std::move(group)); }
    static DropAction moveTabPanes(int tab, int pane, PaneDropEdge edge) {
        return make(Kind::moveTabPanes, -1, nullptr, -1, tab, pane, edge);
    }
    static DropAction adoptPaneAsNewSession(int gap, Group group) {
        return make(Kind::adoptPaneAsNewSession, gap, std::move(group));
    }
    // Into `tab` with neither edge nor target.
    static DropAction movePane(int tab) { return make(Kind::movePane, -1, nullptr, -1, tab); }
    static DropAction movePane(int tab, int pane, PaneDropEdge edge) {
        return make(Kind::movePane, -1, nullptr, -1, tab, pane, edge);
    }

private:
    static DropAction make(Kind kind, int gap = -1, Group group = nullptr, int fromTab = -1, int targetTab = -1,
                           int targetPane = -1, std::optional<PaneDropEdge> edge = std::nullopt) {
        DropAction a;
        a.kind = kind;
        a.gap = gap;
        a.group = std::move(group);
        a.fromTab = fromTab;
        a.targetTab = targetTab;
        a.targetPane = targetPane;
        a.edge = edge;
        return a;
    }
};

// The rows drawn dimmed while `draggedRow` is dragged with `payload`: that
// row and, for a group payload, every tab and pane row of the group's tabs.
// Ascending, without repeats; rows outside `rows` are left out.
std::vector<int> dimmedDragRows(const std::vector<sidebar::Row>& rows, const TabSlots& tabs, int draggedRow,
                                const Payload& payload);

DropAction acceptDrop(const std::vector<sidebar::Row>& rows, const TabSlots& tabs, const Dragged& dragged,
                      Proposal proposal);

}  // namespace tarnwick::dnd
