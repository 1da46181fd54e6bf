// The zoom arithmetic of tree panes as tables: pinch and step limits, the
// smallest stored change, the document never smaller than the pane, the
// anchored scroll origin and its clamps, the toolbar's hit column and its
// percentage.
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "Tarnwick/Core/AgentTree/TreeZoom.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace treezoom;

// The requested values come from pinched() and stepped() while the table is built, and nextZoom()
// then limits them and decides whether anything is stored. An empty result means that the old zoom
// stays.
TEST(TreeZoom, PinchesAndStepsStayInRangeAndTinyChangesStoreNothing) {
    struct Case {
        std::string_view name;
        double old, requested;
        std::optional<double> stored;
    };
    // A step rounds to the nearest tenth before it moves: 1.03 becomes 1.0 and then 1.1, and 0.84
    // becomes 0.8 and then 0.7 rather than 0.74. At a limit the clamped value equals the old one,
    // so there is no change to store.
    const Case cases[] = {
        {"a pinch to 3.0 stops at 2.5", 1.0, pinched(1.0, 2.0), 2.5},
        {"a pinch to 0.2 stops at 0.4", 1.0, pinched(1.0, -0.8), 0.4},
        {"1.03 stepped up gives 1.1", 1.03, stepped(1.03, step), 1.1},
        {"2.45 stepped up gives 2.5", 2.45, stepped(2.45, step), 2.5},
        {"at 2.5 a step up stores nothing", 2.5, stepped(2.5, step), std::nullopt},
        {"at 0.4 a step down stores nothing", 0.4, stepped(0.4, -step), std::nullopt},
        {"minus rounds first: 0.84 gives 0.7", 0.84, stepped(0.84, -step), 0.7},
        {"a change of 0.0005 is noise", 1.0, 1.0005, std::nullopt},
        {"a change just above it is stored", 1.0, 1.0006, 1.0006},
        {"not a number falls to the least zoom", 1.0, std::nan(""), 0.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = nextZoom(c.old, c.requested);
        // Presence is asserted first because the next line dereferences c.stored. Cases that
        // expect nothing end here, with both sides empty.
        ASSERT_EQ(got.has_value(), c.stored.has_value());
        if (got) EXPECT_NEAR(*got, *c.stored, 1e-9);
    }
}

TEST(TreeZoom, TheDocumentFillsThePaneAndTheAnchorStaysPutUntilTheEdge) {
    SCOPED_TRACE("a small canvas fills the visible area");
    // Each axis takes the larger of the pane and the scaled canvas. 300x200 at 0.8 is 240x160, so
    // the pane's 800x600 wins on both; 2000x200 at 0.5 is 1000x100, so the width comes from the
    // canvas and the height from the pane.
    EXPECT_EQ(documentSize({800, 600}, {300, 200}, 0.8), QSizeF(800, 600));
    EXPECT_EQ(documentSize({800, 600}, {2000, 200}, 0.5), QSizeF(1000, 600));

    struct Case {
        std::string_view name;
        QPointF anchor, origin;
        double old, now;
        QSizeF document, visible;
        QPointF expected;
    };
    // The anchor is a document point at the old zoom, and the new origin is anchor * now / old -
    // (anchor - origin). In the first case x is 700 / 2 - 300 = 50. In the third it is 2500 - 600
    // = 1900, clamped to document minus visible, 1200 - 600 = 600. In the last it is 240 - 300 =
    // -60, clamped to 0.
    const Case cases[] = {
        {"reset about the centre keeps it", {700, 500}, {400, 300}, 2.0, 1.0, {1600, 1200}, {600, 400}, {50, 50}},
        {"zooming in at the bottom right keeps that corner",
         {1000, 700},
         {400, 300},
         1.0,
         1.2,
         {2400, 1800},
         {600, 400},
         {600, 440}},
        {"past the document's edge it clamps", {1000, 700}, {400, 300}, 1.0, 2.5, {1200, 900}, {600, 400}, {600, 500}},
        {"a small canvas clamps to the origin", {300, 200}, {0, 0}, 1.0, 0.8, {600, 400}, {600, 400}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF got = anchoredOrigin(c.anchor, c.origin, c.old, c.now, c.document, c.visible);
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9);
    }
}

TEST(TreeZoom, ToolbarColumnAndPercentage) {
    SCOPED_TRACE("x equal to the width reaches the canvas, just below it the toolbar");
    // The toolbar's column is half open: 0 belongs to it and the width itself does not. NaN has to
    // fall outside, as it does when both bounds are tested by comparisons that must hold.
    EXPECT_FALSE(toolbarTakes(44, 44));
    EXPECT_TRUE(toolbarTakes(43.999, 44));
    EXPECT_TRUE(toolbarTakes(0, 44));
    EXPECT_FALSE(toolbarTakes(-0.1, 44));
    EXPECT_FALSE(toolbarTakes(std::numeric_limits<double>::quiet_NaN(), 44));

    struct Case {
        double zoom;
        std::string_view text;
    };
    // 0.725 is 72.5 percent and must read 73%, so the text is rounded and not cut off.
    for (const Case& c :
         {Case{0.8, "80%"}, Case{0.725, "73%"}, Case{2.5, "250%"}, Case{1.0, "100%"}, Case{0.9, "90%"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(percentText(c.zoom), c.text);
    }
}

}  // namespace
}  // namespace tarnwick
