// Sidebar rows as data: which rows tabs give, what each row draws (height,
// icon, tint, indent, texts, dot) and which row is selected.
#include "Tarnwick/UI/Sidebar/SidebarRows.h"

#include <gtest/gtest.h>

namespace tarnwick::sidebar {
namespace {

using Kind = Row::Kind;

PaneFacts pane(const std::string& title, Content content = Content::terminal) {
    PaneFacts p;
    p.content = content;
    p.title = title;
    p.subtitle = "~/src";
    return p;
}

// The first pane has the focus, or none (-1) when the tab is empty. Tests that need another focus
// set focusedPane afterwards.
TabFacts tab(std::vector<PaneFacts> panes, std::shared_ptr<panes::TabGroup> group = nullptr) {
    TabFacts t;
    t.panes = std::move(panes);
    t.focusedPane = t.panes.empty() ? -1 : 0;
    t.group = std::move(group);
    return t;
}

// Returned as a shared pointer so that several tabs can carry the very same group; that is how the
// cases below put tabs under one heading.
std::shared_ptr<panes::TabGroup> group(const std::string& name, bool collapsed = false) {
    return std::make_shared<panes::TabGroup>(panes::TabGroup{"G-" + name, name, collapsed});
}

// Turns rows into a short text, so that a whole list is compared at once and a failure is easy to
// read. Tab 1 with two panes gives "t1 p1.0 p1.1", and a group heading gives "g:" and its name.
std::string describe(const std::vector<Row>& rows) {
    std::string out;
    for (const auto& r : rows) {
        if (!out.empty()) out += " ";
        if (r.kind == Kind::group) out += "g:" + r.group->name;
        if (r.kind == Kind::tab) out += "t" + std::to_string(r.tab);
        if (r.kind == Kind::pane) out += "p" + std::to_string(r.tab) + "." + std::to_string(r.pane);
    }
    return out;
}

TEST(SidebarRows, RowsFollowTabsGroupsAndSplits) {
    auto g = group("work");
    auto folded = group("old", true);
    // Pane rows appear only for tabs with more than one pane; a single pane is represented by its
    // tab's row. Tabs of a collapsed group give no rows, but keep their index: rows count tabs in
    // the full list.
    struct Case {
        const char* name;
        std::vector<TabFacts> tabs;
        std::string rows;
    } cases[] = {
        {"one tab of one pane", {tab({pane("a")})}, "t0"},
        {"a split tab lists its panes", {tab({pane("a"), pane("b"), pane("c")})}, "t0 p0.0 p0.1 p0.2"},
        {"adjacent tabs share one heading", {tab({pane("a")}, g), tab({pane("b"), pane("c")}, g), tab({pane("d")})},
         "g:work t0 t1 p1.0 p1.1 t2"},
        {"a collapsed group keeps only its heading", {tab({pane("a")}), tab({pane("b")}, folded), tab({pane("c")}, folded)},
         "t0 g:old"},
        {"no tabs", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(buildRows(c.tabs)), c.rows) << c.name;
}

TEST(SidebarRows, HeightsIconsAndIndents) {
    auto g = group("work");
    auto withAgent = [](PaneFacts p, bool summary) {
        p.agentName = "Claude Code";
        if (summary) p.agentSummary = "opus · high";
        return p;
    };
    // row is an index into the built rows, not into the tabs: in the grouped split tab, the
    // heading is 0, the tab 1 and its panes 2 and 3. An agent summary adds 13 to the height (44 to
    // 57, 38 to 51), and a group adds 12 to the indent (4 to 16, 26 to 38). The accent tint needs
    // the active tab and, for a pane row, the focused pane.
    struct Case {
        const char* name;
        std::vector<TabFacts> tabs;
        int active;
        int row;
        int height;
        Icon icon;
        Tint tint;
        int indent;
        int labels;
    } cases[] = {
        {"single terminal tab, active", {tab({pane("a")})}, 0, 0, 44, Icon::terminal, Tint::accent, 4, 2},
        {"single terminal tab, inactive", {tab({pane("a")}), tab({pane("b")})}, 1, 0, 44, Icon::terminal, Tint::label, 4,
         2},
        {"agent with summary", {tab({withAgent(pane("a"), true)})}, 0, 0, 57, Icon::agent, Tint::accent, 4, 3},
        {"agent without summary", {tab({withAgent(pane("a"), false)})}, 0, 0, 44, Icon::agent, Tint::accent, 4, 2},
        {"split tab row is one line", {tab({pane("a"), pane("b")})}, 0, 0, 28, Icon::columns2, Tint::accent, 4, 1},
        {"pane row", {tab({pane("a"), pane("b")})}, 0, 2, 38, Icon::terminal, Tint::label, 26, 2},
        {"focused pane row", {tab({pane("a"), pane("b")})}, 0, 1, 38, Icon::terminal, Tint::accent, 26, 2},
        {"pane row with agent summary", {tab({pane("a"), withAgent(pane("b"), true)})}, 0, 2, 51, Icon::agent,
         Tint::label, 26, 3},
        {"pane row in a group", {tab({pane("a"), pane("b")}, g)}, 0, 3, 38, Icon::terminal, Tint::label, 38, 2},
        {"tab row in a group", {tab({pane("a")}, g)}, 0, 1, 44, Icon::terminal, Tint::accent, 16, 2},
        {"group heading", {tab({pane("a")}, g)}, 0, 0, 26, Icon::chevronDown, Tint::muted, 6, 2},
        {"browser-only tab", {tab({pane("w", Content::browser)})}, 1, 0, 44, Icon::globe, Tint::muted, 4, 2},
        {"agent-tree-only tab", {tab({pane("t", Content::agentTree)})}, 0, 0, 44, Icon::agentTree, Tint::accent, 4, 2},
        {"git pane beside a terminal", {tab({pane("g", Content::gitTree), pane("a")})}, 0, 0, 28, Icon::columns2,
         Tint::accent, 4, 1},
        {"git pane row, not focused", {tab({pane("a"), pane("g", Content::gitTree)})}, 0, 2, 38, Icon::gitBranch,
         Tint::muted, 26, 2},
        {"row outside the list", {tab({pane("a")})}, 0, 5, 44, Icon::none, Tint::label, 0, 2},
    };
    for (const auto& c : cases) {
        const auto rows = buildRows(c.tabs);
        const RowView v = present(rows, c.row, c.tabs, c.active);
        EXPECT_EQ(v.height, c.height) << c.name;
        EXPECT_EQ(v.icon, c.icon) << c.name;
        // A row outside the list gets no icon, so its tint and indent have no meaning and are not
        // compared.
        if (c.icon != Icon::none) {
            EXPECT_EQ(v.iconTint, c.tint) << c.name;
            EXPECT_EQ(v.indent, c.indent) << c.name;
        }
        EXPECT_EQ(v.labelCount(), c.labels) << c.name;
    }
}

TEST(SidebarRows, UnseenDots) {
    auto unseen = [](PaneFacts p, const char* info) {
        p.unseenOutput = true;
        p.attentionInfo = info;
        return p;
    };
    TabFacts single = tab({unseen(pane("a"), "pane done")});
    // Differs from the pane's own text "pane done", so the first case shows which of the two the
    // tab row uses as its tooltip.
    single.lastCompletionInfo = "make finished";
    TabFacts split = tab({pane("a"), unseen(pane("b"), "tests passed")});
    auto open = group("open");
    auto folded = group("folded", true);
    // The dot sits on the row that stands for the pane: the tab row for one pane, the pane row in
    // a split tab, and the heading, without a tooltip, when the group is collapsed and its tabs
    // have no rows.
    struct Case {
        const char* name;
        std::vector<TabFacts> tabs;
        int row;
        bool dot;
        std::optional<std::string> tooltip;
    } cases[] = {
        {"one-pane tab: dot on the tab row, its completion as tooltip", {single}, 0, true, "make finished"},
        {"split tab: no dot on the tab row", {split}, 0, false, std::nullopt},
        {"split tab: dot on the pane row", {split}, 2, true, "tests passed"},
        {"split tab: quiet pane has none", {split}, 1, false, std::nullopt},
        {"collapsed group with unseen output", {tab({unseen(pane("a"), "x")}, folded)}, 0, true, std::nullopt},
        {"expanded group never shows one", {tab({unseen(pane("a"), "x")}, open)}, 0, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rows = buildRows(c.tabs);
        const RowView v = present(rows, c.row, c.tabs, 0);
        EXPECT_EQ(v.dot, c.dot) << c.name;
        EXPECT_EQ(v.dotTooltip, c.tooltip) << c.name;
    }
}

TEST(SidebarRows, TitlesAndGroupHeadings) {
    TabFacts named = tab({pane("vim")});
    named.customName = "notes";
    TabFacts empty = tab({});
    auto g = group("work", true);
    // The collapsed group hides its two tabs, so the rows are the three plain tabs at 0 to 2 and
    // the heading at 3, whose count is 2.
    const std::vector<TabFacts> tabs = {named, tab({pane("vim")}), empty, tab({pane("a")}, g), tab({pane("b")}, g)};
    const auto rows = buildRows(tabs);
    // A name given to the tab wins over the pane's title "vim". The tab without panes has no title
    // to show and falls back to "zsh" with an empty subtitle.
    EXPECT_EQ(present(rows, 0, tabs, 0).title, "notes");
    EXPECT_EQ(present(rows, 1, tabs, 0).title, "vim");
    EXPECT_EQ(present(rows, 2, tabs, 0).title, "zsh");
    EXPECT_EQ(present(rows, 2, tabs, 0).subtitle, "");
    const RowView heading = present(rows, 3, tabs, 0);
    EXPECT_EQ(heading.icon, Icon::chevronRight);
    EXPECT_EQ(heading.count, std::optional<std::string>("2"));
    EXPECT_FALSE(heading.selectable);

    // A heading whose tabs are all elsewhere draws nothing.
    const std::vector<Row> orphan = {{Kind::group, -1, -1, group("gone")}};
    const RowView blank = present(orphan, 0, tabs, 0);
    EXPECT_EQ(blank.height, 26);
    EXPECT_EQ(blank.icon, Icon::none);
    EXPECT_TRUE(blank.title.empty());

    // Rows left from before a change draw nothing from stale indexes.
    const std::vector<Row> stale = {{Kind::tab, 9, -1, nullptr}, {Kind::pane, 0, 7, nullptr}};
    EXPECT_EQ(present(stale, 0, tabs, 0).height, 44);
    EXPECT_EQ(present(stale, 1, tabs, 0).height, 38);
    EXPECT_TRUE(present(stale, 1, tabs, 0).title.empty());
}

TEST(SidebarRows, SelectionFollowsTheFocusedPane) {
    auto folded = group("folded", true);
    TabFacts split = tab({pane("a"), pane("b"), pane("c")});
    split.focusedPane = 2;
    // The split tab comes second, so its rows are t1 at 1 and its panes at 2, 3 and 4; with
    // focusedPane 2 the selection is row 4. An active index past the last tab, such as 3 with one
    // tab, selects nothing.
    struct Case {
        const char* name;
        std::vector<TabFacts> tabs;
        int active;
        std::optional<int> row;
    } cases[] = {
        {"single-pane tab selects its row", {tab({pane("a")}), tab({pane("b")})}, 1, 1},
        {"split tab selects the focused pane's row", {tab({pane("x")}), split}, 1, 4},
        {"active tab in a collapsed group selects the heading", {tab({pane("x")}), tab({pane("a")}, folded)}, 1, 1},
        {"no active tab selects nothing", {tab({pane("x")})}, 3, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(selectedRow(buildRows(c.tabs), c.tabs, c.active), c.row) << c.name;
}

}  // namespace
}  // namespace tarnwick::sidebar
