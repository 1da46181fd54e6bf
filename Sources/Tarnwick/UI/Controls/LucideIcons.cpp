/*
 * Turns vector recipes into QIcons that are drawn afresh at whatever size is asked for. Most
 * builders hand make() a callback that strokes paths laid out on a 24-unit grid; make() wraps it
 * in a RecipeEngine, which calls it with the side of the target square. Coordinates are multiplied
 * by the scale while the paths are built, so the pen width has to be scaled separately. SVG markup
 * takes the same route: parseSVGElements() cuts it into elements, elementPath() converts the
 * shapes it knows, and path data goes through parsePathData() and appendArc(). Elements that yield
 * no path are skipped without a report.
 */
#include "Tarnwick/UI/Controls/LucideIcons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <cmath>
#include <optional>
#include <utility>

namespace tarnwick {

namespace {

// Reads a double and refuses infinities and NaN: "1e999" would otherwise
// become infinity and leave an arc with no defined segment count.
std::optional<double> finiteNumber(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A cursor over path data. It keeps a reference, so the string must outlive it. peek() does no
// bounds check: call atEnd() first, which also skips the separators before the next token.
class Reader {
public:
    explicit Reader(const QString& d) : d_(d) {}
    void skipSeparators() {
        while (i_ < d_.size() && (d_[i_] == QLatin1Char(' ') || d_[i_] == QLatin1Char(','))) ++i_;
    }
    bool atEnd() {
        skipSeparators();
        return i_ >= d_.size();
    }
    QChar peek() const { return d_[i_]; }
    void advance() { ++i_; }
    // Path data may leave out separators, so a character that cannot continue the number ends it:
    // "10-5" gives 10 and -5, "1.5.5" gives 1.5 and .5, while the minus in "1e-5" belongs to the
    // exponent. An empty or malformed run gives nullopt.
    std::optional<double> number() {
        skipSeparators();
        const qsizetype start = i_;
        bool dot = false, exponent = false;
        while (i_ < d_.size()) {
            const QChar c = d_[i_];
            if (c.isDigit()) {
                ++i_;
            } else if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
                exponent = true;
                ++i_;
            } else if (c == QLatin1Char('.')) {
                if (dot && !exponent) break;
                dot = true;
                ++i_;
            } else if (c == QLatin1Char('-')) {
                const bool first = i_ == start;
                const bool afterE = i_ > start && (d_[i_ - 1] == QLatin1Char('e') || d_[i_ - 1] == QLatin1Char('E'));
                if (!first && !afterE) break;
                ++i_;
            } else {
                break;
            }
        }
        return finiteNumber(d_.mid(start, i_ - start));
    }

private:
    const QString& d_;
    qsizetype i_ = 0;
};

// The angle from u to v in radians, between -pi and pi. acos() gives its size and the cross
// product its sign; with y pointing down, positive is clockwise on screen. The clamp keeps a
// quotient that rounding pushed just past 1 from turning into NaN.
double signedAngle(double ux, double uy, double vx, double vy) {
    const double len = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (len == 0) return 0;
    double a = std::acos(std::clamp((ux * vx + uy * vy) / len, -1.0, 1.0));
    return ux * vy - uy * vx < 0 ? -a : a;
}

// Paints a recipe into whatever square it is given: the drawing runs again
// for every paint and every pixmap, at that pixmap's own pixel size.
class RecipeEngine final : public QIconEngine {
public:
    using Paint = std::function<void(QPainter&, double side)>;
    RecipeEngine(double size, Paint paint) : size_(size), paint_(std::move(paint)) {}

