// Wide mode's refusals and widths, and the extents a split shares.
#include <gtest/gtest.h>

#include "Tarnwick/Core/Panes/WideMode.h"

using namespace tarnwick::panes;

TEST(WideMode, SwitchesOnlyTerminalPanesThatAreHereAndChange) {
    struct Case {
        const char* name;
        WideSwitch s;
        bool expected;
    } cases[] = {
        {"on", {.requested = true}, true},
        {"off", {.requested = false, .current = true}, true},
        {"on twice", {.requested = true, .current = true}, false},
        {"off when not wide", {}, false},
        {"browser, markdown, editor or tree pane", {.requested = true, .terminal = false}, false},
        {"lent to a remote viewer", {.requested = true, .lentOut = true}, false},
        {"lent, switching off", {.requested = false, .current = true, .lentOut = true}, false},
        {"code flip shown", {.requested = true, .codeFlipped = true}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(wideSwitchApplies(c.s), c.expected) << c.name;
}

TEST(WideMode, ViewWidthFollowsTheScreen) {
    EXPECT_EQ(wideViewWidth(2560, 1600), 2560);
    EXPECT_EQ(wideViewWidth(std::nullopt, 1600), 1600);
    EXPECT_EQ(wideViewWidth(0, 1600), 1600);
    EXPECT_EQ(wideViewWidth(std::nullopt, std::nullopt), 1920);
}

TEST(WideMode, SplitExtents) {
    EXPECT_EQ(splitPixels(true, {640, 300}, {700, 400}, 28), (Extent{640, 300}));
    EXPECT_EQ(splitPixels(false, {0, 0}, {500, 400}, std::nullopt), (Extent{500, 372}));
    EXPECT_EQ(splitPixels(false, {0, 0}, {500, 400}, 40), (Extent{500, 360}));
    EXPECT_EQ(splitPixels(false, {0, 0}, {500, 20}, 28), (Extent{500, 0}));
    EXPECT_TRUE(splitIsWide({600, 600}));
    EXPECT_FALSE(splitIsWide({599, 600}));
}
