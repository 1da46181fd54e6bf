// Shaping: glyphs per character, fallback faces, and eviction by first
// insertion.

#include <gtest/gtest.h>

#include "Ansiloom/Render/GlyphRasterizer.h"
#include "Ansiloom/Render/ShaperCache.h"

using namespace ansiloom::render;

namespace {

// Shapes short strings with real system fonts, then checks the resulting runs, the cache's size
// limit and the pixels of single glyphs. `Fonts` gives each test its own library, a monospace face
// at size 16 and the opener handed to shape() for opening further faces. `library` must stay the
// first member, since `mono` is opened from it during construction. The opener captures `this`, so
// a copied `Fonts` would still use the first one's library.
struct Fonts {
    FontLibrary library;
    std::shared_ptr<RasterFont> mono = library.open({"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0}, 16);
    FontOpener opener = [this](const FontFile& f, double size) { return library.open(f, size); };
};

std::vector<int> starts(const QString& s) {
    std::vector<int> out;
    // Indices count UTF-16 units, and a surrogate pair is listed once, at its high half: "ffi"
    // plus an emoji has five units but gives 0, 1, 2, 3.
    for (int i = 0; i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) out.push_back(i);
    return out;
}

}  // namespace

TEST(ShaperCache, OneGlyphPerCharacterWithFallbackForMissingOnes) {
    Fonts f;
    ASSERT_TRUE(f.mono);
    EXPECT_EQ(f.mono->postscriptName(), "DejaVuSansMono");
    ShaperCache cache;
    const QString text = QString::fromUtf8("ffi\xf0\x9f\x98\x80");
    auto run = cache.shape(text, starts(text), f.mono, f.library, f.opener);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->glyphCount, 4);  // no ligature for "ffi"
    ASSERT_EQ(run->glyphRuns.size(), 2u);
    EXPECT_EQ(run->glyphRuns[1].characters, std::vector<int>{3});
    EXPECT_NE(run->glyphRuns[1].font->postscriptName(), "DejaVuSansMono");
}

TEST(ShaperCache, The2049thRunEvictsTheFirstEvenWhenUsed) {
    Fonts f;
    ShaperCache cache;
    auto shape = [&](int i) {
        const QString t = QString::number(i);
        return cache.shape(t, starts(t), f.mono, f.library, f.opener);
    };
    // Fills the cache exactly; "2048" is then one run too many. Finding "1" still there shows that
    // a single entry made room.
    for (int i = 0; i < 2048; ++i) ASSERT_TRUE(shape(i));
    shape(0);  // a hit does not move it
    shape(2048);
    EXPECT_EQ(cache.size(), 2048u);
    EXPECT_FALSE(cache.contains({"DejaVuSansMono", 16, u"0"}));
    EXPECT_TRUE(cache.contains({"DejaVuSansMono", 16, u"1"}));
}

TEST(GlyphRasterizer, OutlinesAreWhiteCoverageAndEmojiIsColour) {
    Fonts f;
    GlyphRasterizer rasterizer;
    auto a = rasterizer.rasterize(*f.mono, f.mono->glyphIndex('A'));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->isColor);
    EXPECT_GE(a->bearingY, 0);
    // Four bytes per pixel: colour equal to alpha means white already multiplied by its coverage.
    for (std::size_t i = 0; i < a->pixels.size(); i += 4) {
        ASSERT_EQ(a->pixels[i], a->pixels[i + 3]);
        ASSERT_EQ(a->pixels[i + 1], a->pixels[i + 3]);
    }
    // A space has no outline to draw, so there is no bitmap and callers must expect an empty
    // result.
    EXPECT_FALSE(rasterizer.rasterize(*f.mono, f.mono->glyphIndex(' ')));
    auto emojiFont = f.library.open({"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0}, 32);
    ASSERT_TRUE(emojiFont);
    auto emoji = rasterizer.rasterize(*emojiFont, emojiFont->glyphIndex(0x1F600));
    ASSERT_TRUE(emoji);
    EXPECT_TRUE(emoji->isColor);
    // The one strike, scaled to the pixel size asked for.
    EXPECT_LE(emoji->height, 40);
    EXPECT_GE(emoji->height, 24);
}