    // Centres the largest square that fits: a 40 by 24 rect gives side 24 and a left margin of 8.
    // Mode and state are ignored, so a disabled icon is drawn like a normal one.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const double side = std::min(rect.width(), rect.height());
        if (side <= 0) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        paint_(*painter, side);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return {};
        // A new QImage has uninitialised pixels, and the recipe covers just its strokes.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image under it is moved away.
            QPainter painter(&image);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        return QPixmap::fromImage(std::move(image));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        const int side = static_cast<int>(std::lround(size_));
        return {QSize(side, side)};
    }
    QIconEngine* clone() const override { return new RecipeEngine(size_, paint_); }
    QString key() const override { return QStringLiteral("tarnwick.recipe"); }

private:
    double size_;
    Paint paint_;
};

// One stroked path of a hand-drawn icon, in grid units.
class Trace {
public:
    // at_ stays in grid units while path_ receives scaled points, so quarter() can do its geometry
    // on the unscaled numbers.
    explicit Trace(double scale) : scale_(scale) {}
    Trace& move(double x, double y) {
        at_ = {x, y};
        path_.moveTo(at_ * scale_);
        return *this;
    }
    Trace& line(double x, double y) {
        at_ = {x, y};
        path_.lineTo(at_ * scale_);
        return *this;
    }
    // The quarter circle about (cx, cy) from the current point to (x, y);
    // both lie on it, so the turn's direction follows from the two radii.
    Trace& quarter(double cx, double cy, double x, double y) {
        // In fileText() the turn from (6, 2) to (4, 4) about (6, 4) has the radii (0, -2) and (-2,
        // 0). Their cross product is -4, so sweep is false and the corner runs anticlockwise on
        // screen.
        const QPointF to(x, y), a = at_ - QPointF(cx, cy), b = to - QPointF(cx, cy);
        const double r = std::hypot(a.x(), a.y());
        Lucide::appendArc(path_, at_, to, r, r, 0, false, a.x() * b.y() - a.y() * b.x() > 0, scale_);
        at_ = to;
        return *this;
    }
    Trace& close() {
        // at_ keeps the last point given, not the start of the closed subpath, so whatever follows
        // should begin with move().
        path_.closeSubpath();
        return *this;
    }
    // Refers to a member, so it is valid while the Trace lives; a temporary lasts until the
    // stroke() call it is passed to has returned.
    operator const QPainterPath&() const { return path_; }

private:
    double scale_;
    QPainterPath path_;
    QPointF at_;
};

QPainterPath polyline(std::initializer_list<QPointF> points, double scale) {
    QPainterPath path;
    bool first = true;
    for (QPointF p : points) {
        if (first)
            path.moveTo(p * scale);
        else
            path.lineTo(p * scale);
        first = false;
    }
    return path;
}

QPainterPath oval(double x, double y, double w, double h, double scale) {
    QPainterPath path;
    path.addEllipse(QRectF(x * scale, y * scale, w * scale, h * scale));
    return path;
}

QPainterPath circle(double cx, double cy, double r, double scale) { return oval(cx - r, cy - r, 2 * r, 2 * r, scale); }

QPainterPath roundedSquare(double x, double y, double side, double radius, double scale) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x * scale, y * scale, side * scale, side * scale), radius * scale, radius * scale);
    return path;
}

// The element name must be whole: "<line" does not match "<linearGradient".
bool isElement(QStringView element, QLatin1StringView name) {
    if (!element.startsWith(QLatin1Char('<')) || !element.mid(1).startsWith(name)) return false;
    const QChar next = element.size() > name.size() + 1 ? element[name.size() + 1] : QLatin1Char('>');
    return next.isSpace() || next == QLatin1Char('/') || next == QLatin1Char('>');
}

// The text of name="…" where the name stands whole (after white space), so
// "rx" is never read for "x" nor "id" for "d"; no closing quote, no value.
std::optional<QString> attributeText(QStringView element, QLatin1StringView name) {
    const QString needle = name + QLatin1String("=\"");
    for (qsizetype at = element.indexOf(needle); at >= 0; at = element.indexOf(needle, at + 1)) {
        if (at == 0 || !element[at - 1].isSpace()) continue;
        const qsizetype begin = at + needle.size();
        const qsizetype end = element.indexOf(QLatin1Char('"'), begin);
        if (end < 0) return std::nullopt;
        return element.mid(begin, end - begin).toString();
    }
    return std::nullopt;
}

// An absent attribute and one that is not a plain number look the same to the caller: "24px" gives
// nullopt too.
std::optional<double> attribute(QStringView element, QLatin1StringView name) {
    const auto text = attributeText(element, name);
    return text ? finiteNumber(*text) : std::nullopt;
}

