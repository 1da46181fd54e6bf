// Shelf packing, growth, reset, freezing and the padding ring.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ansiloom/Render/GlyphAtlas.h"

using namespace ansiloom::render;

namespace {

// A w x h BGRA bitmap whose alpha is `value(x, y)` (y from the top).
template <typename F>
std::vector<std::uint8_t> bitmap(int w, int h, F value) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t a = value(x, y);
            // All four channels get the same value, so a test can compare any byte of a pixel
            // without caring about channel order.
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = p[1] = p[2] = p[3] = a;
        }
    return px;
}

// Reads one byte per pixel, so it only suits a grayscale atlas; a BGRA index would also need a
// factor of 4. Coordinates are atlas coordinates, where row 0 is the ring row under the bitmap's
// bottom edge.
std::uint8_t at(const GlyphAtlas& atlas, int x, int y) { return atlas.data()[static_cast<std::size_t>(y) * atlas.size() + x]; }

}  // namespace

TEST(GlyphAtlas, StartsAtLeast256AndRaisesTheMaximum) {
    FakeTextureBackend backend;
    auto atlas = GlyphAtlas::make(backend, 100, 50, GlyphAtlasFormat::grayscale);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->size(), 256);
    // The requested maximum of 50 lies below the smallest size, so it is raised along with the
    // start size of 100; otherwise the atlas would begin larger than its own limit.
    EXPECT_EQ(atlas->maxSize(), 256);
    // From here the fake backend refuses textures, and make must report that with an empty result
    // instead of an atlas without a texture.
    backend.failTextures = true;
    EXPECT_FALSE(GlyphAtlas::make(backend, 1024, 4096, GlyphAtlasFormat::bgra));
}

TEST(GlyphAtlas, RecommendedMaximumFollowsTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string_view> value;
        int deviceLimit;
        GlyphAtlasFormat format;
        int expected;
    };
    // The value is passed in as an argument, so no case depends on the real process environment.
    // Numbers are clamped between 256 and a cap taken from the device limit, while text that does
    // not parse as a whole falls back to the default of its format.
    const Case cases[] = {
        {"small values are raised to 256", "100", 16384, GlyphAtlasFormat::grayscale, 256},
        {"large GPU caps at 16384", "20000", 16384, GlyphAtlasFormat::grayscale, 16384},
        {"other GPUs cap at 8192", "20000", 8192, GlyphAtlasFormat::bgra, 8192},
        {"a sign is allowed", "+512", 8192, GlyphAtlasFormat::grayscale, 512},
        {"negative is raised", "-5", 8192, GlyphAtlasFormat::grayscale, 256},
        {"not a number gives the default", "abc", 8192, GlyphAtlasFormat::grayscale,
         GlyphAtlas::defaultMaxGrayscale},
        {"empty gives the default", "", 8192, GlyphAtlasFormat::bgra, GlyphAtlas::defaultMaxBgra},
        {"trailing text is not a number", "300px", 8192, GlyphAtlasFormat::bgra, GlyphAtlas::defaultMaxBgra},
        {"overflow is not a number", "99999999999999999999999", 8192, GlyphAtlasFormat::bgra,
         GlyphAtlas::defaultMaxBgra},
        {"unset gives the default", std::nullopt, 8192, GlyphAtlasFormat::grayscale, GlyphAtlas::defaultMaxGrayscale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlyphAtlas::recommendedMaxSize(c.format, c.value, c.deviceLimit), c.expected);
    }
}

TEST(GlyphAtlas, PacksShelvesWithAOnePixelRing) {
    FakeTextureBackend backend;
    auto atlas = GlyphAtlas::make(backend, 256, 256, GlyphAtlasFormat::grayscale);
    // Each glyph occupies its size plus a ring pixel on every side. The 10 x 10 glyph uses a 12 x
    // 12 cell, so its interior starts at 1,1 and the next cell at x 12. The 20 x 5 glyph then
    // starts at 13 and ends its cell at 34. A 242-wide cell no longer fits in 256, so it opens a
    // shelf at y 12, with its interior at 13.
    EXPECT_EQ(atlas->ensureRegion(10, 10), (AtlasRegion{1, 1, 10, 10}));
    EXPECT_EQ(atlas->nextX(), 12);
    EXPECT_EQ(atlas->ensureRegion(20, 5), (AtlasRegion{13, 1, 20, 5}));
    // Too wide for what is left of the shelf: a new shelf below the tallest.
    EXPECT_EQ(atlas->ensureRegion(240, 3), (AtlasRegion{1, 13, 240, 3}));
    EXPECT_FALSE(atlas->ensureRegion(0, 4));
    EXPECT_FALSE(atlas->didReset());
}

