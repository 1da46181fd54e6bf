// The sidebar's drop rules over a scripted pair of windows: payloads,
// gaps and slot groups, which proposals are accepted and what a drop does.
#include "Tarnwick/UI/DragDrop/SidebarDrops.h"

#include <gtest/gtest.h>

namespace tarnwick::dnd {
namespace {

// The id doubles as the name, and each call makes a new object. A Group is a shared pointer and
// compares by identity, so expected values must reuse w.g and w.h; a second group("G") would equal
// neither.
Group group(const std::string& id) { return std::make_shared<panes::TabGroup>(panes::TabGroup{id, id, false}); }

// Window A: group G holding a0 (p00) and a1 (p10 | p11), then a2 (p20)
// alone. Its rows: 0 G, 1 a0, 2 a1, 3 p10, 4 p11, 5 a2 (6 is past the end).
// Window B: b0 (q00) in group H, b1 (q10 | q11).
struct TwoWindows {
    // Declared ahead of the tab lists because members are initialised in declaration order and
    // both lists copy these pointers.
    Group g = group("G"), h = group("H");
    TabSlots a{{"a0", g, {"p00"}}, {"a1", g, {"p10", "p11"}}, {"a2", nullptr, {"p20"}}};
    TabSlots b{{"b0", h, {"q00"}}, {"b1", nullptr, {"q10", "q11"}}};
    std::vector<sidebar::Row> rows;