// Converts one element, brackets included, into a scaled path. Nullopt makes the caller skip it,
// as when a coordinate the shape needs is missing.
std::optional<QPainterPath> elementPath(QStringView e, double s) {
    using L = QLatin1StringView;
    if (isElement(e, L("path"))) {
        const auto d = attributeText(e, L("d"));
        if (!d) return std::nullopt;
        return Lucide::parsePathData(*d, s);
    }
    if (isElement(e, L("line"))) {
        const auto x1 = attribute(e, L("x1")), y1 = attribute(e, L("y1"));
        const auto x2 = attribute(e, L("x2")), y2 = attribute(e, L("y2"));
        if (!x1 || !y1 || !x2 || !y2) return std::nullopt;
        return polyline({{*x1, *y1}, {*x2, *y2}}, s);
    }
    const bool polygon = isElement(e, L("polygon"));
    if (polygon || isElement(e, L("polyline"))) {
        const auto text = attributeText(e, L("points"));
        const std::vector<double> n = text ? Lucide::numbers(*text) : std::vector<double>{};
        // Two points are the minimum. A number left over at the end is dropped: with five numbers
        // the loop adds the second point and leaves n[4] unread.
        if (n.size() < 4) return std::nullopt;
        QPainterPath path;
        path.moveTo(n[0] * s, n[1] * s);
        for (std::size_t i = 2; i + 1 < n.size(); i += 2) path.lineTo(n[i] * s, n[i + 1] * s);
        if (polygon) path.closeSubpath();
        return path;
    }
    if (isElement(e, L("rect"))) {
        const auto w = attribute(e, L("width")), h = attribute(e, L("height"));
        if (!w || !h) return std::nullopt;
        // Position and corner radius fall back to 0, while width and height have no default. The
        // one rx rounds the corners in both directions.
        const QRectF r(attribute(e, L("x")).value_or(0) * s, attribute(e, L("y")).value_or(0) * s, *w * s, *h * s);
        const double rx = attribute(e, L("rx")).value_or(0);
        QPainterPath path;
        if (rx > 0)
            path.addRoundedRect(r, rx * s, rx * s);
        else
            path.addRect(r);
        return path;
    }
    if (isElement(e, L("circle"))) {
        const auto cx = attribute(e, L("cx")), cy = attribute(e, L("cy")), r = attribute(e, L("r"));
        if (!cx || !cy || !r) return std::nullopt;
        return circle(*cx, *cy, *r, s);
    }
    if (isElement(e, L("ellipse"))) {
        const auto cx = attribute(e, L("cx")), cy = attribute(e, L("cy"));
        const auto rx = attribute(e, L("rx")), ry = attribute(e, L("ry"));
        if (!cx || !cy || !rx || !ry) return std::nullopt;
        return oval(*cx - *rx, *cy - *ry, 2 * *rx, 2 * *ry, s);
    }
    return std::nullopt;  // svg, g, closing tags, comments and the rest
}

}  // namespace