TEST(GlyphAtlas, WritesBottomUpAndRepeatsEdgesIntoTheRing) {
    FakeTextureBackend backend;
    auto atlas = GlyphAtlas::make(backend, 256, 256, GlyphAtlasFormat::grayscale);
    const auto region = *atlas->ensureRegion(3, 2);
    // Top bitmap row 10 20 30, bottom row 40 50 60.
    const auto px = bitmap(3, 2, [](int x, int y) { return static_cast<std::uint8_t>(10 * (x + 1) + 30 * y); });
    // Drops what was recorded while the atlas was set up, so the comparison below sees the write
    // alone.
    backend.calls.clear();
    atlas->write(region, px, 3, 2);
    EXPECT_EQ(at(*atlas, 1, 1), 40);  // atlas row 1 is the bitmap's bottom row
    EXPECT_EQ(at(*atlas, 3, 2), 30);
    EXPECT_EQ(at(*atlas, 2, 0), 50);  // ring above repeats the first atlas row
    EXPECT_EQ(at(*atlas, 2, 3), 20);  // ring below repeats the last
    EXPECT_EQ(at(*atlas, 0, 0), 40);  // corners take the corner pixels
    EXPECT_EQ(at(*atlas, 4, 3), 30);
    // One upload covers glyph and ring together: 3 x 2 grows to 5 x 4, starting one pixel before
    // the region at 0,0.
    EXPECT_EQ(backend.calls, std::vector<std::string>{"upload #1 0,0 5x4"});
    // The fake texture holds the same bytes as the CPU copy.
    auto* texture = dynamic_cast<FakeTextureBackend::FakeTexture*>(atlas->texture().get());
    EXPECT_EQ(texture->bytes(), atlas->data());
    // A size mismatch writes nothing.
    const auto before = atlas->data();
    atlas->write(region, bitmap(2, 2, [](int, int) { return 255; }), 2, 2);
    EXPECT_EQ(atlas->data(), before);
}

TEST(GlyphAtlas, GrowthKeepsEveryPixelWhereItWas) {
    FakeTextureBackend backend;
    auto atlas = GlyphAtlas::make(backend, 256, 1024, GlyphAtlasFormat::bgra);
    const auto first = *atlas->ensureRegion(100, 100);
    // Neighbouring pixels and rows differ, so a row copied to the wrong place during growth would
    // show up in the comparison.
    const auto px = bitmap(100, 100, [](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 3) % 251); });
    atlas->write(first, px, 100, 100);
    // Row 50 runs through the first glyph, which covers rows 1 to 100. At 256 pixels of 4 bytes
    // the row is 1024 bytes long.
    std::vector<std::uint8_t> rowBefore(atlas->data().begin() + 50 * 256 * 4, atlas->data().begin() + 51 * 256 * 4);
    // Two more 100-px glyphs fit beside it; a 200-px one needs a bigger atlas.
    atlas->ensureRegion(100, 100);
    const auto grown = atlas->ensureRegion(200, 200);
    ASSERT_TRUE(grown);
    EXPECT_EQ(atlas->size(), 512);
    EXPECT_FALSE(atlas->didReset());
    // The row now starts at twice the offset because the stride doubled, but its first 256 pixels
    // must be unchanged.
    const std::vector<std::uint8_t> rowAfter(atlas->data().begin() + 50 * 512 * 4,
                                             atlas->data().begin() + 50 * 512 * 4 + 256 * 4);
    EXPECT_EQ(rowAfter, rowBefore);
}

TEST(GlyphAtlas, FullAtTheMaximumResetsOnceAndLandsAtOne) {
    FakeTextureBackend backend;
    auto atlas = GlyphAtlas::make(backend, 256, 256, GlyphAtlasFormat::grayscale);
    // With the ring each cell is 128 x 128, so four of them fill the 256 x 256 atlas exactly and
    // even a small glyph forces a reset.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(atlas->ensureRegion(126, 126));
    const auto after = atlas->ensureRegion(10, 10);
    EXPECT_EQ(after, (AtlasRegion{1, 1, 10, 10}));
    EXPECT_TRUE(atlas->didReset());
    EXPECT_EQ(atlas->resetMessages(), 1);
    // These overflow the atlas again, so more resets happen while the message count stays at one.
    for (int i = 0; i < 10; ++i) atlas->ensureRegion(126, 126);
    EXPECT_EQ(atlas->resetMessages(), 1);  // logged once until the atlas grows
    // 255 plus two ring pixels is 257, wider than the maximum, so not even an empty atlas could
    // take it.
    EXPECT_FALSE(atlas->ensureRegion(255, 10));  // can never fit with its ring
}

TEST(GlyphAtlas, FrozenSkipsInsteadOfGrowingOrResetting) {
    FakeTextureBackend backend;
    auto atlas = GlyphAtlas::make(backend, 256, 1024, GlyphAtlasFormat::grayscale);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(atlas->ensureRegion(126, 126));
    // The maximum of 1024 leaves room to grow, so only this flag makes the next requests fail.
    // Both are refused, but just one message is counted.
    atlas->frozen = true;
    EXPECT_FALSE(atlas->ensureRegion(10, 10));
    EXPECT_FALSE(atlas->ensureRegion(10, 10));
    EXPECT_EQ(atlas->size(), 256);
    EXPECT_FALSE(atlas->didReset());
    EXPECT_EQ(atlas->frozenMessages(), 1);
}
