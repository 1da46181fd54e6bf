// Drop zones with y growing downward: the zone under a point, the no-op rule,
// the highlight's rectangles, when a change glides, the probe and the card.
#include "Tarnwick/UI/DragDrop/DropZones.h"

#include <gtest/gtest.h>

namespace tarnwick::dnd {
namespace {

using E = PaneDropEdge;

TEST(DropZonesTest, ZoneUnderAPoint) {
    struct Case {
        const char* name;
        Rect rect;
        Point point;
        DropZone zone;
    };
    // Distances are taken as shares of the rectangle's own width and height, so the shape of the
    // pane does not favour an axis. In 1000 x 200 the point (150, 50) is nearer the top in pixels,
    // but 150/1000 = 0.15 from the left beats 50/200 = 0.25 from the top.
    const Rect square{0, 0, 100, 100};
    // The centre box ends at 0.34 of the half-size: in a 200-wide pane 33.9 off the middle is
    // 0.339 and still the centre, 34 is already an edge. On a tie the sideways edge wins over top
    // or bottom. In the 0-wide case at y = 5 the point is 45/50 = 0.9 off the middle, so it is an
    // edge, and left wins with distance 0 against 0.05 for the top.
    const Case cases[] = {
        {"the exact centre", square, {50, 50}, DropZone::center()},
        {"just inside the centre box", {0, 0, 200, 200}, {133.9, 100}, DropZone::center()},
        {"34 % of the half-width off the centre is an edge", {0, 0, 200, 200}, {134, 100}, DropZone::at(E::right)},
        {"150 from the left, 50 from the top of 1000 x 200: left (0.15 < 0.25)", {0, 0, 1000, 200}, {150, 50},
         DropZone::at(E::left)},
        {"small y is the top", {0, 0, 100, 200}, {50, 20}, DropZone::at(E::top)},
        {"large y is the bottom", {0, 0, 100, 200}, {50, 190}, DropZone::at(E::bottom)},
        {"left and top equally close: left", square, {10, 10}, DropZone::at(E::left)},
        {"right and bottom equally close: right", square, {90, 90}, DropZone::at(E::right)},
        {"an offset rectangle", {200, 300, 100, 100}, {295, 350}, DropZone::at(E::right)},
        {"a 0-wide container counts its width as 1", {0, 0, 0, 100}, {0, 50}, DropZone::center()},
        {"a 0-wide container's edge", {0, 0, 0, 100}, {0, 5}, DropZone::at(E::left)},
    };
    for (const Case& c : cases) EXPECT_EQ(dropZone(c.point, c.rect), c.zone) << c.name;
}

// The last argument says that the drag stays within one tab, where a centre drop is replaced by an
// edge. In 400 x 300, (210, 150) is 190/400 = 0.475 from the right and 0.5 from top and bottom, so
// right wins; (200, 140) is 140/300, about 0.467, from the top.
TEST(DropZonesTest, WithinOneTabTheCentreBecomesTheNearestEdge) {
    const Rect r{0, 0, 400, 300};
    EXPECT_EQ(hoverZone({200, 150}, r, false), DropZone::center());
    EXPECT_EQ(hoverZone({210, 150}, r, true), DropZone::at(E::right));
    EXPECT_EQ(hoverZone({200, 140}, r, true), DropZone::at(E::top));
    EXPECT_EQ(hoverZone({10, 150}, r, true), DropZone::at(E::left)) << "edges stay edges";
}

TEST(DropZonesTest, NoopRule) {
    struct Case {
        const char* name;
        Placement at;
        DropZone zone;
        bool noop;
    };
    // A drop is a no-op when the dragged pane already sits right beside the target on the chosen
    // side. Here index 0 is directly before index 1, so the target's left half puts the pane back
    // where it was.
    const Placement leftOfTarget{.sameTab = true, .sameSplit = true, .sideBySide = true, .draggedIndex = 0,
                                 .targetIndex = 1};
    const Placement rightOfTarget{.sameTab = true, .sameSplit = true, .sideBySide = true, .draggedIndex = 1,
                                  .targetIndex = 0};
    const Placement above{.sameTab = true, .sameSplit = true, .sideBySide = false, .draggedIndex = 0,
                          .targetIndex = 1};
    // These two copies each change one flag of a placement that is a no-op for the left edge, so
    // that flag alone accounts for the different result.
    Placement otherTab = leftOfTarget;
    otherTab.sameTab = false;
    Placement otherSplit = leftOfTarget;
    otherSplit.sameSplit = false;
    const Case cases[] = {
        {"left pane onto the right pane's left half", leftOfTarget, DropZone::at(E::left), true},
        {"left pane onto the right pane's right half (a swap)", leftOfTarget, DropZone::at(E::right), false},
        {"right pane onto the left pane's right half", rightOfTarget, DropZone::at(E::right), true},
        {"right pane onto the left pane's left half", rightOfTarget, DropZone::at(E::left), false},
        {"upper pane onto the lower pane's top half", above, DropZone::at(E::top), true},
        {"upper pane onto the lower pane's bottom half", above, DropZone::at(E::bottom), false},
        {"an edge across the split's axis", leftOfTarget, DropZone::at(E::top), false},
        {"stacked split, a sideways edge", above, DropZone::at(E::left), false},
        {"the centre", leftOfTarget, DropZone::center(), false},
        {"another tab", otherTab, DropZone::at(E::left), false},
        {"not in the same split", otherSplit, DropZone::at(E::left), false},
    };
    for (const Case& c : cases) EXPECT_EQ(dropIsNoop(c.at, c.zone), c.noop) << c.name;
}

TEST(DropZonesTest, HighlightRectangles) {
    {
        SCOPED_TRACE("the centre: inset by 4, 2-point opaque border, no seam or guides");
        // The inset comes off both sides: 400 - 8 = 392 and 300 - 8 = 292. Three panes are passed
        // on purpose, since a centre highlight shows no guides whatever the count.
        const Highlight h = highlight(DropZone::center(), 400, 300, 3);
        EXPECT_EQ(h.overlay, (Rect{4, 4, 392, 292}));
        EXPECT_EQ(h.borderWidth, 2);
        EXPECT_EQ(h.borderAlpha, 1);
        EXPECT_EQ(h.cornerRadius, 6);
        EXPECT_FALSE(h.seam);
        EXPECT_TRUE(h.guides.empty());
    }
    struct Case {
        PaneDropEdge edge;
        Rect half;
        Rect seam;
    };
    // The overlay covers the half next to the edge. The seam is 2 thick and straddles the dividing
    // line, so it starts one before the middle: 200 - 1 = 199 across, 150 - 1 = 149 down. Opposite
    // edges therefore share one seam.
    const Case cases[] = {
        {E::left, {0, 0, 200, 300}, {199, 0, 2, 300}},
        {E::right, {200, 0, 200, 300}, {199, 0, 2, 300}},
        {E::top, {0, 0, 400, 150}, {0, 149, 400, 2}},
        {E::bottom, {0, 150, 400, 150}, {0, 149, 400, 2}},
    };
    for (const Case& c : cases) {
        const Highlight h = highlight(DropZone::at(c.edge), 400, 300, 1);
        EXPECT_EQ(h.overlay, c.half) << static_cast<int>(c.edge);
        EXPECT_EQ(h.seam, c.seam) << static_cast<int>(c.edge);
        EXPECT_EQ(h.borderWidth, 1);
        EXPECT_DOUBLE_EQ(h.borderAlpha, 0.42);
        EXPECT_EQ(h.cornerRadius, 4);
        EXPECT_TRUE(h.guides.empty()) << "one pane shows no guide";
    }
}

TEST(DropZonesTest, GuidesDivideTheHalfAmongThePanes) {
    // A three-pane tab over the top half: two vertical lines at thirds.
    EXPECT_EQ(highlight(DropZone::at(E::top), 300, 200, 3).guides,
              (std::vector<Rect>{{100, 0, 1, 100}, {200, 0, 1, 100}}));
    // Two panes over the right half: one horizontal line across its middle.
    EXPECT_EQ(highlight(DropZone::at(E::right), 300, 200, 2).guides, (std::vector<Rect>{{150, 100, 150, 1}}));
    // Four panes or more: three guides at quarters.
    const auto many = guides(9, {0, 0, 400, 100}, E::bottom);
    // Nine panes count as four, giving lines at 100, 200 and 300 of the 400 width. The size must
    // be asserted before the indexing below, which would otherwise read past the end.
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[0].x, 100);
    EXPECT_EQ(many[2].x, 300);
    // No panes must give an empty list, not a guide count of minus one.
    EXPECT_TRUE(guides(0, {0, 0, 400, 100}, E::left).empty());
}

TEST(DropZonesTest, ChangesWithinAClassGlide) {
    struct Case {
        const char* name;
        std::optional<DropZone> previous;
        DropZone next;
        bool hidden;
        bool glides;
    };
    // A glide needs an earlier zone, a visible overlay and both zones on the same axis. The last
    // row repeats the gliding left-to-right change with the overlay hidden, so hiding alone makes
    // it jump.
    const Case cases[] = {
        {"left to right", DropZone::at(E::left), DropZone::at(E::right), false, true},
        {"top to bottom", DropZone::at(E::top), DropZone::at(E::bottom), false, true},
        {"left to the centre jumps", DropZone::at(E::left), DropZone::center(), false, false},
        {"left to top jumps", DropZone::at(E::left), DropZone::at(E::top), false, false},
        {"first show jumps", std::nullopt, DropZone::at(E::left), true, false},
        {"a hidden overlay jumps", DropZone::at(E::left), DropZone::at(E::right), true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(zoneChangeGlides(c.previous, c.next, c.hidden), c.glides) << c.name;
}

TEST(DropZonesTest, ProbeFollowsTheCardWithinAQuarter) {
    // The card's centre 30 right and 500 below the pointer in a 400 x 200 pane.
    EXPECT_EQ(probePoint({100, 50}, Point{1000, 1000}, Point{1030, 1500}, 400, 200), (Point{130, 100}));
    // The offset of -1000 each way is cut to a quarter of the pane, -100 across and -50 down,
    // which moves the probe from (100, 50) to (0, 0). Above, 30 fits within 100 and stays, while
    // 500 is cut to 50.
    EXPECT_EQ(probePoint({100, 50}, Point{1000, 1000}, Point{0, 0}, 400, 200), (Point{0, 0}));
    EXPECT_EQ(probePoint({100, 50}, std::nullopt, Point{0, 0}, 400, 200), (Point{100, 50})) << "no card";
}

TEST(DropZonesTest, CardSize) {
    struct Case {
        double width, height;
        Size card;
    };
    // Up to a width of 300 the card is 0.9 of the pane; beyond it the card is 250 wide and the
    // height keeps the proportion, as 602 * 250 / 301 = 500. The width thus drops from 270 to 250
    // between 300 and 301. A zero width gives an empty card, with no height left over from the 50.
    const Case cases[] = {
        {200, 100, {180, 90}},
        {300, 300, {270, 270}},
        {301, 602, {250, 500}},
        {400, 200, {250, 125}},
        {0, 50, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(cardSize(c.width, c.height), c.card) << c.width;
}

}  // namespace
}  // namespace tarnwick::dnd