// Converts an SVG endpoint arc to its centre form and appends it as cubic curves. Rotation is in
// degrees, points and radii are in grid units, and scale is applied as points are emitted. The
// path must already stand at from * scale: from serves the geometry and is not moved to.
void Lucide::appendArc(QPainterPath& path, QPointF from, QPointF to, double rx, double ry, double rotation,
                       bool largeArc, bool sweep, double scale) {
    // Without two usable radii there is no ellipse; a straight line still carries the path to its
    // end point, where the next command expects it.
    if (rx == 0 || ry == 0 || from == to || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotation)) {
        path.lineTo(to * scale);
        return;
    }
    const double phi = rotation * M_PI / 180.0, cosP = std::cos(phi), sinP = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    // Half the chord, turned into the ellipse's own axes, with the middle of the chord as origin.
    const double x1 = cosP * dx + sinP * dy, y1 = -sinP * dx + cosP * dy;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Above 1 the radii are too short to reach both points, and they grow by one factor until they
    // just do. From (0, 0) to (10, 0) with both radii 2, x1 is -5 and lambda is 6.25, so they
    // become 2 * 2.5 = 5, half the chord.
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Once the radii have grown, num is 0 in theory and may round to slightly below it; max()
    // keeps sqrt() from returning NaN.
    double c = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // In general two ellipses of this size and tilt pass through both points, and the sign of c
    // picks the centre that suits the two flags.
    if (largeArc == sweep) c = -c;
    const double cxp = c * rx * y1 / ry, cyp = -c * ry * x1 / rx;
    const double cx = cosP * cxp - sinP * cyp + (from.x() + to.x()) / 2;
    const double cy = sinP * cxp + cosP * cyp + (from.y() + to.y()) / 2;
    const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
    const double theta1 = signedAngle(1, 0, ux, uy);
    double delta = signedAngle(ux, uy, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // signedAngle() reports the shorter way round. A turn against the sweep flag is replaced by
    // the rest of the circle: in rotateCw() -52 degrees becomes 308.
    if (sweep && delta < 0) delta += 2 * M_PI;
    if (!sweep && delta > 0) delta -= 2 * M_PI;
    // Extreme radii can overflow the products above and end in NaN, which must not reach the cast
    // to int below.
    if (!std::isfinite(delta)) {
        path.lineTo(to * scale);
        return;
    }
    // A cubic covers at most a quarter turn, which keeps it close to the true arc: 308 degrees
    // gives four pieces of 77. k is the handle length relative to the derivative, about 0.552 for
    // a full quarter. It takes the sign of step, so the handles point along the travel in both
    // directions.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (M_PI / 2))));
    const double step = delta / n, k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
        const double px = rx * std::cos(t), py = ry * std::sin(t);
        return QPointF(cx + cosP * px - sinP * py, cy + sinP * px + cosP * py);
    };
    auto derivative = [&](double t) {
        const double px = -rx * std::sin(t), py = ry * std::cos(t);
        return QPointF(cosP * px - sinP * py, sinP * px + cosP * py);
    };
    double t = theta1;
    for (int i = 0; i < n; ++i) {
        const QPointF p0 = point(t), p1 = point(t + step);
        // The last piece ends on `to` itself and not on the computed point, so rounding leaves no
        // gap before the next segment.
        path.cubicTo((p0 + k * derivative(t)) * scale, (p1 - k * derivative(t + step)) * scale,
                     (i == n - 1 ? to : p1) * scale);
        t += step;
    }
}

// Runs path data one command at a time. current, start and lastControl are absolute and unscaled;
// scaling happens as points enter the path. A missing argument or a command outside the switch
// returns what has been built so far, so a shape can come out in part.
QPainterPath Lucide::parsePathData(const QString& d, double scale) {
    QPainterPath path;
    Reader r(d);
    QPointF current(0, 0), start(0, 0), lastControl(0, 0);
    bool lastWasCurve = false;
    QChar previous = QLatin1Char(' ');
    while (!r.atEnd()) {
        QChar command;
        if (r.peek().isLetter()) {
            command = r.peek();
            r.advance();
        } else {
            // Arguments without a letter repeat the last command, except that further pairs after
            // a move are lines: "M2 3 4 5" moves to (2, 3) and draws to (4, 5). Data that begins
            // with a number meets the blank placeholder, which matches no case.
            command = previous == QLatin1Char('M')   ? QLatin1Char('L')
                      : previous == QLatin1Char('m') ? QLatin1Char('l')
                                                     : previous;
        }
        const bool relative = command.isLower();
        const QPointF origin = relative ? current : QPointF(0, 0);
        auto read = [&](int count, double* out) {
            for (int i = 0; i < count; ++i) {
                auto v = r.number();
                if (!v) return false;
                out[i] = *v;
            }
            return true;
        };
        // An arc takes seven arguments, the longest list here.
        double a[7];
        bool curve = false;
        switch (command.toUpper().unicode()) {
            case 'M':
                if (!read(2, a)) return path;
                current = start = origin + QPointF(a[0], a[1]);
                path.moveTo(current * scale);
                break;
            case 'L':
                if (!read(2, a)) return path;
                current = origin + QPointF(a[0], a[1]);
                path.lineTo(current * scale);
                break;
            case 'H':
                if (!read(1, a)) return path;
                // Just x changes; y stays that of current, in the absolute form as well.
                current.setX(origin.x() + a[0]);
                path.lineTo(current * scale);
                break;
            case 'V':
                if (!read(1, a)) return path;
                current.setY(origin.y() + a[0]);
                path.lineTo(current * scale);
                break;
            case 'C': {
                if (!read(6, a)) return path;
                const QPointF c1 = origin + QPointF(a[0], a[1]), c2 = origin + QPointF(a[2], a[3]),
                              end = origin + QPointF(a[4], a[5]);
                path.cubicTo(c1 * scale, c2 * scale, end * scale);
                lastControl = c2;
                current = end;
                curve = true;
                break;
            }
            case 'S': {
                if (!read(4, a)) return path;
                // Mirrors the previous handle through the current point so the curves join
                // smoothly: lastControl (4, 2) and current (6, 4) give (8, 6). After a command
                // other than C or S there is nothing to mirror, and the handle sits on the current
                // point.
                const QPointF c1 = lastWasCurve ? 2 * current - lastControl : current;
                const QPointF c2 = origin + QPointF(a[0], a[1]), end = origin + QPointF(a[2], a[3]);
                path.cubicTo(c1 * scale, c2 * scale, end * scale);
                lastControl = c2;
                current = end;
                curve = true;
                break;
            }
            case 'A': {
                if (!read(7, a)) return path;
                const QPointF end = origin + QPointF(a[5], a[6]);
                appendArc(path, current, end, a[0], a[1], a[2], a[3] != 0, a[4] != 0, scale);
                current = end;
                break;
            }
            case 'Z':
                path.closeSubpath();
                // A relative command after the close counts from the start of the subpath.
                current = start;
                break;
            default: return path;  // Q, T and anything else end the path
        }
        lastWasCurve = curve;
        previous = command;
    }
    return path;
}

