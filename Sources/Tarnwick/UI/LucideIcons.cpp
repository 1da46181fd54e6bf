/*
 * Reads SVG path and point strings and builds a QPainterPath from them. parsePathData walks the
 * string with a Reader, keeps the pen position in unscaled units and multiplies by the scale only
 * when it adds to the path. Arcs go to appendArc, which turns them into cubic segments. Both the
 * Reader and numbers() pass their tokens through finiteNumber, so no infinity or NaN gets in as a
 * coordinate.
 */
#include "Tarnwick/UI/LucideIcons.h"

#include <cmath>
#include <optional>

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

// A cursor over the path string. It keeps a reference and not a copy, so the string has to outlive
// it.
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
    // Needs a position inside the string, so atEnd() must have returned false just before.
    QChar peek() const { return d_[i_]; }
    void advance() { ++i_; }
    // Takes the longest run that still looks like one number, since SVG lets numbers touch:
    // "1.5.5" reads as 1.5 and .5, and "10-5" as 10 and -5. An empty run gives nullopt, which
    // callers treat as the end of the path.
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
                // A second dot starts the next number.
                if (dot && !exponent) break;
                dot = true;
                ++i_;
            } else if (c == QLatin1Char('-')) {
                const bool first = i_ == start;
                // A minus directly after the exponent letter belongs to the number, as in "1e-3".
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

// Angle from u to v in radians, negative when the cross product is negative: (1,0) to (0,-1) gives
// minus a quarter turn. A zero vector gives 0.
double signedAngle(double ux, double uy, double vx, double vy) {
    const double len = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (len == 0) return 0;
    // Rounding can push the quotient just past 1, where acos would return NaN.
    double a = std::acos(std::clamp((ux * vx + uy * vy) / len, -1.0, 1.0));
    return ux * vy - uy * vx < 0 ? -a : a;
}

}  // namespace

// Appends to the path from its current position, which must already be `from` times `scale`. All
// the geometry is done unscaled.
void Lucide::appendArc(QPainterPath& path, QPointF from, QPointF to, double rx, double ry, double rotation,
                       bool largeArc, bool sweep, double scale) {
    // An arc with no radius or no extent has no usable ellipse, so it becomes a straight line.
    if (rx == 0 || ry == 0 || from == to || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotation)) {
        path.lineTo(to * scale);
        return;
    }
    const double phi = rotation * M_PI / 180.0, cosP = std::cos(phi), sinP = std::sin(phi);
    // Half the chord, then turned into the ellipse's own axes, where the rotation drops out of the
    // equations.
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosP * dx + sinP * dy, y1 = -sinP * dx + cosP * dy;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    // Radii too small to span the two points grow until they just fit. With radii 1 and points 4
    // apart on a level line, lambda is 4 and both radii become 2.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // After the growth above num may come out slightly below zero; the max keeps the square root
    // defined.
    double c = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
    // Two ellipses pass through both points; the flags pick the centre on one side of the chord or
    // the other.
    if (largeArc == sweep) c = -c;
    const double cxp = c * rx * y1 / ry, cyp = -c * ry * x1 / rx;
    const double cx = cosP * cxp - sinP * cyp + (from.x() + to.x()) / 2;
    const double cy = sinP * cxp + cosP * cyp + (from.y() + to.y()) / 2;
    const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
    const double theta1 = signedAngle(1, 0, ux, uy);
    double delta = signedAngle(ux, uy, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
    // signedAngle returns the short way round, so the sweep flag may need the other way: -90
    // degrees with sweep set becomes 270.
    if (sweep && delta < 0) delta += 2 * M_PI;
    if (!sweep && delta > 0) delta -= 2 * M_PI;
    // Huge radii can overflow on the way here, and a NaN must not reach the cast to int below.
    if (!std::isfinite(delta)) {
        path.lineTo(to * scale);
        return;
    }
    // One cubic covers at most a quarter turn, so 270 degrees take three. From (1,0) to (0,1) with
    // radius 1 and sweep set, the centre is (0,0), n is 1 and k about 0.552.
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
        // The last segment ends on `to` itself, so rounding leaves no gap before the next command.
        path.cubicTo((p0 + k * derivative(t)) * scale, (p1 - k * derivative(t + step)) * scale,
                     (i == n - 1 ? to : p1) * scale);
        t += step;
    }
}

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
            // Coordinates without a letter repeat the previous command, but after a move they draw
            // lines: "M0 0 5 5" moves to (0,0) and draws to (5,5). At the very start `previous` is
            // a space, which ends the path in the default case.
            command = previous == QLatin1Char('M') ? QLatin1Char('L') : previous == QLatin1Char('m') ? QLatin1Char('l') : previous;
        }
        const bool relative = command.isLower();
        // Lower-case commands count from the pen, upper-case ones from zero.
        const QPointF origin = relative ? current : QPointF(0, 0);
        // Reads a fixed number of arguments. If one fails the caller returns what was built so
        // far, and the incomplete command adds nothing.
        auto read = [&](int count, double* out) {
            for (int i = 0; i < count; ++i) {
                auto v = r.number();
                if (!v) return false;
                out[i] = *v;
            }
            return true;
        };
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
            // Only x changes: from (3,4), "h5" goes to (8,4) and "H5" to (5,4).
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
            // The first control point mirrors the previous curve's second one: pen (10,0) and
            // control (8,3) give (12,-3). After anything but C or S it is the pen itself.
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
        default:
            return path;  // Q, T and anything else end the path
        }
        lastWasCurve = curve;
        previous = command;
    }
    return path;
}

std::vector<double> Lucide::numbers(const QString& points) {
    std::vector<double> out;
    QString token;
    // Ends the current token. An empty or unreadable one adds nothing, so runs of separators do no
    // harm.
    auto finish = [&] {
        if (auto v = finiteNumber(token)) out.push_back(*v);
        token.clear();
    };
    for (QChar c : points) {
        if (c.isDigit() && c.unicode() < 0x80) {
            token += c;
        } else if (c == QLatin1Char('.')) {
            // As in the Reader, a second dot starts a new number: "1.5.5" gives 1.5 and 0.5.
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
    finish();
    return out;
}

}  // namespace tarnwick
