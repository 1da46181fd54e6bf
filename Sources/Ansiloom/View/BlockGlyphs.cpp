/*
 * Supplies block elements as rectangles from a constant table and paints line glyphs and
 * separators straight onto a QPainter. blockElementRects leaves the painting to its caller, while
 * drawBoxDrawing takes one path by code point: separators, diagonals, arcs, dashed lines, then
 * plain arms. That order matters: the separators have no entry in boxArms and must have returned
 * before it is indexed, and arcs and dashes also have arms there that would otherwise be drawn as
 * plain lines. Once the painter's state is saved, each path restores it before returning.
 */
#include "Ansiloom/View/BlockGlyphs.h"

#include <QPainterPath>

#include <array>
#include <cmath>
#include <vector>

namespace ansiloom::view {

namespace {

using R = BlockElementRect;
constexpr BlockAlpha F = BlockAlpha::full;

// U+2580 to U+259F in order; at most three rectangles each.
struct BlockEntry {
    // Each rectangle reads left, right, top, bottom in eighths of the cell, counted from the top
    // left: {0, 8, 7, 8} is the full width of the lowest eighth. Slots from `count` on are filler.
    std::array<R, 3> rects;
    int count;
};
// The four quadrants of a cell, which U+2596 to U+259F combine. Three quadrants form an L shape
// that no single rectangle covers, hence up to three entries.
constexpr R upperLeft{0, 4, 0, 4, F}, upperRight{4, 8, 0, 4, F}, lowerLeft{0, 4, 4, 8, F}, lowerRight{4, 8, 4, 8, F};
// The position is the code point minus 0x2580, so rows must stay in code point order.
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

// Number of dashes of the dashed lines, else 0.
int dashCount(char32_t cp) {
    // Only the number of dashes comes from here; direction and weight still come from boxArms.
    // U+2505 has the entry 0202 there, so it becomes three heavy horizontal dashes.
    switch (cp) {
        case 0x2504: case 0x2505: case 0x2506: case 0x2507: return 3;
        case 0x2508: case 0x2509: case 0x250A: case 0x250B: return 4;
        case 0x254C: case 0x254D: case 0x254E: case 0x254F: return 2;
        default: return 0;
    }
}

// The arcs share their arms with the light square corners (U+256D and U+250C are both 0110), so
// this test alone tells them apart.
bool isArc(char32_t cp) { return cp >= 0x256D && cp <= 0x2570; }

}  // namespace

bool isBlockElement(char32_t cp) { return cp >= 0x2580 && cp <= 0x259F; }
// The second range lies outside boxArms, so a true result is not enough to index that table.
bool isBoxDrawing(char32_t cp) { return (cp >= 0x2500 && cp <= 0x257F) || (cp >= 0xE0B0 && cp <= 0xE0B7); }

std::span<const BlockElementRect> blockElementRects(char32_t cp) {
    if (!isBlockElement(cp)) return {};
    const BlockEntry& e = blockTable[cp - 0x2580];
    // The span points into the constant table, so it stays valid for the whole run of the program
    // and nobody has to free it.
    return {e.rects.data(), static_cast<std::size_t>(e.count)};
}

void drawBoxDrawing(QPainter& painter, char32_t cp, const QRectF& cell, double scale, const QColor& color,
                    int thickness) {
    if (!isBoxDrawing(cp)) return;
    painter.save();
    // Line widths are device pixels turned into points: a thickness of 1 at scale 2 gives 0.5
    // light and 1.0 heavy. A thickness below 1 counts as 1, so a line never vanishes; `scale` is a
    // divisor and must not be zero.
    const double light = std::max(thickness, 1) / scale;
    const double heavy = light * 2;
    // Rounds the centre to a whole device pixel: 4.25 at scale 2 is 8.5 pixels, which rounds to 9
    // and gives 4.5.
    const double cx = std::round((cell.center().x()) * scale) / scale;
    const double cy = std::round((cell.center().y()) * scale) / scale;
    // Arms and dashes are filled rectangles, and a pen would add its own width around them. The
    // stroked shapes below set a pen themselves.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);

    if (cp >= 0xE0B0) {
        // Powerline separators: triangles and half circles, solid or outlined.
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // Three independent choices describe the eight separators: U+E0B6, for example, points
        // left, is round and is solid.
        const bool pointsRight = cp == 0xE0B0 || cp == 0xE0B1 || cp == 0xE0B4 || cp == 0xE0B5;
        const bool round = cp >= 0xE0B4;
        const bool solid = cp == 0xE0B0 || cp == 0xE0B2 || cp == 0xE0B4 || cp == 0xE0B6;
        const double l = cell.left(), r = cell.right(), t = cell.top(), b = cell.bottom();
        if (round) {
            // The ellipse is two cells wide and centred on the flat side, so just half of it falls
            // inside the cell: pointing right in a cell from 0 to 10, it spans -10 to 10.
            const QRectF ellipse = pointsRight ? QRectF(l - cell.width(), t, cell.width() * 2, cell.height())
                                               : QRectF(l, t, cell.width() * 2, cell.height());
            path.arcMoveTo(ellipse, pointsRight ? 90 : 90);
            // Qt measures angles counter-clockwise from three o'clock, so 90 is the top. A sweep
            // of -180 runs down the right side and 180 down the left; both end at the bottom.
            path.arcTo(ellipse, 90, pointsRight ? -180 : 180);
        } else {
            path.moveTo(pointsRight ? l : r, t);
            path.lineTo(pointsRight ? r : l, cell.center().y());
            path.lineTo(pointsRight ? l : r, b);
        }
        if (solid) {
            // Joins the two ends along the flat side. The outlined forms stay open, so they get no
            // line on that edge.
            path.closeSubpath();
            painter.drawPath(path);
        } else {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(color, light));
            painter.drawPath(path);
        }
        painter.restore();
        return;
    }