// Looser than Reader: a character that cannot belong to a number ends the token, and a token that
// does not parse, such as the empty one between two separators, is dropped. "10, 5-3" gives 10, 5
// and -3.
std::vector<double> Lucide::numbers(const QString& points) {
    std::vector<double> out;
    QString token;
    auto finish = [&] {
        if (auto v = finiteNumber(token)) out.push_back(*v);
        token.clear();
    };
    for (QChar c : points) {
        if (c.isDigit() && c.unicode() < 0x80) {
            token += c;
        } else if (c == QLatin1Char('.')) {
            if (token.contains(QLatin1Char('.'))) finish();
            token += c;
        } else if (c == QLatin1Char('-')) {
            finish();
            token = c;
        } else if (c == QLatin1Char('e') || c == QLatin1Char('E')) {
            token += c;
        } else {
            finish();
        }
    }
    // The text may end on a digit, with no separator to complete the last number.
    finish();
    return out;
}

// Walks the markup tag by tag and builds no tree: paths come out in document order, and attributes
// of an enclosing group have no effect on them. An opening bracket without a closing one ends the
// walk.
std::vector<QPainterPath> Lucide::parseSVGElements(const QString& markup, double scale) {
    std::vector<QPainterPath> paths;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = markup.indexOf(QLatin1Char('<'), at);
        if (open < 0) break;
        const qsizetype close = markup.indexOf(QLatin1Char('>'), open);
        if (close < 0) break;
        if (auto path = elementPath(QStringView(markup).mid(open, close - open + 1), scale))
            paths.push_back(std::move(*path));
        at = close + 1;
    }
    return paths;
}

// Colour and callback are copied into the icon, which paints after this call has returned. At a
// side of 48 pixels scale is 2 and the pen is 4 wide. stroke refers to the live painter, so a
// callback must use it at once and not keep it.
QIcon Lucide::make(double size, const QColor& color, Draw draw) {
    return QIcon(new RecipeEngine(size, [color, draw = std::move(draw)](QPainter& painter, double side) {
        const double scale = side / 24;
        const QPen pen(color, 2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const Stroke stroke = [&](const QPainterPath& path) { painter.strokePath(path, pen); };
        draw(stroke, scale);
    }));
}

// The markup is kept as text and parsed on each paint, because the resulting paths carry that
// paint's scale.
QIcon Lucide::svg(const QString& markup, double size, const QColor& color) {
    return make(size, color, [markup](const Stroke& stroke, double scale) {
        for (const QPainterPath& path : parseSVGElements(markup, scale)) stroke(path);
    });
}

// y grows downwards, so the middle point at y 15 is the lower tip.
QIcon Lucide::chevronDown(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) { stroke(polyline({{6, 9}, {12, 15}, {18, 9}}, s)); });
}

QIcon Lucide::chevronRight(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) { stroke(polyline({{9, 6}, {15, 12}, {9, 18}}, s)); });
}

