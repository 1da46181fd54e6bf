#pragma once
// Where a pane dragged over another pane would land, as plain geometry: the
// zone under the probe point (an edge half or the centre), whether the drop
// would change nothing, and the highlight's rectangles. Coordinates are a
// container's own with y growing downward, so "top" is the smaller y. No Qt:
// the rules are checked without a window.

#include <optional>
#include <vector>

#include "Tarnwick/UI/Splits/PaneDropEdge.h"

namespace tarnwick {

namespace dnd {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

// An edge half of the target, or the whole of it (no edge).
struct DropZone {
    std::optional<PaneDropEdge> edge;
    static DropZone center() { return {}; }
    static DropZone at(PaneDropEdge e) { return {e}; }
    bool isCenter() const { return !edge; }
    bool operator==(const DropZone&) const = default;
};

// The centre box spans this fraction of the half extent on each side.
inline constexpr double centerFraction = 0.34;

// The edge nearest the point, each distance relative to the side's extent (an
// extent of 1 or less counts as 1); ties go left, right, top, bottom.
PaneDropEdge nearestEdge(Point p, const Rect& r);
// The centre when the point lies in the middle 68 % both ways, else the
// nearest edge.
DropZone dropZone(Point p, const Rect& r);
// The zone a hover shows: within one tab a pane always lands beside the
// target, so the centre turns into the nearest edge.
DropZone hoverZone(Point p, const Rect& r, bool sameTab);

// Where the dragged and the target pane sit, for the no-op rule.
struct Placement {
    bool sameTab = false;
    // Both cards are direct children of one split; then the split's
    // orientation and their indexes in it.
    bool sameSplit = false;
    bool sideBySide = true;
    int draggedIndex = -1;
    int targetIndex = -1;
};
// True when the dragged pane already sits directly on that side of the target
// in the same split: the drop would change nothing.
bool dropIsNoop(const Placement& at, DropZone zone);

// The highlight of a zone in a w x h container.
struct Highlight {
    Rect overlay;
    double borderWidth = 0;
    double borderAlpha = 0;
    double cornerRadius = 0;
    std::optional<Rect> seam;  // none for the centre
    std::vector<Rect> guides;  // lines dividing the half between several panes
};
inline constexpr int guideViews = 3;
Highlight highlight(DropZone zone, double w, double h, int paneCount);
// The lines dividing `half` among `count` panes: at most `guideViews`,
// vertical for top and bottom, horizontal for left and right.
std::vector<Rect> guides(int count, const Rect& half, PaneDropEdge edge);

// Zones in one class glide from one to the other; a change of class (left or
// right, top or bottom, centre), or a highlight that was hidden, jumps.
bool zoneChangeGlides(std::optional<DropZone> previous, DropZone next, bool overlayWasHidden);
inline constexpr int glideMs = 120;

// The probe that decides the zone is where the card's centre is: the pointer
// moved toward `grabbedCenter` by at most a quarter of the container each way.
Point probePoint(Point pointer, std::optional<Point> pointerOnScreen, std::optional<Point> grabbedCenterOnScreen,
                 double w, double h);

// The dragged card's size: 0.9 of a pane up to 300 wide, else 250 wide;
// the pane's aspect kept.
struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
Size cardSize(double paneWidth, double paneHeight);
// The transparent margin around the card inside its image.
inline constexpr int cardPad = 32;

}  // namespace dnd
}  // namespace tarnwick
