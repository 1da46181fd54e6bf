#include "Tarnwick/UI/DragDrop/DropZones.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick::dnd {

namespace {

double atLeastOne(double extent) { return extent <= 1 ? 1 : extent; }

enum class ZoneClass { sideways, stacked, whole };

ZoneClass zoneClass(DropZone z) {
    if (!z.edge) return ZoneClass::whole;
    return (*z.edge == PaneDropEdge::left || *z.edge == PaneDropEdge::right) ? ZoneClass::sideways : ZoneClass::stacked;
}

}  // namespace

PaneDropEdge nearestEdge(Point p, const Rect& r) {
    const double w = atLeastOne(r.width), h = atLeastOne(r.height);
    // In tie order: the first smallest wins.
    const std::array<std::pair<PaneDropEdge, double>, 4> distances{{
        {PaneDropEdge::left, (p.x - r.x) / w},
        {PaneDropEdge::right, (r.maxX() - p.x) / w},
        {PaneDropEdge::top, (p.y - r.y) / h},
        {PaneDropEdge::bottom, (r.maxY() - p.y) / h},
    }};
    auto best = distances.front();
    for (const auto& d : distances)
        if (d.second < best.second) best = d;
    return best.first;
}

DropZone dropZone(Point p, const Rect& r) {
    const double dx = std::abs(p.x - r.midX()) / atLeastOne(r.width / 2);
    const double dy = std::abs(p.y - r.midY()) / atLeastOne(r.height / 2);
    if (dx < centerFraction && dy < centerFraction) return DropZone::center();
    return DropZone::at(nearestEdge(p, r));
}

DropZone hoverZone(Point p, const Rect& r, bool sameTab) {
    const DropZone zone = dropZone(p, r);
    if (zone.isCenter() && sameTab) return DropZone::at(nearestEdge(p, r));
    return zone;
}

bool dropIsNoop(const Placement& at, DropZone zone) {
    if (!at.sameTab || !at.sameSplit || !zone.edge) return false;
    const int d = at.draggedIndex, i = at.targetIndex;
    if (at.sideBySide)
        return (*zone.edge == PaneDropEdge::left && d == i - 1) || (*zone.edge == PaneDropEdge::right && d == i + 1);
    return (*zone.edge == PaneDropEdge::top && d == i - 1) || (*zone.edge == PaneDropEdge::bottom && d == i + 1);
}

std::vector<Rect> guides(int count, const Rect& half, PaneDropEdge edge) {
    const int m = std::min(guideViews, std::max(count - 1, 0));
    std::vector<Rect> out;
    for (int i = 0; i < m; ++i) {
        const double f = static_cast<double>(i + 1) / (m + 1);
        if (edge == PaneDropEdge::top || edge == PaneDropEdge::bottom)
            out.push_back({half.x + f * half.width, half.y, 1, half.height});
        else
            out.push_back({half.x, half.y + f * half.height, half.width, 1});
    }
    return out;
}

Highlight highlight(DropZone zone, double w, double h, int paneCount) {
    Highlight out;
    if (!zone.edge) {
        out.overlay = {4, 4, std::max(0.0, w - 8), std::max(0.0, h - 8)};
        out.borderWidth = 2;
        out.borderAlpha = 1;
        out.cornerRadius = 6;
        return out;
    }
    switch (*zone.edge) {
        case PaneDropEdge::left: out.overlay = {0, 0, w / 2, h}; break;
        case PaneDropEdge::right: out.overlay = {w / 2, 0, w / 2, h}; break;
        case PaneDropEdge::top: out.overlay = {0, 0, w, h / 2}; break;
        case PaneDropEdge::bottom: out.overlay = {0, h / 2, w, h / 2}; break;
    }
    out.borderWidth = 1;
    out.borderAlpha = 0.42;
    out.cornerRadius = 4;
    const bool sideways = *zone.edge == PaneDropEdge::left || *zone.edge == PaneDropEdge::right;
    out.seam = sideways ? Rect{w / 2 - 1, 0, 2, h} : Rect{0, h / 2 - 1, w, 2};
    out.guides = guides(paneCount, out.overlay, *zone.edge);
    return out;
}

bool zoneChangeGlides(std::optional<DropZone> previous, DropZone next, bool overlayWasHidden) {
    if (!previous || overlayWasHidden) return false;
    return zoneClass(*previous) == zoneClass(next);
}

Point probePoint(Point pointer, std::optional<Point> pointerOnScreen, std::optional<Point> grabbedCenterOnScreen,
                 double w, double h) {
    if (!pointerOnScreen || !grabbedCenterOnScreen) return pointer;
    const double dx = std::clamp(grabbedCenterOnScreen->x - pointerOnScreen->x, -0.25 * w, 0.25 * w);
    const double dy = std::clamp(grabbedCenterOnScreen->y - pointerOnScreen->y, -0.25 * h, 0.25 * h);
    return {pointer.x + dx, pointer.y + dy};
}

Size cardSize(double paneWidth, double paneHeight) {
    const double width = paneWidth <= 300 ? 0.9 * paneWidth : 250;
    return {width, width * paneHeight / std::max(paneWidth, 1.0)};
}

}  // namespace tarnwick::dnd