    if (cp >= 0x2571 && cp <= 0x2573) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(color, light));
        // U+2571 takes only this rising line and U+2572 only the falling one below; U+2573 passes
        // both tests and becomes a cross.
        if (cp != 0x2572) painter.drawLine(QPointF(cell.right(), cell.top()), QPointF(cell.left(), cell.bottom()));
        if (cp != 0x2571) painter.drawLine(QPointF(cell.left(), cell.top()), QPointF(cell.right(), cell.bottom()));
        painter.restore();
        return;
    }

    // The index is 0 to 127 here, as isBoxDrawing has passed and the separators have returned.
    // U+251D reads 1210: light up, heavy right, light down, nothing left.
    const char* arms = boxArms[cp - 0x2500];
    const int up = arms[0] - '0', right = arms[1] - '0', down = arms[2] - '0', left = arms[3] - '0';

    if (isArc(cp)) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(color, light, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        // Half the shorter side keeps the curve inside the cell. A 10 by 20 cell gets 5, which
        // leaves about 5 of the vertical arm straight.
        const double rx = std::min(cell.width(), cell.height()) / 2;
        QPainterPath path;
        const QPointF c(cx, cy);
        // An arc has exactly one vertical and one horizontal arm, so testing `up` and `right`
        // settles both.
        const QPointF vertical(cx, up ? cell.top() : cell.bottom());
        const QPointF horizontal(right ? cell.right() : cell.left(), cy);
        path.moveTo(vertical);
        const QPointF v2(cx, cy + (up ? -rx : rx));
        const QPointF h2(cx + (right ? rx : -rx), cy);
        path.lineTo(v2);
        // With the centre as control point the curve leaves each arm in that arm's own direction,
        // so there is no kink.
        path.quadTo(c, h2);
        path.lineTo(horizontal);
        painter.drawPath(path);
        painter.restore();
        return;
    }

    // Weight 3 maps to light because a double arm consists of two light lines; weight 0 does too,
    // so `widest` is never below light.
    auto width = [&](int w) { return w == 2 ? heavy : light; };
    const int dashes = dashCount(cp);
    // One arm from the centre to an edge; double arms are two thin lines.
    auto arm = [&](int weight, bool horizontalArm, bool positive) {
        if (weight == 0) return;
        // The distance of each double line from the centre: with light 1 they lie at -1.5 and 1.5,
        // leaving 2 clear between them.
        const double gap = light * 1.5;
        const double widest = std::max({width(up), width(down), width(left), width(right)});
        // Arms overlap the centre so that joins have no notch.
        const double reach = (weight == 3 ? gap + light : widest) / 2;
        // `offset` moves the line sideways, and `positive` means the arm runs right or down. The
        // rectangle starts `reach` beyond the centre: 1 when the widest arm is 2.
        auto line = [&](double offset, double w) {
            QRectF r;
            if (horizontalArm) {
                const double y = cy + offset - w / 2;
                r = positive ? QRectF(QPointF(cx - reach, y), QPointF(cell.right(), y + w))
                             : QRectF(QPointF(cell.left(), y), QPointF(cx + reach, y + w));
            } else {
                const double x = cx + offset - w / 2;
                r = positive ? QRectF(QPointF(x, cy - reach), QPointF(x + w, cell.bottom()))
                             : QRectF(QPointF(x, cell.top()), QPointF(x + w, cy + reach));
            }
            painter.drawRect(r);
        };
        if (weight == 3) {
            line(-gap, light);
            line(gap, light);
        } else {
            line(0, width(weight));
        }
    };
    if (dashes > 0) {
        // A straight line broken into equal dashes with gaps between them.
        const bool horizontalLine = left || right;
        // Both arms of a dashed entry have the same weight, so reading one is enough.
        const double w = width(horizontalLine ? left : up);
        const double length = horizontalLine ? cell.width() : cell.height();
        const double step = length / dashes;
        for (int i = 0; i < dashes; ++i) {
            // A margin of 15% on both sides of a dash keeps the rhythm across cells. Three dashes
            // in a width of 12 start at 0.6, 4.6 and 8.6, each 2.8 long, with gaps of 1.2 that
            // also hold over the cell border.
            const double a = i * step + step * 0.15, span = step * 0.7;
            if (horizontalLine)
                painter.drawRect(QRectF(cell.left() + a, cy - w / 2, span, w));
            else
                painter.drawRect(QRectF(cx - w / 2, cell.top() + a, w, span));
        }
        painter.restore();
        return;
    }
    // Absent arms return at once, so U+2574 (0001) draws only its left arm.
    arm(up, false, false);
    arm(down, false, true);
    arm(left, true, false);
    arm(right, true, true);
    painter.restore();
}

}  // namespace ansiloom::view
