// Box-drawing and block glyphs against masks worked out by hand from the
// band and arm rules: '#' is a covered pixel, '.' an empty one.

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ansiloom/Render/BoxDrawingRenderer.h"

using namespace ansiloom::render;

namespace {

QImage drawCell(char32_t cp, int w, int h, int thickness, double scale = 1) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BoxDrawingRenderer::draw(cp, painter, QPointF(0, 0), QSizeF(w / scale, h / scale), scale, Qt::white, thickness);
    return image;
}

std::vector<std::string> mask(const QImage& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) row += qAlpha(image.pixel(x, y)) >= 128 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> repeat(const std::string& row, int n) { return std::vector<std::string>(n, row); }
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct MaskCase {
    const char* name;
    char32_t codePoint;
    int width, height, thickness;
    std::vector<std::string> expected;
};

TEST(BoxDrawingRenderer, MatchesHandWorkedMasks) {
    // 10x20 with L = 1: light bands y [9,10), x [4,5); heavy y [9,11), x [4,6).
    // 9x17 with L = 2: light bands y [7,9), x [3,5).
    const std::vector<MaskCase> cases = {
        {"light cross runs each arm through the centre", 0x253C, 10, 20, 1,
         join({repeat("....#.....", 9), {"##########"}, repeat("....#.....", 10)})},
        {"light cross, L=2 in 9x17", 0x253C, 9, 17, 2,
         join({repeat("...##....", 7), repeat("#########", 2), repeat("...##....", 8)})},
        {"heavy cross", 0x254B, 10, 20, 1,
         join({repeat("....##....", 9), repeat("##########", 2), repeat("....##....", 9)})},
        {"double cross leaves the centre empty", 0x256C, 10, 20, 1,
         join({repeat("...#.#....", 8), {"####.#####", "..........", "####.#####"}, repeat("...#.#....", 9)})},
        {"double horizontal: two strokes across", 0x2550, 10, 20, 1,
         join({repeat("..........", 8), {"##########", "..........", "##########"}, repeat("..........", 9)})},
        {"tee stops its left arm at the vertical line", 0x2524, 10, 20, 1,
         join({repeat("....#.....", 9), {"#####....."}, repeat("....#.....", 10)})},
        {"a lone left arm reaches the far edge of the band", 0x2574, 10, 20, 1,
         join({repeat("..........", 9), {"#####....."}, repeat("..........", 10)})},
        {"triple dash, 20 px: dashes 4, 4, 3 from x = 1", 0x2504, 20, 10, 1,
         join({repeat("....................", 4), {".####...####...###.."}, repeat("....................", 5)})},
        {"triple dash in 5 px is one solid line", 0x2504, 5, 10, 1,
         join({repeat(".....", 4), {"#####"}, repeat(".....", 5)})},
        {"vertical triple dash starts at the top edge", 0x2506, 10, 20, 1,
         join({repeat("....#.....", 4), repeat("..........", 3), repeat("....#.....", 4), repeat("..........", 3),
               repeat("....#.....", 3), repeat("..........", 3)})},
        {"a code point outside every table draws nothing", 0x25A0, 10, 20, 1, repeat("..........", 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mask(drawCell(c.codePoint, c.width, c.height, c.thickness)), c.expected);
    }
}

TEST(BoxDrawingRenderer, RoundedCornerIsARingOrADisc) {
    // 10x20, L = 1: r = 3, inner radius 2.5, corner point (7.5, 12.5). The
    // pixel at the corner point is inside the hole; one at radius 3 is on the ring.
    const QImage ring = drawCell(0x256D, 10, 20, 1);
    EXPECT_EQ(qAlpha(ring.pixel(7, 12)), 0);
    EXPECT_GT(qAlpha(ring.pixel(4, 12)), 128);
    // Stubs: down arm from floor(9.5 + 3) = 12 at x = 4, right arm from 7 at y = 9.
    EXPECT_GT(qAlpha(ring.pixel(4, 19)), 250);
    EXPECT_GT(qAlpha(ring.pixel(9, 9)), 250);
    EXPECT_EQ(qAlpha(ring.pixel(0, 0)), 0);
    // 6x6 with L = 4: r = 1 is not above half the thickness: a quarter disc
    // of radius 3 about (4, 4), filled at its centre.
    const QImage disc = drawCell(0x256D, 6, 6, 4);
    EXPECT_GT(qAlpha(disc.pixel(3, 3)), 250);
    EXPECT_GT(qAlpha(disc.pixel(2, 3)), 200);
}

TEST(BlockElementMapping, ShadesFillTheCellAtTheirOpacity) {
    struct Case {
        char32_t codePoint;
        int alpha;
    };
    for (const Case& c : {Case{0x2591, 64}, Case{0x2592, 128}, Case{0x2593, 191}, Case{0x2588, 255}}) {
        SCOPED_TRACE(std::to_string(c.codePoint));
        QImage image(10, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            drawBlockElement(p, BlockElementMapping::mapping(c.codePoint), QRectF(0, 0, 10, 20), 1, Qt::white, false);
        }
        for (QPoint at : {QPoint(0, 0), QPoint(9, 19), QPoint(5, 10)}) EXPECT_NEAR(qAlpha(image.pixel(at)), c.alpha, 1);
    }
    EXPECT_TRUE(BlockElementMapping::mapping(0x25A0).empty());
    EXPECT_EQ(blockAlphaFrom(0.5), BlockAlpha::medium);
    EXPECT_EQ(blockAlphaFrom(0.6), std::nullopt);
}

TEST(BlockElementMapping, LowerEighthSnapsOutwardToWholePixels) {
    // 9x17: the lower eighth spans y 14.875..17, snapped out to 14..17.
    QImage image(9, 17, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        drawBlockElement(p, BlockElementMapping::mapping(0x2581), QRectF(0, 0, 9, 17), 1, Qt::white, false);
    }
    EXPECT_EQ(join({repeat(".........", 14), repeat("#########", 3)}), mask(image));
}

TEST(BoxDrawingRenderer, NeighboursJoinWithoutSeam) {
    // Ten U+2500 cells of 7.3 points at scale 1.25, each cell's edges rounded
    // to device pixels as the view places them, alternately red and blue:
    // every pixel of the line belongs to exactly the cell whose pixels it
    // lies in, so there is neither a gap nor an overlap.
    const double scale = 1.25, cw = 7.3, ch = 15;
    const int width = static_cast<int>(std::lround(cw * 10 * scale));
    QImage image(width, static_cast<int>(std::lround(ch * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.scale(scale, scale);
        for (int i = 0; i < 10; ++i) {
            const double x0 = std::round(scale * cw * i) / scale, x1 = std::round(scale * cw * (i + 1)) / scale;
            BoxDrawingRenderer::draw(0x2500, p, QPointF(x0, 0), QSizeF(x1 - x0, ch), scale,
                                     i % 2 ? Qt::blue : Qt::red, 1);
        }
    }
    int lineRow = -1;
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(0, y)) > 0) lineRow = y;
    ASSERT_GE(lineRow, 0);
    for (int x = 0; x < width; ++x) {
        SCOPED_TRACE(x);
        int cell = 0;
        while (cell < 9 && std::lround(scale * cw * (cell + 1)) <= x) ++cell;
        EXPECT_EQ(image.pixel(x, lineRow), cell % 2 ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
        EXPECT_EQ(qAlpha(image.pixel(x, lineRow + 1)), 0);
    }
}

}  // namespace