QIcon Lucide::chevronLeft(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) { stroke(polyline({{15, 18}, {9, 12}, {15, 6}}, s)); });
}

QIcon Lucide::fileText(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(Trace(s)
                   .move(15, 2)
                   .line(6, 2)
                   .quarter(6, 4, 4, 4)
                   .line(4, 20)
                   .quarter(6, 20, 6, 22)
                   .line(18, 22)
                   .quarter(18, 20, 20, 20)
                   .line(20, 7)
                   .line(15, 2));
        stroke(Trace(s).move(14, 2).line(14, 6).quarter(16, 6, 16, 8).line(20, 8));
        stroke(polyline({{10, 9}, {16, 9}}, s));
        stroke(polyline({{8, 13}, {16, 13}}, s));
        stroke(polyline({{8, 17}, {16, 17}}, s));
    });
}

QIcon Lucide::gitBranch(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(polyline({{6, 3}, {6, 15}}, s));
        // The arc leaves the bottom of the upper circle at y 6 + 3 = 9 and arrives at the right
        // edge of the lower one at x 6 + 3 = 9. Moving a circle means moving that end as well.
        stroke(Trace(s).move(18, 9).quarter(9, 9, 9, 18));
        stroke(circle(18, 6, 3, s));
        stroke(circle(6, 18, 3, s));
    });
}

QIcon Lucide::globe(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(circle(12, 12, 10, s));
        stroke(polyline({{2, 12}, {22, 12}}, s));
        // Runs from x 7.2 to 16.8, 4.8 to either side of the outer circle's centre.
        stroke(oval(7.2, 2, 16.8 - 7.2, 20, s));
    });
}

QIcon Lucide::code(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(polyline({{16, 18}, {22, 12}, {16, 6}}, s));
        stroke(polyline({{8, 6}, {2, 12}, {8, 18}}, s));
    });
}

QIcon Lucide::rotateCw(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        // Three quarters and a bit of the circle, clockwise on screen from 3 o'clock.
        const double end = 308 * M_PI / 180;
        QPainterPath arc;
        // appendArc() does not move to its first point, so the path is placed there beforehand.
        arc.moveTo(21 * s, 12 * s);
        // 308 degrees is more than half a circle, hence the large-arc flag; without it the same
        // end points would be joined by a short arc about another centre.
        appendArc(arc, {21, 12}, {12 + 9 * std::cos(end), 12 + 9 * std::sin(end)}, 9, 9, 0, true, true, s);
        stroke(arc);
        stroke(polyline({{18.74, 5.74}, {21, 8}}, s));
        stroke(polyline({{21, 3}, {21, 8}, {16, 8}}, s));
    });
}

QIcon Lucide::compass(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(circle(12, 12, 10, s));
        stroke(Trace(s).move(16.24, 7.76).line(14.12, 14.12).line(7.76, 16.24).line(9.88, 9.88).close());
    });
}

QIcon Lucide::send(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(Trace(s).move(22, 2).line(15, 22).line(11, 13).line(2, 9).close());
        stroke(polyline({{22, 2}, {11, 13}}, s));
    });
}

QIcon Lucide::devtools(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(Trace(s)
                   .move(8, 3)
                   .line(7, 3)
                   .quarter(7, 5, 5, 5)
                   .line(5, 10)
                   .quarter(3, 10, 3, 12)
                   .quarter(3, 14, 5, 14)
                   .line(5, 19)
                   .quarter(7, 19, 7, 21)
                   .line(8, 21));
        // The first brace turned half way round the centre of the grid: (x, y) becomes (24 - x, 24
        // - y), so (8, 3) pairs with (16, 21). Change both together to keep them matched.
        stroke(Trace(s)
                   .move(16, 21)
                   .line(17, 21)
                   .quarter(17, 19, 19, 19)
                   .line(19, 14)
                   .quarter(21, 14, 21, 12)
                   .quarter(21, 10, 19, 10)
                   .line(19, 5)
                   .quarter(17, 5, 17, 3)
                   .line(16, 3));
    });
}

QIcon Lucide::plus(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        // The second move() starts a new subpath, so both bars go out in a single stroke.
        stroke(Trace(s).move(5, 12).line(19, 12).move(12, 5).line(12, 19));
    });
}

