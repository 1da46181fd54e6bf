#pragma once
// The arithmetic of a tree pane's zoomable canvas: the range and steps of
// the zoom, the scrolled document's size, the scroll origin that keeps a
// document point under the pointer, the pinch, the toolbar's hit column and
// its percentage. Plain functions so the pane host and its tests agree.

#include <optional>
#include <string>

#include <QPointF>
#include <QSizeF>

namespace tarnwick::treezoom {

constexpr double minZoom = 0.4;
constexpr double maxZoom = 2.5;
constexpr double step = 0.1;
constexpr double resetZoom = 1.0;
// Changes this small are rounding noise: nothing is stored or moved.
constexpr double smallestChange = 0.0005;

// Raised to minZoom at or below it, lowered to maxZoom above it.
double clamped(double zoom);
// The toolbar's step: the zoom rounded to tenths, plus `delta`.
double stepped(double zoom, double delta);
// A pinch that began at `start` and has magnified by `magnification`.
double pinched(double start, double magnification);
// The clamped zoom to store, or none when it would not change `old`.
std::optional<double> nextZoom(double old, double requested);
// Never smaller than the visible area: a small canvas still fills it.
QSizeF documentSize(QSizeF visible, QSizeF content, double zoom);
// The scroll origin after a zoom from `old` to `now` that keeps the document
// point `anchor` under the same place, clamped to the document.
QPointF anchoredOrigin(QPointF anchor, QPointF origin, double old, double now, QSizeF document, QSizeF visible);
// Whether a click at x (in the toolbar's row) lands on the pill of this width.
bool toolbarTakes(double x, double pillWidth);
// "80%": the zoom in percent, halves away from zero.
std::string percentText(double zoom);

}  // namespace tarnwick::treezoom