    // Rows are built for window A alone, since it is the window that receives the drops. Only the
    // group and the number of panes go into the facts; the pane facts themselves stay at their
    // defaults. A pane gets a row of its own only in a1, the tab with two of them.
    TwoWindows() {
        std::vector<sidebar::TabFacts> facts;
        for (const TabSlot& t : a) {
            sidebar::TabFacts tab;
            tab.group = t.group;
            tab.panes.resize(t.panes.size());
            facts.push_back(tab);
        }
        rows = sidebar::buildRows(facts);
    }
    // Index 0 makes A the receiver: positions such as p:1,0 and the ownTab and paneTab results
    // count in A, while ids are looked up in both windows.
    Dragged dragged(const std::string& payload) const { return resolveDragged(parsePayload(payload), {&a, &b}, 0); }
    // p10 sits directly left of p11 in a1's side-by-side split.
    NoopCheck noop(const std::string& payload) const {
        // The payload is captured by value because the returned check outlives the argument. It
        // stands in for the split layout, which the rows don't carry: p10 dropped left of pane 1,
        // or p11 dropped right of pane 0, would leave the split as it is.
        return [payload](int tab, int pane, PaneDropEdge edge) {
            return (payload == "id:p10" && tab == 1 && pane == 1 && edge == PaneDropEdge::left) ||
                   (payload == "id:p11" && tab == 1 && pane == 0 && edge == PaneDropEdge::right);
        };
    }
};

TEST(SidebarDropsTest, RowsGapsAndSlotGroups) {
    TwoWindows w;
    ASSERT_EQ(w.rows.size(), 6u);
    ASSERT_EQ(w.rows[0].kind, sidebar::Row::Kind::group);
    ASSERT_EQ(w.rows[3].kind, sidebar::Row::Kind::pane);
    // The gap equals the number of tab rows above the given row. Rows 3 and 4 are panes of a1, so
    // the rows of a0 and a1 lie above them and the gap is 2, behind a1, the same as above a2 on
    // row 5.
    const int gaps[] = {0, 0, 1, 2, 2, 2, 3};
    // The gap alone doesn't settle the group. Rows 4 and 5 both give gap 2, but above p11 the slot
    // is still inside G and above a2 it is outside. Likewise rows 0 and 1 share gap 0, and only
    // row 1 is inside.
    const Group slotGroups[] = {nullptr, w.g, w.g, w.g, w.g, nullptr, nullptr};
    for (int row = 0; row <= 6; ++row) {
        EXPECT_EQ(sessionGap(w.rows, w.a, row), gaps[row]) << row;
        EXPECT_EQ(sessionSlotGroup(w.rows, w.a, row), slotGroups[row]) << row;
    }
    // The end is exclusive: G holds tabs 0 and 1. A group without a tab in this window has no
    // range at all.
    EXPECT_EQ(groupRange(w.a, w.g), (std::pair{0, 2}));
    EXPECT_FALSE(groupRange(w.a, w.h));
}

TEST(SidebarDropsTest, Payloads) {
    TwoWindows w;
    struct Case {
        const char* payload;
        bool paneFound;
        int tab, pane;
    };
    // Empty parts of a position are skipped, so p:,1,,1 reads as 1,1, but exactly two numbers must
    // remain and both must exist in A. A pane of window B is found by its id, yet keeps -1 for tab
    // and pane because it has no position in the receiver.
    const Case cases[] = {
        {"p:1,0", true, 1, 0},     {"p:1,x", false, -1, -1},  {"p:,1,,1", true, 1, 1}, {"p:1,1,1", false, -1, -1},
        {"p:3,0", false, -1, -1},  {"p:-1,0", false, -1, -1}, {"id:p11", true, 1, 1}, {"id:q10", true, -1, -1},
        {"id:nope", false, -1, -1}, {"x:p11", false, -1, -1},
    };
    for (const Case& c : cases) {
        const Dragged d = w.dragged(c.payload);
        EXPECT_EQ(d.paneFound, c.paneFound) << c.payload;
        EXPECT_EQ(d.paneTab, c.tab) << c.payload;
        EXPECT_EQ(d.panePane, c.pane) << c.payload;
    }
    // Facts about the source tab are filled in for another window too: b1 has two panes, and b0
    // has no index in A but still brings its group H.
    EXPECT_EQ(w.dragged("id:q10").paneTabPaneCount, 2);
    EXPECT_EQ(w.dragged("t:b0").ownTab, -1);
    EXPECT_EQ(w.dragged("t:b0").tabGroup, w.h);
    EXPECT_EQ(w.dragged("t:a2").ownTab, 2);
    EXPECT_EQ(w.dragged("g:G").ownGroup, w.g);
    EXPECT_TRUE(w.dragged("g:H").groupElsewhere);
    EXPECT_EQ(parsePayload("g:G").kind, Payload::Kind::group);
}

TEST(SidebarDropsTest, Validation) {
    TwoWindows w;
    struct Case {
        const char* what;
        const char* payload;
        int row;
        // True means the gap above the row, false the row itself. Row 6 is past the end, so it
        // only makes sense as a gap, the one below the last tab.
        bool above;
        bool move;
    };
    // A drop counts as a move when the gap or the slot group changes. For a2, tab 2, gaps 2 and 3
    // both leave it in place. Tab a0 above row 0 keeps gap 0 but trades G for no group, so it
    // moves. Group G spans tabs 0 and 1, so gap 2 is its own end and only gap 3 moves it.
    const Case cases[] = {
        {"a group on a row", "g:G", 0, false, false},
        {"a group above a pane row", "g:G", 3, true, false},
        {"a group into another group's middle", "g:G", 2, true, false},
        {"a group just after itself", "g:G", 5, true, false},
        {"a group below the last row", "g:G", 6, true, true},
        {"another window's group", "g:H", 0, true, true},
        {"a group no window holds", "g:nope", 6, true, false},

        {"a tab on its own row", "t:a1", 2, false, false},
        {"a tab on a row of its own pane", "t:a1", 3, false, false},
        {"a tab on another tab (stack)", "t:a1", 1, false, true},
        {"a tab on the group it is in", "t:a1", 0, false, false},
        {"a tab on another group", "t:a2", 0, false, true},
        {"a tab in the gap after itself", "t:a2", 6, true, false},
        {"a tab in the gap before itself, same slot group", "t:a2", 5, true, false},
        {"a tab in the gap before itself but inside a group", "t:a0", 1, true, false},
        {"a grouped tab above its group's row leaves the group", "t:a0", 0, true, true},
        {"a tab into a group's gap", "t:a2", 2, true, true},
        {"a tab above a pane row of another tab", "t:a2", 4, true, true},
        {"a tab above a pane row of itself", "t:a1", 4, true, false},
        {"another window's tab", "t:b0", 6, true, true},
        {"another window's tab on a tab", "t:b0", 5, false, true},
        {"a tab no window holds", "t:zzz", 6, true, false},
        {"a tab on a row past the end", "t:a2", 6, false, false},

        {"a lone pane next to its own tab", "id:p20", 5, true, false},
        {"a lone pane after its own tab", "id:p20", 6, true, false},
        {"a lone pane into a group's gap", "id:p20", 1, true, true},
        {"a pane on its own tab's row", "id:p20", 5, false, false},
        {"a pane on another tab's row", "id:p20", 1, false, true},
        {"a pane on a group row", "id:p20", 0, false, true},
        {"a pane on its own row", "id:p10", 3, false, false},
        {"a pane onto its neighbour's far side", "id:p10", 4, false, true},
        {"a pane above its right neighbour (already left of it)", "id:p10", 4, true, false},
        {"one pane of two out into a new tab", "id:p10", 6, true, true},
        {"another window's pane", "id:q10", 2, false, true},
        {"a position payload on its own row", "p:1,0", 3, false, false},
        {"a position payload with a bad index", "p:1,x", 1, false, false},
        {"a pane no window holds", "id:nope", 1, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateDrop(w.rows, w.a, w.dragged(c.payload), {c.row, c.above}, w.noop(c.payload)), c.move)
            << c.what;
}

TEST(SidebarDropsTest, Acceptance) {
    TwoWindows w;
    struct Case {
        const char* what;
        const char* payload;
        int row;
        bool above;
        DropAction action;
    };
    const auto left = PaneDropEdge::left, right = PaneDropEdge::right;
    // Gaps are counted with the dragged item still in its old place, so moving G to the end of
    // three tabs gives gap 3. A drop on the group row uses the end of the group's range: a2 onto G
    // becomes a move from tab 2 to gap 2 inside G.
    const Case cases[] = {
        {"own group to the end", "g:G", 6, true, DropAction::moveGroup(3, w.g)},
        {"another window's group", "g:H", 6, true, DropAction::adoptGroup(3)},
        {"a group on a row", "g:G", 1, false, {}},
        {"a group into another group", "g:H", 2, true, {}},
        {"stack a tab", "t:a2", 1, false, DropAction::stackTab(0)},
        {"a tab onto a group row joins at its end", "t:a2", 0, false, DropAction::moveSession(2, 2, w.g)},
        {"another window's tab onto a group row", "t:b1", 0, false, DropAction::adoptSession(2, w.g)},
        {"a tab into a group's gap", "t:a2", 1, true, DropAction::moveSession(2, 0, w.g)},
        {"another window's tab above a group row", "t:b0", 0, true, DropAction::adoptSession(0, nullptr)},
        {"a tab above a pane row", "t:a0", 4, true, DropAction::moveTabPanes(1, 1, left)},
        {"a tab above its own pane row", "t:a1", 4, true, {}},
        {"a tab no window holds", "t:zzz", 6, true, {}},
        {"another window's pane into a gap", "id:q10", 5, true, DropAction::adoptPaneAsNewSession(2, nullptr)},
        {"a pane above a pane row goes left of it", "id:p20", 3, true, DropAction::movePane(1, 0, left)},
        {"a pane on a pane row goes right of it", "id:p20", 4, false, DropAction::movePane(1, 1, right)},
        {"a pane on a group row: a new tab at the group's end", "id:p20", 0, false, DropAction::adoptPaneAsNewSession(2, w.g)},
        {"a pane on a tab row joins that tab", "id:p20", 1, false, DropAction::movePane(0)},
        {"a pane on a row past the end", "id:p20", 6, false, {}},
        {"a pane no window holds", "id:nope", 1, true, {}},
    };
    for (const Case& c : cases) {
        // A refused drop must equal a default DropAction in each field, so comparing them one by
        // one also catches a stray index or group left in a refusal.
        const DropAction got = acceptDrop(w.rows, w.a, w.dragged(c.payload), {c.row, c.above});
        EXPECT_EQ(got.kind, c.action.kind) << c.what;
        EXPECT_EQ(got.gap, c.action.gap) << c.what;
        EXPECT_EQ(got.group, c.action.group) << c.what;
        EXPECT_EQ(got.fromTab, c.action.fromTab) << c.what;
        EXPECT_EQ(got.targetTab, c.action.targetTab) << c.what;
        EXPECT_EQ(got.targetPane, c.action.targetPane) << c.what;
        EXPECT_EQ(got.edge, c.action.edge) << c.what;
    }
}

// Payloads that do not match the row they came with: only rows the
// payload's own group names fade besides the dragged row.
TEST(SidebarDropsTest, DimmedRowsOfOddPayloads) {
    TwoWindows w;
    using Rows = std::vector<int>;
    EXPECT_EQ(dimmedDragRows(w.rows, w.a, 0, parsePayload("g:G")), (Rows{0, 1, 2, 3, 4}));
    EXPECT_EQ(dimmedDragRows(w.rows, w.a, 0, parsePayload("g:H")), (Rows{0})) << "another window's group";
    // Row 9 doesn't exist and is left out, while the members of G still fade. The group's own row
    // 0 stays as it is, because it fades only when it is the dragged row.
    EXPECT_EQ(dimmedDragRows(w.rows, w.a, 9, parsePayload("g:G")), (Rows{1, 2, 3, 4})) << "row past the end";
    EXPECT_EQ(dimmedDragRows(w.rows, w.a, -1, parsePayload("t:a2")), Rows{}) << "no row";
    // Row 5 still points at tab 2, which this shorter list no longer has, so the tab index of a
    // row must be checked before it is used.
    TabSlots stale = w.a;
    stale.pop_back();  // rows built for more tabs than there are now
    EXPECT_EQ(dimmedDragRows(w.rows, stale, 5, parsePayload("g:G")), (Rows{1, 2, 3, 4, 5}))
        << "the dragged row fades though its tab is gone";
}

}  // namespace
}  // namespace tarnwick::dnd
