#include "Tarnwick/Core/Panes/SavedTabs.h"
#include "Tarnwick/Core/Panes/TabIndexing.h"

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

TEST(TabModelTest, ClosingATab) {
    struct Case {
        const char* name;
        int count, active, closed;
        std::optional<int> select;
        int activeAfter;
        bool windowCloses;
    };
    const Case cases[] = {
        {"active last of three selects the new last", 3, 2, 2, 1, 1, false},
        {"active first selects the one that moved in", 3, 0, 0, 0, 0, false},
        {"active middle", 3, 1, 1, 1, 1, false},
        {"a tab before the active one", 3, 2, 0, std::nullopt, 1, false},
        {"a tab after the active one", 3, 0, 2, std::nullopt, 0, false},
        {"the only tab closes the window", 1, 0, 0, std::nullopt, 0, true},
        {"an index not in the list", 2, 1, 5, std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CloseOutcome o = afterClosing(c.count, c.active, c.closed);
        EXPECT_EQ(o.select, c.select);
        EXPECT_EQ(o.windowCloses, c.windowCloses);
        if (!c.windowCloses) EXPECT_EQ(o.activeIndex, c.activeAfter);
    }
}

TEST(TabModelTest, NeighbourAndNumberedTabs) {
    EXPECT_EQ(nextTabIndex(3, 2), 0);
    EXPECT_EQ(nextTabIndex(3, 0), 1);
    EXPECT_EQ(previousTabIndex(3, 0), 2);
    EXPECT_EQ(previousTabIndex(3, 2), 1);
    EXPECT_EQ(nextTabIndex(0, 0), std::nullopt);
    EXPECT_EQ(previousTabIndex(1, 0), 0);
    struct Case {
        int count, number;
        std::optional<int> expected;
    };
    const Case cases[] = {{3, 1, 0}, {3, 3, 2}, {3, 4, std::nullopt}, {3, 9, 2}, {12, 9, 11},
                          {3, 0, std::nullopt}, {3, 10, std::nullopt}, {0, 1, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " tabs, number " + std::to_string(c.number));
        EXPECT_EQ(tabIndexForNumber(c.count, c.number), c.expected);
    }
}

TEST(TabModelTest, SavedGroupsAABAMakeThreeGroups) {
    const std::vector<SavedTab> tabs = {
        {.group = "A", .groupName = "web"},
        {.group = "A", .groupName = "web"},
        {.group = "B", .groupCollapsed = true},
        {.group = "A", .groupName = "later"},
        {},
        {.group = "C"},
    };
    int fresh = 0;
    const auto groups = restoredGroups(tabs, "Group", [&] { return "fresh" + std::to_string(++fresh); });
    ASSERT_EQ(groups.size(), tabs.size());
    ASSERT_TRUE(groups[0] && groups[2] && groups[3] && groups[5]);
    EXPECT_EQ(groups[0], groups[1]);
    EXPECT_EQ(groups[0]->id, "A");
    EXPECT_EQ(groups[0]->name, "web");
    EXPECT_EQ(groups[2]->id, "B");
    EXPECT_EQ(groups[2]->name, "Group");
    EXPECT_TRUE(groups[2]->collapsed);
    EXPECT_NE(groups[3], groups[0]);
    EXPECT_EQ(groups[3]->id, "fresh1");
    EXPECT_EQ(groups[3]->name, "later");
    EXPECT_EQ(groups[4], nullptr);
    EXPECT_EQ(groups[5]->id, "C");
    EXPECT_EQ(firstSelectableTab(groups), 0);
}

TEST(TabModelTest, FirstSelectableTabSkipsCollapsedGroups) {
    auto collapsed = std::make_shared<TabGroup>(TabGroup{"A", "a", true});
    EXPECT_EQ(firstSelectableTab({collapsed, collapsed, nullptr}), 2);
    EXPECT_EQ(firstSelectableTab({collapsed, collapsed}), 0);
    EXPECT_EQ(firstSelectableTab({}), 0);
}

TEST(TabModelTest, RestoredSelectionIsTheSavedTabUnlessItsGroupIsFolded) {
    auto folded = std::make_shared<TabGroup>(TabGroup{"A", "a", true});
    auto open = std::make_shared<TabGroup>(TabGroup{"B", "b", false});
    const SavedTab plain, shown{.selected = true}, notShown{.selected = false};
    struct Case {
        const char* what;
        std::vector<SavedTab> tabs;
        std::vector<std::shared_ptr<TabGroup>> groups;
        int selected;
    };
    const Case cases[] = {
        {"the saved tab", {plain, plain, shown}, {nullptr, nullptr, nullptr}, 2},
        {"in an open group", {plain, shown}, {nullptr, open}, 1},
        {"none saved (an older snapshot): the first", {plain, notShown}, {nullptr, nullptr}, 0},
        {"none saved, the first folded", {plain, plain}, {folded, nullptr}, 1},
        {"two saved (a hand-edited file): the first of them", {shown, shown}, {nullptr, nullptr}, 0},
        {"in a folded group: the first not folded", {plain, shown, plain}, {folded, folded, nullptr}, 2},
        {"fewer groups than tabs", {plain, shown}, {nullptr}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(restoredSelection(c.tabs, c.groups), c.selected) << c.what;
}

TEST(TabModelTest, RestoredNamePlacement) {
    struct Case {
        const char* name;
        std::optional<std::string> saved;
        int panes;
        bool paneNamed;
        std::optional<std::string> tab, pane;
    };
    const Case cases[] = {
        {"one pane takes the name", "build", 1, false, std::nullopt, "build"},
        {"two panes: the tab keeps it", "build", 2, false, "build", std::nullopt},
        {"a named pane keeps its own", "build", 1, true, "build", std::nullopt},
        {"agent glyph stripped", "✳ Claude Code", 1, false, std::nullopt, "Claude Code"},
        {"empty after stripping", "✳ ", 1, false, std::nullopt, std::nullopt},
        {"absent", std::nullopt, 1, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = placeRestoredName(c.saved, c.panes, c.paneNamed);
        EXPECT_EQ(p.tabName, c.tab);
        EXPECT_EQ(p.paneName, c.pane);
    }
}

}  // namespace
}  // namespace tarnwick::panes
