/*
 * Builds glyphs as painter paths from 24-unit grid coordinates and strokes them. path() gives a
 * Pen the empty path and the target rectangle, and the Pen scales and shifts the points as it
 * appends them. paint() puts a square round the centre and strokes the result; name() and named()
 * read one table in opposite directions.
 */
#include "Tarnwick/UI/AgentTree/LucideIcon.h"

#include <array>
#include <initializer_list>

#include <QPainter>
#include <QPen>

namespace tarnwick {

namespace {

using Glyph = LucideIcon::Glyph;

// A new glyph needs an entry here, a larger array size and a case in path(). Without the entry,
// name() answers "bot" and named() can't find it.
constexpr std::array<std::pair<Glyph, std::string_view>, 14> glyphNames{{
    {Glyph::bot, "bot"},
    {Glyph::terminal, "terminal"},
    {Glyph::check, "check"},
    {Glyph::plug, "plug"},
    {Glyph::code, "code"},
    {Glyph::box, "box"},
    {Glyph::minus, "minus"},
    {Glyph::plus, "plus"},
    {Glyph::sliders, "sliders"},
    {Glyph::chevronLeft, "chevronLeft"},
    {Glyph::user, "user"},
    {Glyph::gitBranch, "gitBranch"},
    {Glyph::tag, "tag"},
    {Glyph::message, "message"},
}};

// Appends pieces in grid units to a path placed in a rectangle.
class Pen {
public:
    // In a rectangle 12 wide one grid unit is 0.5, so grid point (12, 8) lies 6 right of and 4
    // below the top left corner. The path is held by reference and must outlive the Pen.
    Pen(QPainterPath& path, const QRectF& rect) : path_(path), origin_(rect.topLeft()), s_(rect.width() / 24) {}
    QPointF at(double x, double y) const { return origin_ + QPointF(x * s_, y * s_); }
    void move(double x, double y) { path_.moveTo(at(x, y)); }
    void line(double x, double y) { path_.lineTo(at(x, y)); }
    // Starts a subpath of its own, whereas the two-argument form continues from the current point.
    void line(double x1, double y1, double x2, double y2) {
        move(x1, y1);
        line(x2, y2);
    }
    void polyline(std::initializer_list<QPointF> points) {
        bool first = true;
        for (const QPointF& p : points) {
            if (first)
                move(p.x(), p.y());
            else
                line(p.x(), p.y());
            first = false;
        }
    }
    // Takes the end point first and the control point second, the reverse of quadTo.
    void quad(double x, double y, double cx, double cy) { path_.quadTo(at(cx, cy), at(x, y)); }
    // Qt puts the current point at (0, 0) after closing, so the next piece has to begin with a
    // move.
    void close() { path_.closeSubpath(); }
    void circle(double cx, double cy, double r) {
        path_.addEllipse(at(cx - r, cy - r).x(), at(cx - r, cy - r).y(), 2 * r * s_, 2 * r * s_);
    }
    void roundedRect(double x, double y, double w, double h, double r) {
        path_.addRoundedRect(QRectF(at(x, y), QSizeF(w * s_, h * s_)), r * s_, r * s_);
    }

private:
    QPainterPath& path_;
    QPointF origin_;
    double s_;
};

}  // namespace

QPainterPath LucideIcon::path(Glyph glyph, const QRectF& rect) {
    QPainterPath path;
    Pen p(path, rect);
    switch (glyph) {
        case Glyph::bot:
            // The antenna starts at y = 8, the head's top edge; the two side strokes likewise
            // touch the head at x = 4 and x = 20.
            p.polyline({{12, 8}, {12, 4}, {8, 4}});
            p.roundedRect(4, 8, 16, 12, 2);
            p.line(2, 14, 4, 14);
            p.line(20, 14, 22, 14);
            p.line(15, 13, 15, 15);
            p.line(9, 13, 9, 15);
            break;
        case Glyph::terminal:
            p.polyline({{4, 17}, {10, 11}, {4, 5}});
            p.line(12, 19, 20, 19);
            break;
        case Glyph::check: p.polyline({{20, 6}, {9, 17}, {4, 12}}); break;
        case Glyph::plug:
            p.line(12, 22, 12, 17);
            p.line(9, 8, 9, 2);
            p.line(15, 8, 15, 2);
            p.move(18, 8);
            p.line(18, 13);
            // The control point is the square corner (18, 17), which rounds the corner over 4
            // units. The cord above ends at y = 17 to meet this bottom edge, and the prongs end at
            // y = 8, where close() draws the top.
            p.quad(14, 17, 18, 17);
            p.line(10, 17);
            p.quad(6, 13, 6, 17);
            p.line(6, 8);
            p.close();
            break;
        case Glyph::code:
            p.polyline({{16, 18}, {22, 12}, {16, 6}});
            p.polyline({{8, 6}, {2, 12}, {8, 18}});
            break;
        case Glyph::box:
            // The outline is a closed hexagon; the polyline and the last line add the three inner
            // edges, which meet at (12, 12).
            p.move(12, 2.2);
            p.line(20.8, 7);
            p.line(20.8, 17);
            p.line(12, 21.8);
            p.line(3.2, 17);
            p.line(3.2, 7);
            p.close();
            p.polyline({{3.3, 7}, {12, 12}, {20.7, 7}});
            p.line(12, 22, 12, 12);
            break;
        case Glyph::minus: p.line(5, 12, 19, 12); break;
        case Glyph::plus:
            p.line(5, 12, 19, 12);
            p.line(12, 5, 12, 19);
            break;
        case Glyph::sliders:
            // Each track is broken by a 4-unit gap with its upright at one end: the top gap runs
            // from 10 to 14 with the upright at 14, the middle one has it at 8 and the bottom one
            // at 16.
            p.line(21, 4, 14, 4);
            p.line(10, 4, 3, 4);
            p.line(21, 12, 12, 12);
            p.line(8, 12, 3, 12);
            p.line(21, 20, 16, 20);
            p.line(12, 20, 3, 20);
            p.line(14, 2, 14, 6);
            p.line(8, 10, 8, 14);
            p.line(16, 18, 16, 22);
            break;
        case Glyph::chevronLeft: p.polyline({{15, 18}, {9, 12}, {15, 6}}); break;
        case Glyph::user:
            // The shoulders stay open at the bottom, so this path isn't closed.
            p.move(19, 21);
            p.line(19, 19);
            p.quad(15, 15, 19, 15);
            p.line(9, 15);
            p.quad(5, 19, 5, 15);
            p.line(5, 21);
            p.circle(12, 7, 4);
            break;
        case Glyph::gitBranch:
            p.line(6, 3, 6, 15);
            p.circle(18, 6, 3);
            p.circle(6, 18, 3);
            // The curve leaves the upper circle at its lowest point (18, 6 + 3) and ends at the
            // rightmost point (6 + 3, 18) of the lower one.
            p.move(18, 9);
            p.quad(9, 18, 17, 17);
            break;
        case Glyph::tag:
            p.move(4, 2.5);
            p.line(11.2, 2.5);
            p.line(21, 12.3);
            p.line(12.3, 21);
            p.line(2.5, 11.2);
            p.line(2.5, 4);
            // Ends on the starting point, so close() adds no visible edge but makes a join there
            // instead of two line ends.
            p.quad(4, 2.5, 2.5, 2.5);
            p.close();
            p.circle(7.5, 7.5, 1);
            break;
        case Glyph::message:
            p.move(3, 21);
            p.line(3, 5);
            p.quad(5, 3, 3, 3);
            p.line(19, 3);
            p.quad(21, 5, 21, 3);
            p.line(21, 15);
            p.quad(19, 17, 21, 17);
            p.line(7, 17);
            // The closing edge from (7, 17) to (3, 21) is the slanted side of the bubble's tail.
            p.close();
            break;
    }
    return path;
}

std::string_view LucideIcon::name(Glyph glyph) {
    for (const auto& [g, n] : glyphNames)
        if (g == glyph) return n;
    return "bot";
}

std::optional<LucideIcon::Glyph> LucideIcon::named(std::string_view name) {
    for (const auto& [g, n] : glyphNames)
        if (n == name) return g;
    return std::nullopt;
}

// Size 12 at (100, 100) covers 94 to 106 each way with a stroke 1 wide. The painter's pen, brush
// and hints are restored afterwards.
void LucideIcon::paint(QPainter& painter, QPointF centre) const {
    const QRectF square(centre.x() - size / 2, centre.y() - size / 2, size, size);
    QPen pen(color, lineWidth(size), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(glyph, square));
    painter.restore();
}

}  // namespace tarnwick
