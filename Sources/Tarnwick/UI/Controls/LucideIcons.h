#pragma once
// The stroked 24-unit outline icons. Each icon is a recipe, not a bitmap:
// a QIcon whose engine runs the drawing again at every paint and at the
// pixel size of every pixmap asked for, so it stays sharp at any device
// pixel ratio. The colour is taken when the icon is made; a theme change
// needs a new icon. Markup and path data are data from callers: unreadable
// parts are skipped or end the path, never the program. Main thread.

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <functional>
#include <vector>

namespace tarnwick {

class Lucide {
public:
    Lucide() = delete;

    // Strokes one path with the icon pen: width 2 units, round caps and joins,
    // no fill.
    using Stroke = std::function<void(const QPainterPath&)>;
    // Builds the icon's paths in grid units times `scale` (side / 24) and
    // strokes each in turn.
    using Draw = std::function<void(const Stroke& stroke, double scale)>;

    // A square icon of side `size` (device-independent pixels) on the 24-unit
    // grid, origin top-left, y down.
    static QIcon make(double size, const QColor& color, Draw draw);
    // Any icon from SVG element markup read in the 24-unit grid; only
    // geometry is read (no viewBox, transform, fill or stroke).
    static QIcon svg(const QString& markup, double size, const QColor& color);

    static QIcon chevronDown(double size, const QColor& color);
    static QIcon chevronRight(double size, const QColor& color);
    static QIcon chevronLeft(double size, const QColor& color);
    static QIcon fileText(double size, const QColor& color);
    static QIcon gitBranch(double size, const QColor& color);
    static QIcon globe(double size, const QColor& color);
    static QIcon code(double size, const QColor& color);
    static QIcon rotateCw(double size, const QColor& color);
    static QIcon compass(double size, const QColor& color);
    static QIcon send(double size, const QColor& color);
    static QIcon devtools(double size, const QColor& color);
    static QIcon plus(double size, const QColor& color);
    static QIcon search(double size, const QColor& color);
    static QIcon image(double size, const QColor& color);
    static QIcon terminal(double size, const QColor& color);
    static QIcon unfoldHorizontal(double size, const QColor& color);
    static QIcon columns2(double size, const QColor& color);
    static QIcon panelLeft(double size, const QColor& color);
    static QIcon x(double size, const QColor& color);
    static QIcon maximize2(double size, const QColor& color);
    static QIcon minimize2(double size, const QColor& color);
    // The product's own mark: one node joined to two, on a 400-unit grid.
    static QIcon agentTree(double size, const QColor& color);

    // The readers below are public for tests; callers use svg() and the makers.

    // One path per drawable element (path, line, polyline, polygon, rect,
    // circle, ellipse) in document order; other elements, and elements
    // missing a required attribute, give nothing.
    static std::vector<QPainterPath> parseSVGElements(const QString& markup, double scale);
    // A path's "d" attribute: M L H V C S A Z (and lower case); any other
    // command, or a number that cannot be read, ends the path there.
    static QPainterPath parsePathData(const QString& d, double scale);
    // A "points" attribute: numbers split on anything but digits, ".", "-",
    // "e"; unreadable and non-finite tokens are dropped.
    static std::vector<double> numbers(const QString& points);
    // An elliptical arc as cubic segments (the SVG endpoint form).
    static void appendArc(QPainterPath& path, QPointF from, QPointF to, double rx, double ry, double rotation,
                          bool largeArc, bool sweep, double scale);
};

}  // namespace tarnwick
