#pragma once
// The stroked 24-unit outline icons: SVG path data read into a
// QPainterPath at a scale. Markup is data from callers; unreadable parts
// end the path, never the program. Main thread (QPainterPath is cheap to
// build anywhere, but icons are drawn on the main thread).

#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <vector>

namespace tarnwick {

class Lucide {
public:
    Lucide() = delete;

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
