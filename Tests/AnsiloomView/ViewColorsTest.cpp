/*
 * Checks how the terminal's colours become the QColor values the view paints with. An attribute
 * colour is resolved to a palette index, a default or a direct colour, and palette results are
 * kept in the cache by slot. The cache therefore has state: after a palette entry changes, its
 * slot must be emptied before the new colour is seen. The conversion helpers are plain functions,
 * tested at their limits and with invalid colours.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Ansiloom/View/ColorExtensions.h"
#include "Ansiloom/View/ViewColorCache.h"

namespace ansiloom::view {
namespace {

// With brightening on, bold adds 8 to a base colour, so 0 becomes 8 and 1 becomes 9, but 7 is left
// alone. With it off, a bright index drops by 8, so 9 becomes 1.
TEST(ViewColors, PaletteIndexBrightensOnlyBoldBaseColours) {
    struct Case {
        const char* name;
        int code;
        bool bold, bright;
        int index;
    } cases[] = {
        {"bold red brightens", 1, true, true, 9},
        {"bold black brightens", 0, true, true, 8},
        {"bold white stays", 7, true, true, 7},
        {"bold cube colour stays", 100, true, true, 100},
        {"plain red stays", 1, false, true, 1},
        {"bright red without brightening dims", 9, false, false, 1},
        {"white without brightening stays", 7, true, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViewColorCache::paletteIndex(c.code, c.bold, c.bright), c.index);
    }
}

TEST(ViewColors, MapsEveryColourKindAndCachesPaletteSlots) {
    std::vector<Color> palette(256);
    // Each entry's red equals its index, so the red that comes back tells which slot was read:
    // bold 1 must give 9.
    for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = Color::fromRgb8(static_cast<std::uint8_t>(i), 0, 0);
    const QColor fg(200, 200, 200), bg(10, 20, 30);
    ViewColorCache cache;
    EXPECT_EQ(cache.mapColorOpaque(Attribute::Color::ansi256(1), true, true, true, palette, fg, bg).rgba(), QColor(9, 0, 0).rgba());
    EXPECT_EQ(cache.mapColorOpaque(Attribute::Color::defaultColor(), true, false, true, palette, fg, bg).rgba(), fg.rgba());
    EXPECT_EQ(cache.mapColorOpaque(Attribute::Color::defaultColor(), false, false, true, palette, fg, bg).rgba(), bg.rgba());
    // The inverted default is the background taken from 255 channel by channel: 10, 20, 30 gives
    // 245, 235, 225.
    EXPECT_EQ(cache.mapColorOpaque(Attribute::Color::defaultInvertedColor(), false, false, true, palette, fg, bg),
              QColor(245, 235, 225));
    const QColor direct = cache.mapColorOpaque(Attribute::Color::trueColor(255, 128, 0), true, false, true, palette, fg, bg);
    EXPECT_FLOAT_EQ(direct.redF(), 1.0f);
    EXPECT_NEAR(direct.greenF(), 0.502, 0.001);
    EXPECT_FLOAT_EQ(direct.blueF(), 0.0f);

    // A palette change reaches the drawing only through its emptied slot.
    EXPECT_EQ(cache.mapColorOpaque(Attribute::Color::ansi256(4), true, false, true, palette, fg, bg).rgba(), QColor(4, 0, 0).rgba());
    palette[4] = Color::fromRgb8(0, 0, 255);
    // Slot 4 was filled by the lookup above. Emptying slot 3 must not disturb it, so the old
    // colour is still returned until slot 4 itself is emptied.
    cache.paletteChanged(3);
    EXPECT_EQ(cache.mapColorOpaque(Attribute::Color::ansi256(4), true, false, true, palette, fg, bg).rgba(), QColor(4, 0, 0).rgba());
    cache.paletteChanged(4);
    EXPECT_EQ(cache.mapColorOpaque(Attribute::Color::ansi256(4), true, false, true, palette, fg, bg).rgba(), QColor(0, 0, 255).rgba());
}

TEST(ViewColors, ConversionsBetweenEngineAndQtColours) {
    // Engine channels run from 0 to 65535, so 32768 comes out as about 0.5.
    const QColor made = makeColor(Color{65535, 0, 32768});
    EXPECT_FLOAT_EQ(made.redF(), 1.0f);
    EXPECT_FLOAT_EQ(made.greenF(), 0.0f);
    EXPECT_NEAR(made.blueF(), 0.5, 0.001);
    EXPECT_FLOAT_EQ(made.alphaF(), 1.0f);

    // QColor keeps 16 bits a channel, so a half may land on either side.
    const Color half = terminalColor(QColor::fromRgbF(1, 0.5f, 0));
    EXPECT_EQ(half.red, 65535);
    EXPECT_NEAR(half.green, 32767, 1);
    EXPECT_EQ(half.blue, 0);
    // An invalid QColor has no channels to convert and falls back to the default foreground.
    EXPECT_EQ(terminalColor(QColor()), Color::defaultForeground);

    EXPECT_EQ(inverseColor(Qt::white).rgba(), QColor(Qt::black).rgba());
    EXPECT_NEAR(inverseColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f)).alphaF(), 0.5, 0.001);
    EXPECT_FALSE(inverseColor(QColor()).isValid());

    // Dimming goes halfway to the background, so black on white gives 0.5; with an invalid
    // background the colour stays as it was.
    const QColor grey = dimmedColor(Qt::black, Qt::white);
    EXPECT_NEAR(grey.redF(), 0.5, 0.001);
    EXPECT_NEAR(grey.blueF(), 0.5, 0.001);
    EXPECT_EQ(dimmedColor(Qt::red, QColor()).rgba(), QColor(Qt::red).rgba());
}

}  // namespace
}  // namespace ansiloom::view
