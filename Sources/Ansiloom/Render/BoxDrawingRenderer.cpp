/*
 * Paints block elements, box-drawing lines and powerline shapes with QPainter. Block elements take
 * their rectangles from a constant table, and drawBlockElement scales those eighths into the cell.
 * The other glyphs go through BoxDrawingRenderer::draw, which rounds the cell to device pixels,
 * rescales the painter so that one unit is one pixel, and hands a Canvas to a shape function
 * chosen by code point. Straight strokes are filled by Canvas::box without antialiasing, while
 * curves, diagonals and powerline shapes switch it on between their own save and restore.
 */
#include "Ansiloom/Render/BoxDrawingRenderer.h"

#include <QPainterPath>
#include <QPen>

#include <array>
#include <cmath>
#include <vector>

namespace ansiloom::render {

namespace {

using R = BlockElementRect;
constexpr BlockAlpha F = BlockAlpha::full;

// U+2580 to U+259F in order; at most three rectangles each.
struct BlockEntry {
    std::array<R, 3> rects;
    // How many of the three rects are in use; mapping() cuts its span to this length so that the
    // unused ones never reach a caller.
    int count;
};
// The numbers are the left, right, top and bottom edges in eighths of the cell, y down: {4, 8, 0,
// 4} is the upper right quadrant.
constexpr R upperLeft{0, 4, 0, 4, F}, upperRight{4, 8, 0, 4, F}, lowerLeft{0, 4, 4, 8, F}, lowerRight{4, 8, 4, 8, F};
constexpr std::array<BlockEntry, 32> blockTable{{
    {{{{0, 8, 0, 4, F}}}, 1},                        // 2580 upper half
    {{{{0, 8, 7, 8, F}}}, 1},                        // 2581 lower eighth
    {{{{0, 8, 6, 8, F}}}, 1},                        // 2582 lower quarter
    {{{{0, 8, 5, 8, F}}}, 1},                        // 2583
    {{{{0, 8, 4, 8, F}}}, 1},                        // 2584 lower half
    {{{{0, 8, 3, 8, F}}}, 1},                        // 2585
    {{{{0, 8, 2, 8, F}}}, 1},                        // 2586
    {{{{0, 8, 1, 8, F}}}, 1},                        // 2587
    {{{{0, 8, 0, 8, F}}}, 1},                        // 2588 full block
    {{{{0, 7, 0, 8, F}}}, 1},                        // 2589 left seven eighths
    {{{{0, 6, 0, 8, F}}}, 1},                        // 258A
    {{{{0, 5, 0, 8, F}}}, 1},                        // 258B
    {{{{0, 4, 0, 8, F}}}, 1},                        // 258C left half
    {{{{0, 3, 0, 8, F}}}, 1},                        // 258D
    {{{{0, 2, 0, 8, F}}}, 1},                        // 258E
    {{{{0, 1, 0, 8, F}}}, 1},                        // 258F
    {{{{4, 8, 0, 8, F}}}, 1},                        // 2590 right half
    {{{{0, 8, 0, 8, BlockAlpha::light}}}, 1},        // 2591 light shade
    {{{{0, 8, 0, 8, BlockAlpha::medium}}}, 1},       // 2592 medium shade
    {{{{0, 8, 0, 8, BlockAlpha::dark}}}, 1},         // 2593 dark shade
    {{{{0, 8, 0, 1, F}}}, 1},                        // 2594 upper eighth
    {{{{7, 8, 0, 8, F}}}, 1},                        // 2595 right eighth
    {{{lowerLeft}}, 1},                              // 2596
    {{{lowerRight}}, 1},                             // 2597
    {{{upperLeft}}, 1},                              // 2598
    {{{upperLeft, lowerLeft, lowerRight}}, 3},       // 2599
    {{{upperLeft, lowerRight}}, 2},                  // 259A
    {{{upperLeft, upperRight, lowerLeft}}, 3},       // 259B
    {{{upperLeft, upperRight, lowerRight}}, 3},      // 259C
    {{{upperRight}}, 1},                             // 259D
    {{{upperRight, lowerLeft}}, 2},                  // 259E
    {{{upperRight, lowerLeft, lowerRight}}, 3},      // 259F
}};

// Arms of U+2500 to U+257F as up, right, down, left: 0 none, 1 light,
// 2 heavy, 3 double. Dashes, arcs and diagonals are marked apart below.
constexpr std::array<const char*, 128> boxArms{{
    "0101", "0202", "1010", "2020", "0101", "0202", "1010", "2020",  // 2500
    "0101", "0202", "1010", "2020", "0110", "0210", "0120", "0220",  // 2508
    "0011", "0012", "0021", "0022", "1100", "1200", "2100", "2200",  // 2510
    "1001", "1002", "2001", "2002", "1110", "1210", "2110", "1120",  // 2518
    "2120", "2210", "1220", "2220", "1011", "1012", "2011", "1021",  // 2520
    "2021", "2012", "1022", "2022", "0111", "0112", "0211", "0212",  // 2528
    "0121", "0122", "0221", "0222", "1101", "1102", "1201", "1202",  // 2530
    "2101", "2102", "2201", "2202", "1111", "1112", "1211", "1212",  // 2538
    "2111", "1121", "2121", "2112", "2211", "1122", "1221", "2212",  // 2540
    "1222", "2122", "2221", "2222", "0101", "0202", "1010", "2020",  // 2548
    "0303", "3030", "0310", "0130", "0330", "0013", "0031", "0033",  // 2550
    "1300", "3100", "3300", "1003", "3001", "3003", "1310", "3130",  // 2558
    "3330", "1013", "3031", "3033", "0313", "0131", "0333", "1303",  // 2560
    "3101", "3303", "1313", "3131", "3333", "0110", "0011", "1001",  // 2568
    "1100", "0000", "0000", "0000", "0001", "1000", "0100", "0010",  // 2570
    "0002", "2000", "0200", "0020", "0201", "1020", "0102", "2010",  // 2578
}};

}  // namespace

bool isBlockElement(char32_t cp) { return cp >= 0x2580 && cp <= 0x259F; }
// draw() relies on these two ranges: whatever passes and lies below 0xE0B0 is a valid index into
// the 128 entries of boxArms.
bool isBoxDrawing(char32_t cp) { return (cp >= 0x2500 && cp <= 0x257F) || (cp >= 0xE0B0 && cp <= 0xE0B7); }

// The span points into the constant table, so it stays valid for the whole run. The range check
// has to come first because cp - 0x2580 is the index: U+2599 gives entry 25 with three quadrants.
std::span<const BlockElementRect> BlockElementMapping::mapping(char32_t cp) {
    if (!isBlockElement(cp)) return {};
    const BlockEntry& e = blockTable[cp - 0x2580];
    return {e.rects.data(), static_cast<std::size_t>(e.count)};
}


double blockAlphaValue(BlockAlpha alpha) {
    switch (alpha) {
        case BlockAlpha::full: return 1.0;
        case BlockAlpha::dark: return 0.75;
        case BlockAlpha::medium: return 0.5;
        case BlockAlpha::light: return 0.25;
    }
    return 1.0;
}

// Exact comparison works because a double holds all four opacities exactly; 0.74 names no shade.
std::optional<BlockAlpha> blockAlphaFrom(double value) {
    for (BlockAlpha a : {BlockAlpha::full, BlockAlpha::dark, BlockAlpha::medium, BlockAlpha::light})
        if (blockAlphaValue(a) == value) return a;
    return std::nullopt;
}

namespace {

// The values equal the digits in boxArms, so subtracting '0' from a digit gives the weight.
enum Weight : int { none = 0, light = 1, heavy = 2, dbl = 3 };

// The cell in device pixels, y down from its top edge. Fills are whole
// pixels clamped into the cell.
struct Canvas {
    QPainter& painter;
    int width, height;  // pixels
    int minThickness;
    QColor color;
    // x1 and y1 are exclusive. Clamping lets callers pass strokes that overshoot a tiny cell, and
    // an empty or reversed span paints nothing.
    void box(int x0, int y0, int x1, int y1) const {
        x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, 0, width);
        y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
        if (x1 <= x0 || y1 <= y0) return;
        painter.fillRect(QRectF(x0, y0, x1 - x0, y1 - y0), color);
    }
};

// Each arm runs from its cell edge to a stop near the centre, and the stop depends on the arms
// that cross it, so that corners close and double lines stay hollow. L is the light width; a heavy
// line is 2 * L wide, and a double line is two strokes of L with a gap of L.
void linesChar(const Canvas& c, int up, int right, int down, int left, int L) {
    const int W = c.width, H = c.height;
    // Light and heavy bands, centred, with an odd spare pixel left below or to the right. H = 20
    // and L = 2 put the light band at 9 to 11 and the heavy one at 8 to 12. Cells of equal size
    // get equal bands, so strokes meet at the shared edge.
    const int yl0 = std::max(H - L, 0) / 2, yl1 = std::min(yl0 + L, H);
    const int yh0 = std::max(H - 2 * L, 0) / 2, yh1 = std::min(yh0 + 2 * L, H);
    const int xl0 = std::max(W - L, 0) / 2, xl1 = std::min(xl0 + L, W);
    const int xh0 = std::max(W - 2 * L, 0) / 2, xh1 = std::min(xh0 + 2 * L, W);
    // Outer edges of a double line, whose strokes flank the light band: 7 to 9 and 11 to 13 in the
    // same 20-pixel cell.
    const int yUpper0 = std::max(yl0 - L, 0), yLower1 = std::min(yl1 + L, H);
    const int xLeft0 = std::max(xl0 - L, 0), xRight1 = std::min(xl1 + L, W);

    // Where the vertical arms stop: R ends the up arm, Q starts the down arm.
    int R, Q;
    // Heavy is tested first because its band is wider than the light one: the up arm must run to
    // 12 and the down arm start at 8 to cross it fully.
    if (left == heavy || right == heavy) {
        R = yh1, Q = yh0;
    } else if (left == right && up != down) {
        // The up and down arms differ here. Without side arms they reach across the centre, so the
        // two halves of U+257F overlap from 9 to 11. With equal side arms they stop at the light
        // band's near edge: the stem of U+2534 ends at 9, where the bar begins, and that of U+2567
        // ends there too, keeping the gap between the double strokes open.
        if (left == none)
            R = yl1, Q = yl0;
        else
            R = yl0, Q = yl1;
    } else if (left == dbl || right == dbl) {
        // The vertical arms span both strokes of the double line: the stem of U+2552 starts at 7,
        // the top of the upper stroke, and so closes the corner.
        R = yLower1, Q = yUpper0;
    } else {
        R = yl1, Q = yl0;
    }
    // Where the horizontal arms stop: X ends the left arm, Xs starts the right.
    int X, Xs;
    // The same choice with the axes swapped. In a cell 10 wide with L = 2, the left arm of U+2524
    // ends at 4, where the vertical bar begins.
    if (up == heavy || down == heavy) {
        X = xh1, Xs = xh0;
    } else if (up == down && left != right) {
        if (up == none)
            X = xl1, Xs = xl0;
        else
            X = xl0, Xs = xl1;
    } else if (up == dbl || down == dbl) {
        X = xRight1, Xs = xLeft0;
    } else {
        X = xl1, Xs = xl0;
    }

    switch (up) {
        case light: c.box(xl0, 0, xl1, R); break;
        case heavy: c.box(xh0, 0, xh1, R); break;
        case dbl:
            // Each stroke of a double arm is cut on its own side: at the inner corner if the arm
            // on that side is double too, otherwise at the common stop. This leaves the centre of
            // U+256C open.
            c.box(xLeft0, 0, xl0, left == dbl ? yl0 : R);
            c.box(xl1, 0, xRight1, right == dbl ? yl0 : R);
            break;
    }
    switch (right) {
        case light: c.box(Xs, yl0, W, yl1); break;
        case heavy: c.box(Xs, yh0, W, yh1); break;
        case dbl:
            c.box(up == dbl ? xl1 : Xs, yUpper0, W, yl0);
            c.box(down == dbl ? xl1 : Xs, yl1, W, yLower1);
            break;
    }
    switch (down) {
        case light: c.box(xl0, Q, xl1, H); break;
        case heavy: c.box(xh0, Q, xh1, H); break;
        case dbl:
            // For U+2557 the left stroke starts at yl1, the inner corner, and the right one at Q,
            // the top of the upper stroke, which closes the outer corner.
            c.box(xLeft0, left == dbl ? yl1 : Q, xl0, H);
            c.box(xl1, right == dbl ? yl1 : Q, xRight1, H);
            break;
    }
    switch (left) {
        case light: c.box(0, yl0, X, yl1); break;
        case heavy: c.box(0, yh0, X, yh1); break;
        case dbl:
            c.box(0, yUpper0, up == dbl ? xl0 : X, yl0);
            c.box(0, yl1, down == dbl ? xl0 : X, yLower1);
            break;
    }
}

struct Dash {
    bool horizontal;
    int count;
    bool heavy;
};
std::optional<Dash> dashFor(char32_t cp) {
    switch (cp) {
        case 0x2504: return Dash{true, 3, false};
        case 0x2505: return Dash{true, 3, true};
        case 0x2506: return Dash{false, 3, false};
        case 0x2507: return Dash{false, 3, true};
        case 0x2508: return Dash{true, 4, false};
        case 0x2509: return Dash{true, 4, true};
        case 0x250A: return Dash{false, 4, false};
        case 0x250B: return Dash{false, 4, true};
        case 0x254C: return Dash{true, 2, false};
        case 0x254D: return Dash{true, 2, true};
        case 0x254E: return Dash{false, 2, false};
        case 0x254F: return Dash{false, 2, true};
        default: return std::nullopt;
    }
}

// The n dashes and n gaps add up to exactly the cell's length, so the pattern carries on into the
// next cell.
void dashed(const Canvas& c, const Dash& d, char32_t cp, int L, int baseThicknessPx) {
    const int n = d.count;
    const int t = d.heavy ? 2 * L : L;
    // The wanted gap: two-dash lines use the stroke (doubled for U+254E).
    int G = n == 2 ? (cp == 0x254C ? L : 2 * L) : std::max(L, 4);
    const int D = d.horizontal ? c.width : c.height;
    // With fewer than two pixels per dash, D / (2 * n) would be a gap of zero, so a solid line of
    // the base width stands in.
    if (D < 2 * n) {
        const int solid = std::max(baseThicknessPx, 1);
        if (d.horizontal) {
            const int y = std::max(c.height - solid, 0) / 2;
            c.box(0, y, c.width, y + solid);
        } else {
            const int x = std::max(c.width - solid, 0) / 2;
            c.box(x, 0, x + solid, c.height);
        }
        return;
    }
    // The cap leaves at least half of the length to the dashes. D = 16, n = 3 and L = 2 give a gap
    // of 2 and a rest of 10: dashes of 4, 3 and 3 pixels, the first one taking the remainder.
    const int gap = std::min(D / (2 * n), G);
    const int rest = D - n * gap;
    const int dash = rest / n, extra = rest % n;
    // Horizontal lines split one gap between the two ends of the cell: the numbers above place
    // dashes at 1 to 5, 7 to 10 and 12 to 15. Vertical lines start with a dash and leave a whole
    // gap at the bottom.
    int pos = d.horizontal ? gap / 2 : 0;
    for (int i = 0; i < n; ++i) {
        const int len = dash + (i < extra ? 1 : 0);
        if (d.horizontal) {
            const int y = std::max(c.height - t, 0) / 2;
            c.box(pos, y, pos + len, y + t);
        } else {
            const int x = std::max(c.width - t, 0) / 2;
            c.box(x, pos, x + t, pos + len);
        }
        pos += len + gap;
    }
}

enum class Corner { upLeft, upRight, downLeft, downRight };

// Two straight arms joined by a quarter ring; the corner names the two cell edges that the arms
// reach.
void arc(const Canvas& c, Corner corner, int t) {
    t = std::max(t, 1);
    const int W = c.width, H = c.height;
    const double h = t / 2.0;
    const int ys = std::max(H - t, 0) / 2, xs = std::max(W - t, 0) / 2;
    const double cy = ys + h, cx = xs + h;
    const double m = std::min(W, H);
    // Radius of the stroke's centre line, limited so that the bend fits into the shorter side and
    // never negative. W = 10, H = 20 and t = 2 give r = 3, with ring radii 4 and 2.
    const double r = std::min(0.3 * m, std::max(0.5 * m - h, 0.0));
    const double ro = h + r, ri = std::max(r - h, 0.0);
    const bool up = corner == Corner::upLeft || corner == Corner::upRight;
    const bool leftArm = corner == Corner::upLeft || corner == Corner::downLeft;
    // The arms' inner ends are rounded towards the bend, so a fractional end leaves no gap before
    // the ring.
    if (up)
        c.box(xs, 0, xs + t, static_cast<int>(std::ceil(cy - r)));
    else
        c.box(xs, static_cast<int>(std::floor(cy + r)), xs + t, H);
    if (leftArm)
        c.box(0, ys, static_cast<int>(std::ceil(cx - r)), ys + t);
    else
        c.box(static_cast<int>(std::floor(cx + r)), ys, W, ys + t);

    // The ring's centre lies between the two arms. For upLeft in the 10 by 20 cell it is (2, 7),
    // so at y = 7 the ring covers x from 4 to 6, exactly the width of the vertical arm.
    const double px = leftArm ? cx - r : cx + r;
    const double py = up ? cy - r : cy + r;
    // The quarter facing the cell centre, up to the opposite edges.
    const QRectF clip = QRectF(QPointF(leftArm ? px : 0, up ? py : 0), QPointF(leftArm ? W : px, up ? H : py));
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(QPointF(px, py), ro, ro);
    // Odd-even filling turns this ellipse into a hole. When the stroke is too thick for the radius
    // there is none, and the bend is a solid quarter disc.
    if (ri > 0) ring.addEllipse(QPointF(px, py), ri, ri);
    c.painter.save();
    c.painter.setRenderHint(QPainter::Antialiasing, true);
    c.painter.setClipRect(clip, Qt::IntersectClip);
    c.painter.fillPath(ring, c.color);
    c.painter.restore();
}

void diagonal(const Canvas& c, bool upperRightToLowerLeft, int L) {
    const double W = c.width, H = c.height;
    // The line runs past both corners along its own slope, so its flat caps do not end short of
    // the cell: W = 10 and H = 20 extend it by 0.25 across and 0.5 down.
    const double ex = std::min(1.0, W / H), ey = std::min(1.0, H / W);
    int w = std::max(L, c.minThickness);
    if (w > 1) w += 1;
    QPen pen(c.color, w, Qt::SolidLine, Qt::FlatCap);
    c.painter.save();
    c.painter.setRenderHint(QPainter::Antialiasing, true);
    c.painter.setPen(pen);
    if (upperRightToLowerLeft)
        c.painter.drawLine(QPointF(W + ex / 2, -ey / 2), QPointF(-ex / 2, H + ey / 2));
    else
        c.painter.drawLine(QPointF(-ex / 2, -ey / 2), QPointF(W + ex / 2, H + ey / 2));
    c.painter.restore();
}

void powerlineChar(const Canvas& c, char32_t cp, int thickness) {
    const double W = c.width, H = c.height;
    const double lineWidth = std::max(thickness, c.minThickness);
    c.painter.save();
    c.painter.setRenderHint(QPainter::Antialiasing, true);
    // The ellipses are centred on the left or right cell edge, so half of each lies outside; this
    // clip leaves the half round.
    c.painter.setClipRect(QRectF(0, 0, W, H), Qt::IntersectClip);
    const bool filled = cp == 0xE0B0 || cp == 0xE0B2 || cp == 0xE0B4 || cp == 0xE0B6;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    switch (cp) {
        case 0xE0B0:
        case 0xE0B1:
            path.moveTo(0, 0);
            path.lineTo(W, H / 2);
            path.lineTo(0, H);
            break;
        case 0xE0B2:
        case 0xE0B3:
            path.moveTo(W, 0);
            path.lineTo(0, H / 2);
            path.lineTo(W, H);
            break;
        case 0xE0B4:
        case 0xE0B5: path.addEllipse(QPointF(0, H / 2), W, H / 2); break;
        default: path.addEllipse(QPointF(W, H / 2), W, H / 2); break;
    }
    if (filled) {
        // Only the filled triangles are closed. The outlined ones stay open chevrons, with no line
        // along the cell edge.
        if (cp < 0xE0B4) path.closeSubpath();
        c.painter.fillPath(path, c.color);
    } else {
        c.painter.setPen(QPen(c.color, lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        c.painter.setBrush(Qt::NoBrush);
        c.painter.drawPath(path);
    }
    c.painter.restore();
}

}  // namespace

void BoxDrawingRenderer::draw(char32_t cp, QPainter& painter, QPointF cellOrigin, QSizeF cellSize, double scale,
                              const QColor& color, int baseThicknessPx) {
    if (!isBoxDrawing(cp) || scale <= 0) return;
    // 8.4 by 17 points at scale 2 become 17 by 34 pixels. The minimum of 1 also keeps the
    // divisions in diagonal() finite.
    const int W = std::max(1, static_cast<int>(std::lround(cellSize.width() * scale)));
    const int H = std::max(1, static_cast<int>(std::lround(cellSize.height() * scale)));
    const int s = std::max(1, static_cast<int>(std::lround(scale)));
    const int L = std::max(baseThicknessPx, s);
    painter.save();
    painter.translate(cellOrigin);
    // Undoes the device scale, so that the integer coordinates of the shape functions fall on
    // whole pixels.
    painter.scale(1 / scale, 1 / scale);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const Canvas canvas{painter, W, H, s, color};
    // Powerline code points go first because they would index far past boxArms. Dashes, arcs and
    // diagonals must also be caught before the table lookup, since their entries there are solid
    // lines, square corners or empty.
    if (cp >= 0xE0B0) {
        powerlineChar(canvas, cp, L);
    } else if (auto d = dashFor(cp)) {
        dashed(canvas, *d, cp, L, baseThicknessPx);
    } else if (cp >= 0x256D && cp <= 0x2570) {
        constexpr Corner corners[] = {Corner::downRight, Corner::downLeft, Corner::upLeft, Corner::upRight};
        arc(canvas, corners[cp - 0x256D], L);
    } else if (cp >= 0x2571 && cp <= 0x2573) {
        // U+2573 passes both tests and gets both strokes.
        if (cp != 0x2572) diagonal(canvas, true, L);
        if (cp != 0x2571) diagonal(canvas, false, L);
    } else {
        // U+2552 reads "0310": no up arm, double right, light down, no left arm.
        const char* arms = boxArms[cp - 0x2500];
        linesChar(canvas, arms[0] - '0', arms[1] - '0', arms[2] - '0', arms[3] - '0', L);
    }
    painter.restore();
}

void drawBlockElement(QPainter& painter, std::span<const BlockElementRect> rects, const QRectF& cell, double scale,
                      const QColor& color, bool antiAlias) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, antiAlias);
    for (const BlockElementRect& r : rects) {
        double x0 = cell.left() + cell.width() * r.x0 / 8, x1 = cell.left() + cell.width() * r.x1 / 8;
        double y0 = cell.top() + cell.height() * r.y0 / 8, y1 = cell.top() + cell.height() * r.y1 / 8;
        // Near edges go down and far edges up: at scale 1, a 3/8 block in a cell 10 wide that
        // starts at 0 ends at 4 instead of 3.75. A scale of zero or less skips the snapping, which
        // divides by it.
        if (!antiAlias && scale > 0) {
            x0 = std::floor(x0 * scale) / scale, y0 = std::floor(y0 * scale) / scale;
            x1 = std::ceil(x1 * scale) / scale, y1 = std::ceil(y1 * scale) / scale;
        }
        if (x1 <= x0 || y1 <= y0) continue;
        // Starts from the caller's colour for each rectangle, so a shade is applied once: alpha
        // 0.8 with the medium shade gives 0.4.
        QColor c = color;
        c.setAlphaF(static_cast<float>(std::min(color.alphaF() * blockAlphaValue(r.alpha), 1.0)));
        painter.fillRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)), c);
    }
    painter.restore();
}

}  // namespace ansiloom::render
