// The placement geometry shared by the view and the headless tools.

#include <gtest/gtest.h>

#include "Ansiloom/Images/ImagePlacement.h"
#include "Ansiloom/Images/KittyGraphicsTypes.h"

namespace ansiloom {
namespace {

using K = ImageSizeRequest::Kind;

// At scale 2 the bitmap measures 100 x 50 points, the size the unconstrained case starts from.
TEST(ImagePlacementTest, TargetSizeCellsAndAspect) {
    // A 200 x 100 bitmap on a display of scale 2 with cells of 8 x 16 points.
    struct Case {
        std::string_view name;
        ImageSizeRequest width;
        ImageSizeRequest height;
        bool preserve;
        double viewWidth;
        double w, h;
        int cols, rows;
        bool aspectFit;
    };
    // Columns and rows round up: 100 / 8 = 12.5 gives 13, and 50 / 16 = 3.125 gives 4. With one
    // side given, the other follows the 2:1 ratio, so 32 high becomes 64 wide. In the limited case
    // 1250 columns of 8 and 625 rows of 16 both span 10000.
    const Case cases[] = {
        {"natural size at scale 2", {}, {}, true, 1000, 100, 50, 13, 4, false},
        {"a view narrower than the bitmap", {K::percent, 100}, {}, true, 80, 80, 40, 10, 3, false},
        {"cells wide, auto high", {K::cells, 10}, {}, true, 1000, 80, 40, 10, 3, false},
        {"pixels high, auto wide", {}, {K::pixels, 32}, true, 1000, 64, 32, 8, 2, false},
        {"both given: fitted", {K::cells, 2}, {K::cells, 2}, true, 1000, 16, 32, 2, 2, true},
        {"both given, stretched", {K::cells, 2}, {K::cells, 2}, false, 1000, 16, 32, 2, 2, false},
        {"a billion cells is limited", {K::cells, 1'000'000'000}, {K::pixels, 1'000'000'000}, false, 1000,
         maxPlacementPixels, maxPlacementPixels, 1250, 625, false},
    };
    for (const Case& c : cases) {
        ImagePlacementRequest q;
        // Image and bitmap size are set alike, so these cases do not show which of the two a
        // result came from.
        q.imageWidth = q.bitmapWidth = 200;
        q.imageHeight = q.bitmapHeight = 100;
        q.width = c.width;
        q.height = c.height;
        q.preserveAspectRatio = c.preserve;
        q.cellWidth = 8;
        q.cellHeight = 16;
        q.viewWidth = c.viewWidth;
        q.viewHeight = 400;
        q.scale = 2;
        const auto g = computeImagePlacement(q, false);
        // Fatal, since the geometry is dereferenced below; a case without one ends the whole loop.
        ASSERT_TRUE(g) << c.name;
        EXPECT_DOUBLE_EQ(g->width, c.w) << c.name;
        EXPECT_DOUBLE_EQ(g->height, c.h) << c.name;
        EXPECT_EQ(std::pair(g->cols, g->rows), std::pair(c.cols, c.rows)) << c.name;
        EXPECT_EQ(g->aspectFit, c.aspectFit) << c.name;
    }
}

TEST(ImagePlacementTest, BitmapIsLimitedToTheViewInPoints) {
    const ImageSizeRequest natural{}, viewWide{K::percent, 100};
    const struct {
        double viewWidth;
        int bitmapWidth;
        double scale;
        ImageSizeRequest expected;
    } cases[] = {
        {1080, 1920, 2, natural},  // 960 points fit
        {960, 1920, 2, natural},   // exactly as wide as the view
        {900, 1920, 2, viewWide},  {1080, 1920, 1, viewWide},
        {1080, 1920, 0, viewWide},  // no scale known: one pixel per point
    };
    // The bitmap's width in points is compared with the view: 1920 / 2 = 960 exceeds 900 and
    // becomes 100 percent of the view, while an equal width stays natural.
    for (const auto& c : cases)
        EXPECT_EQ(bitmapWidthRequest(c.viewWidth, c.bitmapWidth, c.scale), c.expected)
            << c.viewWidth << " points, " << c.bitmapWidth << " pixels at " << c.scale;
}

// The requested width of 2 cells does not help: an image with a zero side yields no geometry.
TEST(ImagePlacementTest, SizeWithoutAreaPlacesNothing) {
    ImagePlacementRequest q;
    q.imageWidth = 0;
    q.imageHeight = 10;
    q.width = {K::cells, 2};
    q.cellWidth = 8;
    q.cellHeight = 16;
    EXPECT_FALSE(computeImagePlacement(q, false));
}

TEST(ImagePlacementTest, AspectFitRect) {
    // The smaller factor wins: 40 / 100 = 0.4 against 40 / 50 = 0.8. That gives 40 x 20, and the
    // 20 left over in height is split evenly, so y is 10.
    EXPECT_EQ(kittyAspectFitRect(100, 50, {0, 0, 40, 40}), (ImageRect{0, 10, 40, 20}));
    // A zero width has no ratio to keep, so the box comes back unchanged, offset included.
    EXPECT_EQ(kittyAspectFitRect(0, 50, {1, 2, 40, 40}), (ImageRect{1, 2, 40, 40}));
}

}  // namespace
}  // namespace ansiloom
