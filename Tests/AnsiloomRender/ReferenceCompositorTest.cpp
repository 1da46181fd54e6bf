// The CPU reference of the GPU blends and sampling.

#include <gtest/gtest.h>

#include "Ansiloom/Render/ReferenceCompositor.h"

using namespace ansiloom::render;

TEST(ReferenceCompositor, PaintsLayersInOrderWithTheirBlends) {
    FakeTextureBackend backend;
    auto gray = GlyphAtlas::make(backend, 256, 256, GlyphAtlasFormat::grayscale);
    // A 2x2 glyph fully covered on its top row, half on its bottom row.
    std::vector<std::uint8_t> px = {255, 255, 255, 255, 255, 255, 255, 255, 128, 128, 128, 128, 128, 128, 128, 128};
    const auto region = *gray->ensureRegion(2, 2);
    gray->write(region, px, 2, 2);
    const float side = static_cast<float>(gray->size());

    DrawData frame;
    frame.frame.emplace();
    frame.frame->backgroundCells.push_back({{0, 0}, {4, 4}, {0, 0, 1, 1}});  // blue
    frame.frame->glyphCellsGray.push_back({{1, 1},
                                           {2, 2},
                                           {region.x / side, region.y / side},
                                           {2 / side, 2 / side},
                                           {1, 0, 0, 1}});  // red text
    frame.frame->decorationCells.push_back({{0, 0}, {4, 1}, {0, 1, 0, 0.5f}});  // half green underline

    const auto image = composite(frame, 4, 4, {gray.get(), nullptr, {0, 0, 0, 1}});
    ASSERT_EQ(image.width, 4);
    EXPECT_EQ(image.pixel(0, 0), 0x0000FFFFu);  // background only (top-left)
    EXPECT_EQ(image.pixel(1, 1), 0xFF0000FFu);  // glyph top row, full coverage
    EXPECT_EQ(image.pixel(1, 2), 0x80007FFFu);  // half coverage over blue
    EXPECT_EQ(image.pixel(0, 3), 0x008080FFu);  // underline at 50 % over blue
}
