/*
 * Checks the icon drawing code from its text parsers up to finished pixels, and the table of
 * status sprites. The parser tests turn paths into short text or bounding boxes and compare those.
 * The drawing tests render icons to images and probe the alpha or colour of chosen pixels, so they
 * need no reference pictures. Unreadable input is expected to shorten or drop a shape, never to
 * hang or fail the call.
 */
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Controls/LucideIcons.h"
#include "Tarnwick/UI/Sprites/TarnwickSprite.h"

namespace tarnwick {
namespace {

// Writes a path as text that the tables can compare, with four significant digits. A cubic curve
// is stored as three elements, its two control points and its end, and each appears as a "C"
// entry.
QString points(const QPainterPath& p) {
    QStringList out;
    for (int i = 0; i < p.elementCount(); ++i) {
        const auto e = p.elementAt(i);
        const char* kind = e.isMoveTo() ? "M" : e.isLineTo() ? "L" : "C";
        out << QStringLiteral("%1%2,%3").arg(QLatin1String(kind)).arg(e.x, 0, 'g', 4).arg(e.y, 0, 'g', 4);
    }
    return out.join(' ');
}

TEST(LucideTest, PathData) {
    struct Case {
        const char* d;
        double scale;
        const char* expected;
    };
    // Pairs that follow a move are lines, so "m1 1 2 2" runs from (1,1) by (2,2) to (3,3). The
    // scale applies to the summed position: 3 plus .01, doubled, is 6.02. An unsupported command,
    // a missing number or one too large for a double stops the reading but keeps what came before.
    // Z shows as a line back to the start.
    const Case cases[] = {
        {"M4 6h1v4", 1, "M4,6 L5,6 L5,10"},
        {"m1 1 2 2", 1, "M1,1 L3,3"},
        {"M3 12h.01", 2, "M6,24 L6.02,24"},
        {"M1 1Q2 2 3 3", 1, "M1,1"},
        {"M1 1L2", 1, "M1,1"},
        {"M1 1L1e999 2", 1, "M1,1"},
        {"M1 1L2 2Z", 1, "M1,1 L2,2 L1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(points(Lucide::parsePathData(QString::fromLatin1(c.d), c.scale)), c.expected);
    }
}

TEST(LucideTest, ArcsEndExactlyAndNonFiniteRadiiDoNotHang) {
    // "0-8" is two numbers, since a minus sign starts a new one: the arc ends 0 across and 8 up
    // from (14,12).
    const QPainterPath p = Lucide::parsePathData("M14 12a4 4 0 0 0 0-8H6v8Z", 1);
    // The arc ends at (14,4), the line runs to (6,4) and on to (6,12).
    bool sawArcEnd = false;
    // The arc's end lies in the middle of the element list, with the lines after it, so the whole
    // list is searched.
    for (int i = 0; i < p.elementCount(); ++i)
        if (std::abs(p.elementAt(i).x - 14) < 1e-9 && std::abs(p.elementAt(i).y - 4) < 1e-9) sawArcEnd = true;
    EXPECT_TRUE(sawArcEnd);
    // Radii too small for the end points are enlarged; the arc still ends there.
    const QPainterPath small = Lucide::parsePathData("M0 0A1 1 0 0 1 10 0", 1);
    // The end points are 10 apart but a radius of 1 spans only 2, so both radii must grow to 5.
    const auto last = small.elementAt(small.elementCount() - 1);
    EXPECT_DOUBLE_EQ(last.x, 10);
    EXPECT_DOUBLE_EQ(last.y, 0);
    // A radius written as 1e999 is unreadable: the path stops before the arc.
    EXPECT_EQ(points(Lucide::parsePathData("M0 0A1e999 1 0 0 1 10 0", 1)), "M0,0");
}

// A second decimal point or a minus sign starts a new number even without a separator: "0.5.5" is
// 0.5 and 0.5. Unlike path data, a list skips a number that is too large and reads on, so the 2
// after -1e999 is kept.
TEST(LucideTest, PointLists) {
    EXPECT_EQ(Lucide::numbers("7 8 3 12 7 16"), (std::vector<double>{7, 8, 3, 12, 7, 16}));
    EXPECT_EQ(Lucide::numbers("0.5.5,-1e999 2"), (std::vector<double>{0.5, 0.5, 2}));
    EXPECT_EQ(Lucide::numbers("1-2"), (std::vector<double>{1, -2}));
}

TEST(LucideTest, ElementScannerReadsDrawableElementsInOrder) {
    struct Case {
        const char* name;
        const char* markup;
        double scale;
        const char* expected;  // each path's points, " | " between paths
    };
    // An element that lacks a needed attribute adds no path and the scan continues, but an element
    // that isn't terminated ends it. A polygon is closed with a line back to its first point, a
    // polyline isn't. Point lists need two full points: three numbers are too few, and a fifth is
    // dropped because it has no partner. Names must match whole, or linearGradient would be drawn
    // as a line and the id attribute read as path data.
    const Case cases[] = {
        {"mixed, wrappers and comments add nothing",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="24"><g><path d="M1 2L3 4"/><!-- note -->)"
         R"(<line x1="1" y1="2" x2="3" y2="4"/></g><polyline points="7 8 3 12 7 16"/>)"
         R"(<polygon points="1 1 2 2 3 1"/></svg>)",
         1, "M1,2 L3,4 | M1,2 L3,4 | M7,8 L3,12 L7,16 | M1,1 L2,2 L3,1 L1,1"},
        {"scaled", R"(<line x1="1" y1="2" x2="3" y2="4"/>)", 2, "M2,4 L6,8"},
        {"required attribute missing or not a number",
         R"(<line x1="1" y1="2" x2="3"/><circle cx="1" cy="1"/><circle cx="a" cy="1" r="1"/><path/>)"
         R"(<rect width="2"/><ellipse cx="1" cy="1" rx="1"/><line x1="1" y1="1" x2="1e999" y2="1"/>)",
         1, ""},
        {"a skipped element does not stop the scan", R"(<line x1="1"/><line x1="0" y1="0" x2="1" y2="1"/>)", 1,
         "M0,0 L1,1"},
        {"point lists: three numbers skipped, a fifth ignored",
         R"(<polyline points="1 2 3"/><polyline points="1 2 3 4 5"/>)", 1, "M1,2 L3,4"},
        {"unterminated element ends the scan", R"(<line x1="0" y1="0" x2="1" y2="1"/><line x1="5")", 1,
         "M0,0 L1,1"},
        {"unclosed quote gives no value", R"(<path d="M1 1L2 2/>)", 1, ""},
        {"names match whole: no gradient line, no id for d",
         R"(<linearGradient x1="0" y1="0" x2="1" y2="1"/><path id="a" d="M1 1L2 2"/>)", 1, "M1,1 L2,2"},
        {"path data stops at Q, keeping the move", R"(<path d="M1 1Q2 2 3 3"/>)", 1, "M1,1"},
        {"no markup", "plain text > with no elements", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList out;
        // Paths are joined in the order of the markup, so this also checks the drawing order.
        for (const QPainterPath& p : Lucide::parseSVGElements(QString::fromUtf8(c.markup), c.scale)) out << points(p);
        EXPECT_EQ(out.join(QStringLiteral(" | ")), c.expected);
    }
}

TEST(LucideTest, ElementScannerShapes) {
    struct Case {
        const char* markup;
        double scale;
        QRectF bounds;
        // Square and rounded rectangles have the same bounds, so only the presence of curve
        // elements tells whether the corner radius was applied.
        bool curved;
    };
    // The bounds are in scaled units: at scale 2, x 3, y 1 and size 4 by 2 become 6, 2 and 8 by 4.
    // For the circle, centre 12 less radius 10 gives 2, and the width is 20.
    const Case cases[] = {
        {R"(<rect width="4" height="2"/>)", 1, {0, 0, 4, 2}, false},
        {R"(<rect x="3" y="1" width="4" height="2" rx="1"/>)", 2, {6, 2, 8, 4}, true},
        {R"(<rect x="3" y="1" width="4" height="2" rx="0"/>)", 1, {3, 1, 4, 2}, false},
        // An rx written before x is its own attribute, not x.
        {R"(<rect rx="2" x="3" y="1" width="4" height="2"/>)", 1, {3, 1, 4, 2}, true},
        {R"(<circle cx="12" cy="12" r="10"/>)", 1, {2, 2, 20, 20}, true},
        {R"(<ellipse cx="12" cy="5" rx="9" ry="3"/>)", 1, {3, 2, 18, 6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        const auto paths = Lucide::parseSVGElements(QString::fromUtf8(c.markup), c.scale);
        ASSERT_EQ(paths.size(), 1u);
        const QRectF b = paths[0].boundingRect();
        EXPECT_NEAR(b.x(), c.bounds.x(), 1e-9);
        EXPECT_NEAR(b.y(), c.bounds.y(), 1e-9);
        EXPECT_NEAR(b.width(), c.bounds.width(), 1e-9);
        EXPECT_NEAR(b.height(), c.bounds.height(), 1e-9);
        bool curved = false;
        for (int i = 0; i < paths[0].elementCount(); ++i) curved |= paths[0].elementAt(i).isCurveTo();
        EXPECT_EQ(curved, c.curved);
    }
}

using Maker = QIcon (*)(double, const QColor&);

// The image has size times dpr pixels on each side, so size 24 at ratio 2 gives 48.
QImage render(const QIcon& icon, int size, double dpr) { return icon.pixmap(QSize(size, size), dpr).toImage(); }

// Alpha of the pixel under grid point (x, y) of a `grid`-unit design.
int alphaAt(const QImage& image, double x, double y, double grid = 24) {
    // Pixels per design unit. In a 48-pixel image of a 24-unit design this is 2, so the point
    // (12,15) reads pixel (24,30).
    const double k = image.width() / grid;
    return qAlpha(image.pixel(static_cast<int>(x * k), static_cast<int>(y * k)));
}

TEST(LucideTest, IconsDrawAtTheirPixelSize) {
    struct Case {
        const char* name;
        Maker maker;
        double grid;
        // Points in design units: ink must cover the lit ones and leave the dark ones empty. The
        // dark points lie in hollows and gaps, so a shape that is filled or misplaced fails.
        std::vector<QPointF> lit, dark;
    };
    const Case cases[] = {
        {"chevronDown apex and the hollow above it", &Lucide::chevronDown, 24, {{12, 15}, {6, 9}, {18, 9}},
         {{12, 11}, {12, 18}}},
        {"x centre and the gaps between its arms", &Lucide::x, 24, {{12, 12}, {6.5, 6.5}}, {{12, 6}, {6, 12}}},
        {"plus: both bars in one path", &Lucide::plus, 24, {{12, 12}, {5.5, 12}, {12, 18.5}}, {{7, 7}}},
        {"gitBranch: arc bulges to the lower right", &Lucide::gitBranch, 24, {{15.36, 15.36}, {6, 10}, {21, 6}},
         {{9, 11}, {18, 6}}},
        {"rotateCw: open between 308 degrees and the start", &Lucide::rotateCw, 24, {{12, 21}, {3, 12}, {21, 12}},
         {{12, 12}}},
        {"agentTree: connector lit, capsule hollow", &Lucide::agentTree, 400, {{202.1, 169.05}, {201.1, 239.75}},
         {{98, 204.5}, {297.7, 112.9}}},
    };
    // The four combinations give images of 24, 48, 48 and 96 pixels, and the same design points
    // must hold in each.
    for (const Case& c : cases) {
        for (const int size : {24, 48}) {
            for (const double dpr : {1.0, 2.0}) {
                SCOPED_TRACE(testing::Message() << c.name << " size " << size << " dpr " << dpr);
                const QImage image = render(c.maker(size, Qt::black), size, dpr);
                // alphaAt derives its scale from the image width, so with a wrong width the checks
                // below would probe the wrong places.
                ASSERT_EQ(image.width(), static_cast<int>(size * dpr));
                // Lit points may fall on a softened edge, so an alpha above 100 is enough; dark
                // points must be fully transparent.
                for (QPointF p : c.lit) EXPECT_GT(alphaAt(image, p.x(), p.y(), c.grid), 100) << p.x() << "," << p.y();
                for (QPointF p : c.dark) EXPECT_EQ(alphaAt(image, p.x(), p.y(), c.grid), 0) << p.x() << "," << p.y();
            }
        }
    }
}

TEST(LucideTest, SharpAtTheBackingScaleAndStrokeFollowsSize) {
    // At twice the pixel ratio the apex is a solid 2-pixel-radius join, not a
    // blurred upscale of a 1x bitmap.
    const QPixmap pixmap = Lucide::chevronDown(24, Qt::black).pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    // The apex (12,15) doubled is pixel (24,30). It lies inside the stroke, so its alpha is full
    // if the icon was drawn at this resolution.
    EXPECT_EQ(qAlpha(pixmap.toImage().pixel(24, 30)), 255);
    // Coordinates and stroke width both follow the size, so the ink grows
    // with the area: four times from 24 to 48 (twice if the width stayed).
    auto ink = [](const QImage& image) {
        // The sum of all alpha values stands for the inked area, with partly covered edge pixels
        // counted in proportion.
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    // The tolerance of 0.3 leaves room for edge smoothing, yet stays far from the 2 that a fixed
    // stroke width would give.
    const double ratio = ink(render(Lucide::x(48, Qt::black), 48, 1)) / ink(render(Lucide::x(24, Qt::black), 24, 1));
    EXPECT_NEAR(ratio, 4, 0.3);
}

TEST(LucideTest, EveryIconStaysInsideItsBox) {
    // The list is kept by hand, so a new icon is covered only once it is added here.
    const std::pair<const char*, Maker> makers[] = {
        {"chevronDown", &Lucide::chevronDown}, {"chevronRight", &Lucide::chevronRight},
        {"chevronLeft", &Lucide::chevronLeft}, {"fileText", &Lucide::fileText},
        {"gitBranch", &Lucide::gitBranch},     {"globe", &Lucide::globe},
        {"code", &Lucide::code},               {"rotateCw", &Lucide::rotateCw},
        {"compass", &Lucide::compass},         {"send", &Lucide::send},
        {"devtools", &Lucide::devtools},       {"plus", &Lucide::plus},
        {"search", &Lucide::search},           {"image", &Lucide::image},
        {"terminal", &Lucide::terminal},       {"unfoldHorizontal", &Lucide::unfoldHorizontal},
        {"columns2", &Lucide::columns2},       {"panelLeft", &Lucide::panelLeft},
        {"x", &Lucide::x},                     {"maximize2", &Lucide::maximize2},
        {"minimize2", &Lucide::minimize2},     {"agentTree", &Lucide::agentTree},
    };
    for (const auto& [name, maker] : makers) {
        SCOPED_TRACE(name);
        // Painted into the middle of a larger canvas: anything drawn past the
        // 24-unit box lands on the margin.
        QImage canvas(72, 72, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&canvas);
            // Painting straight onto the canvas matters: a pixmap of the icon's own size would cut
            // off any overhang and hide it. The 48-pixel icon covers pixels 12 to 59 of 72, which
            // leaves a margin of 12 on each side.
            maker(48, Qt::black).paint(&painter, QRect(12, 12, 48, 48));
        }
        int inside = 0, outside = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const bool inBox = x >= 12 && x < 60 && y >= 12 && y < 60;
                // Any alpha above zero counts, so even a faint smoothed edge outside the box
                // fails.
                if (qAlpha(canvas.pixel(x, y)) > 0) ++(inBox ? inside : outside);
            }
        // Without this check an icon that draws nothing would pass.
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);
    }
}

TEST(LucideTest, ColourIsTakenWhenTheIconIsMade) {
    QColor colour(200, 30, 40);
    const QIcon icon = Lucide::x(48, colour);
    // The first icon is already made, so changing the variable must not reach it; the icon has to
    // hold its own copy of the colour.
    colour = Qt::blue;
    const QIcon blue = Lucide::x(48, colour);
    // Pixel (24,24) is the design's centre (12,12), where the arms cross. It is fully covered, so
    // the colour isn't mixed with the background.
    EXPECT_EQ(render(icon, 48, 1).pixelColor(24, 24), QColor(200, 30, 40));
    EXPECT_EQ(render(blue, 48, 1).pixelColor(24, 24), QColor(Qt::blue));
    // Copies share the recipe and colour.
    const QIcon copy = icon;
    EXPECT_EQ(render(copy, 48, 1).pixelColor(24, 24), QColor(200, 30, 40));
}

TEST(LucideTest, SvgIcons) {
    const QImage ring = render(Lucide::svg(R"(<circle cx="12" cy="12" r="10"/>)", 24, Qt::black), 24, 1);
    // The circle's top is at y = 12 - 10 = 2, so this pixel lies on the stroke.
    EXPECT_GT(qAlpha(ring.pixel(12, 2)), 100);
    EXPECT_EQ(qAlpha(ring.pixel(12, 12)), 0);  // stroked, never filled
    // Unreadable markup is a blank icon of the asked size.
    for (const char* markup : {"", "<path d=\"Q\"/>", "<<<>", "<circle"}) {
        SCOPED_TRACE(markup);
        const QImage blank = render(Lucide::svg(QString::fromUtf8(markup), 24, Qt::black), 24, 1);
        // The loops below read 24 by 24 pixels, so a smaller image has to stop the test first.
        ASSERT_EQ(blank.size(), QSize(24, 24));
        bool any = false;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) any |= qAlpha(blank.pixel(x, y)) != 0;
        EXPECT_FALSE(any);
    }
    // Far-off coordinates draw what falls inside and return.
    const QImage far = render(
        Lucide::svg(R"(<line x1="-1e300" y1="12" x2="1e300" y2="12"/><circle cx="1e300" cy="0" r="1e300"/>)", 24,
                    Qt::black),
        24, 1);
    // 1e300 is still a finite double, unlike the 1e999 of the parser tests, so these shapes can
    // reach the drawing step. What counts is that the call returns an image of the right size; the
    // pixels aren't checked.
    EXPECT_EQ(far.size(), QSize(24, 24));
}

TEST(TarnwickSpriteTest, NineSpritesOfSevenBySeven) {
    const auto& t = TarnwickSprite::table();
    EXPECT_EQ(t.size(), 9u);
    EXPECT_FALSE(t.at("done").loops);
    EXPECT_FALSE(t.at("failed").loops);
    // With the size check above, this map fixes the set of keys: at() throws for a sprite that
    // isn't listed, so nine sprites that all pass are these nine.
    const std::map<std::string, std::size_t> frameCounts = {{"running", 5}, {"thinking", 6}, {"approval", 6},
                                                            {"input", 6},   {"stalled", 4},  {"done", 6},
                                                            {"failed", 5},  {"idle", 4},     {"logo", 1}};
    for (const auto& [key, sprite] : t) {
        SCOPED_TRACE(key);
        EXPECT_EQ(sprite.frames.size(), frameCounts.at(key));
        // The index of the frame shown at rest. The cast turns a negative index into a huge
        // number, so this one comparison checks both ends of the range.
        EXPECT_LT(static_cast<std::size_t>(sprite.still), sprite.frames.size());
        for (const auto& frame : sprite.frames) {
            ASSERT_EQ(frame.size(), 7u);
            for (const auto& row : frame) {
                EXPECT_EQ(row.size(), 7u);
                // A cell is one of five characters; the search finds the first that is none of
                // them and prints the row.
                EXPECT_EQ(row.find_first_not_of(".#o+-"), std::string::npos) << row;
            }
        }
    }
    // The logo: outline full, accents mid, nothing outside rows and columns 1-5.
    const auto& logo = t.at("logo").frames[0];
    EXPECT_EQ(logo[0], ".......");
    EXPECT_EQ(logo[2], ".#+.+#.");
    EXPECT_EQ(logo[3], ".#.+.#.");
    // This sprite doesn't loop, so its last frame is where it comes to rest, and that must be the
    // logo. A change to the logo has to be made in both.
    EXPECT_EQ(t.at("done").frames.back(), logo);
}

}  // namespace
}  // namespace tarnwick