QIcon Lucide::search(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(circle(11, 11, 8, s));
        // The inner end lies 5.7 units each way from (11, 11), a distance of about 8.06 against
        // the radius of 8, so the handle's centre line stops at the ring.
        stroke(polyline({{21, 21}, {16.7, 16.7}}, s));
    });
}

QIcon Lucide::image(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(roundedSquare(3, 3, 18, 2, s));
        stroke(circle(9, 9, 2, s));
        stroke(polyline({{21, 15}, {17, 11}, {6, 21}}, s));
    });
}

QIcon Lucide::terminal(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(polyline({{4, 5}, {10, 11}, {4, 17}}, s));
        stroke(polyline({{12, 19}, {20, 19}}, s));
    });
}

QIcon Lucide::unfoldHorizontal(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(polyline({{16, 12}, {22, 12}}, s));
        stroke(polyline({{2, 12}, {8, 12}}, s));
        // Four dashes, 2 units long with gaps of 4, spanning y 2 to 22.
        for (double y : {2, 8, 14, 20}) stroke(polyline({{12, y}, {12, y + 2}}, s));
        stroke(polyline({{19, 15}, {22, 12}, {19, 9}}, s));
        stroke(polyline({{5, 9}, {2, 12}, {5, 15}}, s));
    });
}

QIcon Lucide::columns2(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(roundedSquare(3, 3, 18, 2, s));
        stroke(polyline({{12, 3}, {12, 21}}, s));
    });
}

QIcon Lucide::panelLeft(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(roundedSquare(3, 3, 18, 2, s));
        // Same frame as columns2(), with the divider a third of the way across: 6 of the 18 units
        // from the left edge.
        stroke(polyline({{9, 3}, {9, 21}}, s));
    });
}

QIcon Lucide::x(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(polyline({{18, 6}, {6, 18}}, s));
        stroke(polyline({{6, 6}, {18, 18}}, s));
    });
}

QIcon Lucide::maximize2(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        stroke(polyline({{15, 3}, {21, 3}, {21, 9}}, s));
        stroke(polyline({{9, 21}, {3, 21}, {3, 15}}, s));
        stroke(polyline({{21, 3}, {14, 10}}, s));
        stroke(polyline({{3, 21}, {10, 14}}, s));
    });
}

QIcon Lucide::minimize2(double size, const QColor& color) {
    return make(size, color, [](const Stroke& stroke, double s) {
        // Shares its diagonals with maximize2(), but the elbows sit at their inner ends, so the
        // arrows point inwards.
        stroke(polyline({{4, 14}, {10, 14}, {10, 20}}, s));
        stroke(polyline({{20, 10}, {14, 10}, {14, 4}}, s));
        stroke(polyline({{14, 10}, {21, 3}}, s));
        stroke(polyline({{3, 21}, {10, 14}}, s));
    });
}

QIcon Lucide::agentTree(double size, const QColor& color) {
    // Not the 24-unit icon pen: a 400-unit grid, 28-unit strokes, and
    // square-cut connectors so they meet the left node cleanly.
    return QIcon(new RecipeEngine(size, [color](QPainter& painter, double side) {
        const double u = side / 400;
        const QPen connector(color, 28 * u, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        // Both connectors start close to the right edge of the left capsule, 27.35 + 141.38 =
        // 168.73, at its middle height, 160.63 + 43.915 = 204.545. Moving that capsule means
        // moving them too.
        painter.strokePath(polyline({{169.2, 204.5}, {235, 133.6}}, u), connector);
        painter.strokePath(polyline({{169.3, 204.5}, {233, 275}}, u), connector);
        const QPen outline(color, 28 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const QRectF capsules[] = {
            {27.35, 160.63, 141.38, 87.83}, {226.99, 68.97, 141.37, 87.83}, {226.99, 252.29, 141.37, 87.83}};
        for (const QRectF& r : capsules) {
            QPainterPath path;
            // The radius 43.915 is half the capsule height of 87.83, which makes the ends
            // semicircles.
            path.addRoundedRect(QRectF(r.x() * u, r.y() * u, r.width() * u, r.height() * u), 43.915 * u, 43.915 * u);
            painter.strokePath(path, outline);
        }
    }));
}

}  // namespace tarnwick
