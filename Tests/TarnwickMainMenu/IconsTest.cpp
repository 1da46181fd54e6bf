#include <QPainterPath>

#include <gtest/gtest.h>

#include "Tarnwick/UI/LucideIcons.h"
#include "Tarnwick/UI/TarnwickSprite.h"

namespace tarnwick {
namespace {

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
    const QPainterPath p = Lucide::parsePathData("M14 12a4 4 0 0 0 0-8H6v8Z", 1);
    // The arc ends at (14,4), the line runs to (6,4) and on to (6,12).
    bool sawArcEnd = false;
    for (int i = 0; i < p.elementCount(); ++i)
        if (std::abs(p.elementAt(i).x - 14) < 1e-9 && std::abs(p.elementAt(i).y - 4) < 1e-9) sawArcEnd = true;
    EXPECT_TRUE(sawArcEnd);
    // Radii too small for the end points are enlarged; the arc still ends there.
    const QPainterPath small = Lucide::parsePathData("M0 0A1 1 0 0 1 10 0", 1);
    const auto last = small.elementAt(small.elementCount() - 1);
    EXPECT_DOUBLE_EQ(last.x, 10);
    EXPECT_DOUBLE_EQ(last.y, 0);
    // A radius written as 1e999 is unreadable: the path stops before the arc.
    EXPECT_EQ(points(Lucide::parsePathData("M0 0A1e999 1 0 0 1 10 0", 1)), "M0,0");
}

TEST(LucideTest, PointLists) {
    EXPECT_EQ(Lucide::numbers("7 8 3 12 7 16"), (std::vector<double>{7, 8, 3, 12, 7, 16}));
    EXPECT_EQ(Lucide::numbers("0.5.5,-1e999 2"), (std::vector<double>{0.5, 0.5, 2}));
    EXPECT_EQ(Lucide::numbers("1-2"), (std::vector<double>{1, -2}));
}

TEST(TarnwickSpriteTest, NineSpritesOfSevenBySeven) {
    const auto& t = TarnwickSprite::table();
    EXPECT_EQ(t.size(), 9u);
    EXPECT_FALSE(t.at("done").loops);
    EXPECT_FALSE(t.at("failed").loops);
    const std::map<std::string, std::size_t> frameCounts = {{"running", 5}, {"thinking", 6}, {"approval", 6},
                                                            {"input", 6},   {"stalled", 4},  {"done", 6},
                                                            {"failed", 5},  {"idle", 4},     {"logo", 1}};
    for (const auto& [key, sprite] : t) {
        SCOPED_TRACE(key);
        EXPECT_EQ(sprite.frames.size(), frameCounts.at(key));
        EXPECT_LT(static_cast<std::size_t>(sprite.still), sprite.frames.size());
        for (const auto& frame : sprite.frames) {
            ASSERT_EQ(frame.size(), 7u);
            for (const auto& row : frame) {
                EXPECT_EQ(row.size(), 7u);
                EXPECT_EQ(row.find_first_not_of(".#o+-"), std::string::npos) << row;
            }
        }
    }
    // The logo: outline full, accents mid, nothing outside rows and columns 1-5.
    const auto& logo = t.at("logo").frames[0];
    EXPECT_EQ(logo[0], ".......");
    EXPECT_EQ(logo[2], ".#+.+#.");
    EXPECT_EQ(logo[3], ".#.+.#.");
    EXPECT_EQ(t.at("done").frames.back(), logo);
}

}  // namespace
}  // namespace tarnwick
