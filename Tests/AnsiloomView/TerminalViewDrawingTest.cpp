// How the view draws: cell metrics and glyph sizes, colours, selection and
// the caret as drawn pixels, underline and strike shapes, the palette.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Ansiloom/View/ColorExtensions.h"
#include "Support/FixtureFiles.h"
#include "Support/ScreenCells.h"
#include "Support/ShapeBars.h"
#include "TerminalViewFixture.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using test::TerminalViewTest;

// A cell is as high as the font's own line at the size it is drawn at:
// DejaVu Sans Mono's line is 2384 of its 2048 units. Qt measures the face
// at its size rounded to whole pixels, which made 13-point rows a pixel
// short (20 where the font's line is 20.2 pixels).
TEST_F(TerminalViewTest, CellMetricsComeFromTheFontAtItsDrawnSize) {
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    if (QFontInfo(mono).family() != mono.family()) GTEST_SKIP() << "no DejaVu Sans Mono";
    const double scale = view.devicePixelRatioF();
    const double pixelsPerPoint = view.logicalDpiY() / 72.0;
    for (const double points : {10.0, 11.5, 13.0, 14.0}) {
        mono.setPointSizeF(points);
        view.setFont(mono);
        const QSizeF got = *view.cellDimension();
        const double pixels = points * pixelsPerPoint;
        const double line = 2384.0 / 2048 * pixels;
        EXPECT_DOUBLE_EQ(got.height(), std::ceil(std::ceil(line) * scale) / scale) << points << " points";
        EXPECT_NEAR(got.width(), 1233.0 / 2048 * pixels, 1e-6) << points << " points";
        // A cell is a whole number of device pixels high.
        EXPECT_DOUBLE_EQ(std::fmod(got.height() * scale, 1.0), 0.0);
    }
    mono.setPointSizeF(13);
    view.setFont(mono);
    const double base = view.cellDimension()->height();
    view.setLineSpacing(1.5);
    EXPECT_GT(view.cellDimension()->height(), base);
    view.setLineSpacing(1e6);
    EXPECT_DOUBLE_EQ(view.cellDimension()->height(), 8192.0);
}

// Glyphs that fit their cells are drawn at their full size: a CJK face's
// line is taller than a cell, but its glyphs' ink is not, and a black
// square spans nearly its whole cell, so a row of them reads as a bar.
TEST_F(TerminalViewTest, GlyphsThatFitTheirCellsAreNotShrunk) {
    struct Case {
        const char* family;
        const char* text;  // one character
        bool wide;
    };
    for (const Case& c : {Case{"Noto Sans CJK JP", "\xe6\x97\xa5", true},      // 日
                          Case{"DejaVu Sans Mono", "\xe2\x96\xa0", false}}) {  // ■
        QFont font(QString::fromLatin1(c.family));
        if (QFontInfo(font).family() != font.family()) {
            ADD_FAILURE() << "no " << c.family << " on this system";
            continue;
        }
        font.setPointSizeF(13);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPointSizeF(13);
        view.setFont(mono);
        view.setWideFont(c.wide ? std::optional<QFont>(font) : std::nullopt);
        cell = *view.cellDimension();
        showAt(10, 2);
        view.feed(std::string("\x1b[2J\x1b[H") + c.text);
        const QImage image = drawn();
        const QRgb background = view.nativeBackgroundColor().rgb();
        const double scale = image.devicePixelRatio();
        QRect ink;
        for (int y = 0; y < static_cast<int>(cell.height() * scale); ++y)
            for (int x = 0; x < static_cast<int>(cell.width() * (c.wide ? 2 : 1) * scale); ++x)
                if (qGray(image.pixel(x, y)) > qGray(background) + 60) ink |= QRect(x, y, 1, 1);
        const QRectF want = QFontMetricsF(font).tightBoundingRect(QString::fromUtf8(c.text));
        EXPECT_GE(ink.width(), (want.width() - 1) * scale) << c.family << " " << ink.width() << " of " << want.width();
        EXPECT_GE(ink.height(), (want.height() - 1) * scale) << c.family;
    }
}

// Geometric shapes the font draws edge to edge (colour swatches) join into
// one bar, although a cell is not a whole number of pixels; a shape drawn
// narrower than its cell keeps its gaps.
TEST_F(TerminalViewTest, EdgeToEdgeShapesJoinIntoUnbrokenBars) {
    using ansiloom::testing::shapeRowCells;
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    if (QFontInfo(mono).family() != mono.family()) GTEST_SKIP() << "no DejaVu Sans Mono";
    for (const double points : {10.0, 13.0, 14.5}) {
        mono.setPointSizeF(points);
        view.setFont(mono);
        cell = *view.cellDimension();
        showAt(12, 2);
        for (const auto& shape : ansiloom::testing::shapeRowCases()) {
            view.feed("\x1b[2J\x1b[H" + ansiloom::testing::shapeRow(shape) + "\r\n");
            const QImage image = drawn();
            const double scale = image.devicePixelRatio();
            const int threshold = qGray(view.nativeForegroundColor().rgb()) - 8;
            const int unlit = ansiloom::testing::unlitAcrossInkMiddle(
                [&](int x, int y) { return qGray(image.pixel(x, y)) >= threshold; },
                static_cast<int>(cell.width() / 2 * scale),
                static_cast<int>(std::lround(cell.width() * shapeRowCells * scale)),
                static_cast<int>(cell.height() * scale));
            const std::string where = std::string(shape.what) + " at " + std::to_string(points) + " pt";
            ASSERT_GE(unlit, 0) << where;
            if (shape.bar) {
                EXPECT_EQ(unlit, 0) << where;
            } else {
                EXPECT_GE(unlit, shapeRowCells - 1) << where;
            }
        }
    }
}

// A glyph whose ink is as wide as its advance fits its cell: Qt's pixel box
// of it does not, and dashes drawn shrunk left gaps between cells.
TEST_F(TerminalViewTest, GlyphsAsWideAsTheirAdvanceAreNotShrunk) {
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    if (QFontInfo(mono).family() != mono.family()) GTEST_SKIP() << "no DejaVu Sans Mono";
    constexpr int cells = 8;
    for (const char* dash : {"\xe2\x80\x94", "\xe2\x80\x95"}) {  // em dash, horizontal bar
        for (const double points : {10.0, 13.0, 14.5}) {
            mono.setPointSizeF(points);
            view.setFont(mono);
            cell = *view.cellDimension();
            showAt(12, 2);
            std::string line = "\x1b[2J\x1b[H";
            for (int i = 0; i < cells; ++i) line += dash;
            view.feed(line + "\r\n");
            const QImage image = drawn();
            const double scale = image.devicePixelRatio();
            const int background = qGray(view.nativeBackgroundColor().rgb());
            const double span = qGray(view.nativeForegroundColor().rgb()) - background;
            // The dashes' brightest scanline, and its dimmest pixel between
            // the first dash's middle and the last one's.
            const int from = static_cast<int>(cell.width() / 2 * scale);
            const int to = static_cast<int>((cells - 0.5) * cell.width() * scale);
            double dimmest = 1;
            int best = -1, bestSum = 0;
            for (int y = 0; y < static_cast<int>(cell.height() * scale); ++y) {
                int sum = 0;
                for (int x = from; x < to; ++x) sum += qGray(image.pixel(x, y)) - background;
                if (sum > bestSum) bestSum = sum, best = y;
            }
            ASSERT_GE(best, 0) << points << " pt";
            for (int x = from; x < to; ++x)
                dimmest = std::min(dimmest, (qGray(image.pixel(x, best)) - background) / span);
            EXPECT_GE(dimmest, 0.4) << dash << " at " << points << " pt";
        }
    }
}

TEST_F(TerminalViewTest, DrawnPixelsShowColoursInverseSelectionAndCaret) {
    showAt(20, 4);
    using C = Attribute::Color;
    const std::string block = "\u2588\u2588";
    write(Attribute(C::ansi256(1), C::defaultColor()), block);                              // cols 0-1
    write(Attribute(C::trueColor(10, 200, 30), C::ansi256(4)), "  ");                       // cols 2-3
    write(Attribute(C::defaultColor(), C::defaultColor(), CharacterStyle::inverse), "  ");  // cols 4-5
    view.feed(std::string("\r\nplain text"));
    view.setCaretViewTracksFocus(false);
    view.setCaretColor(QColor(255, 0, 255));
    view.cursorStyleChanged(CursorStyle::steadyBlock);

    QImage image = drawn();
    const std::vector<Color> palette = view.withTerminalState([&] { return view.getTerminal().ansiColors(); });
    EXPECT_EQ(pixelAt(image, 0, 0), makeColor(palette[1]).toRgb());
    EXPECT_EQ(pixelAt(image, 2, 0), makeColor(palette[4]).toRgb());
    EXPECT_EQ(pixelAt(image, 4, 0), inverseColor(view.nativeBackgroundColor()).toRgb());
    EXPECT_EQ(pixelAt(image, 10, 2), view.nativeBackgroundColor().toRgb());
    // The caret sits after "plain text".
    EXPECT_EQ(pixelAt(image, 10, 1), QColor(255, 0, 255));

    view.selectAll();
    image = drawn();
    EXPECT_EQ(pixelAt(image, 15, 0), QColor(0, 166, 178));
    EXPECT_EQ(view.getSelection().value_or("").substr(0, 1), "\xe2");
    view.selectNone();
    image = drawn();
    EXPECT_EQ(pixelAt(image, 15, 0), view.nativeBackgroundColor().toRgb());
}

// Each character is drawn in its own cell, not where the font's own advances
// would carry a line of text: in a proportional font an "i" is a fraction
// of the cell, which is as wide as a "W".
TEST_F(TerminalViewTest, AsciiCharactersAreDrawnInTheirOwnCells) {
    const QFont proportional(QStringLiteral("DejaVu Sans"), 14);
    if (QFontInfo(proportional).family() != QStringLiteral("DejaVu Sans")) GTEST_SKIP() << "no DejaVu Sans";
    view.setFont(proportional);
    cell = *view.cellDimension();
    showAt(30, 3);
    view.feed(std::string(20, 'i'));
    const QImage image = drawn();
    const QRgb background = view.nativeBackgroundColor().rgb();
    const double scale = image.devicePixelRatio();
    const auto inked = [&](int col) {
        const QRect area(static_cast<int>(col * cell.width() * scale), 0, static_cast<int>(cell.width() * scale),
                         static_cast<int>(cell.height() * scale));
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixel(x, y) != background) return true;
        return false;
    };
    for (int col : {0, 10, 19}) EXPECT_TRUE(inked(col)) << "column " << col;
    // Column 20 holds the caret, whose whole-pixel width can reach the
    // first pixel of column 21.
    EXPECT_FALSE(inked(22));
}

// The rows a narrowing reflow adds to a coloured listing are drawn as
// background, not as light bars.
TEST_F(TerminalViewTest, ReflowedBlanksAreDrawnAsBackground) {
    showAt(90, 10);
    view.feed(tarnwick::test::readFixture("render/ls-usr-color.bin"));
    showAt(44, 10);
    const QImage image = drawn();
    const QColor background = view.nativeBackgroundColor().toRgb();
    view.withTerminalState([&] {
        ASSERT_EQ(view.getTerminal().cols(), 44);
        const auto empty = ansiloom::testing::emptyScreenCells(view.getTerminal());
        ASSERT_GT(empty.size(), 100u);
        for (const Position p : empty) EXPECT_EQ(pixelAt(image, p.col, p.row), background) << p.col << "," << p.row;
    });
}

// DECSCNM: while set the screen is drawn with its default colours swapped.
TEST_F(TerminalViewTest, ScreenReverseSwapsTheDefaultColoursWhileSet) {
    const QColor fg(200, 190, 180), bg(10, 20, 30);
    view.setNativeForegroundColor(fg);
    view.setNativeBackgroundColor(bg);
    showAt(10, 3);
    view.feed(std::string("\x1b[?5h"));
    ASSERT_TRUE(test::pumpUntil([&] { return view.screenReversed(); }));
    EXPECT_EQ(pixelAt(drawn(), 5, 1), fg);
    EXPECT_EQ(view.nativeBackgroundColor(), bg);  // the setting stays
    view.feed(std::string("\x1b[?5l"));
    ASSERT_TRUE(test::pumpUntil([&] { return !view.screenReversed(); }));
    EXPECT_EQ(pixelAt(drawn(), 5, 1), bg);
}

TEST_F(TerminalViewTest, AppearanceSettersTakeEffect) {
    // The view always follows the mouse: hover highlighting, Ctrl-held links
    // and any-event reports all need motion without a button.
    view.setLinkHighlightMode(LinkHighlightMode::hover);
    EXPECT_EQ(view.linkHighlightMode(), LinkHighlightMode::hover);
    EXPECT_TRUE(view.hasMouseTracking());
    view.setLinkHighlightMode(LinkHighlightMode::hoverWithModifier);
    EXPECT_TRUE(view.hasMouseTracking());

    QPalette system = QApplication::palette();
    system.setColor(QPalette::Text, QColor(1, 2, 3));
    system.setColor(QPalette::Base, QColor(250, 251, 252));
    QApplication::setPalette(system);
    view.configureNativeColors();
    EXPECT_EQ(view.nativeForegroundColor().rgb(), QColor(1, 2, 3).rgb());
    EXPECT_EQ(view.nativeBackgroundColor().rgb(), QColor(250, 251, 252).rgb());

    const QFont system_fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont large = system_fixed;
    large.setPointSizeF(system_fixed.pointSizeF() * 3);
    view.setFont(large);
    ASSERT_GT(view.cellDimension()->height(), cell.height());
    view.resetFontSize();
    EXPECT_EQ(view.font().pointSizeF(), system_fixed.pointSizeF());
    EXPECT_EQ(*view.cellDimension(), cell);
}

TEST(StrikethroughShapes, StylesGiveTheirLines) {
    struct Case {
        const char* name;
        int style;
        StrikethroughLines lines;
    };
    const Case cases[] = {
        {"single", 0x01, {{0}, 0}},
        {"double", 0x09, {{0, 2.5}, 0}},
        {"dashed", 0x201, {{0}, 2}},
        {"double and dashed", 0x209, {{0, 2.5}, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strikethroughLines(c.style, 1.5), c.lines);
    }
}

TEST_F(TerminalViewTest, CurlyUnderlineIsDrawnWithoutBlending) {
    showAt(20, 3);
    view.feed(std::string("\x1b[4:3;58;2;255;0;0m            \x1b[0m"));
    const QImage image = drawn();
    const QColor background = view.nativeBackgroundColor().toRgb();
    int red = 0, other = 0;
    const double scale = image.devicePixelRatio();
    for (int y = 0; y < static_cast<int>(cell.height() * scale); ++y)
        for (int x = 0; x < static_cast<int>(cell.width() * 12 * scale); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(255, 0, 0))
                ++red;
            else if (c != background)
                ++other;
        }
    EXPECT_GT(red, 12);
    EXPECT_EQ(other, 0) << "blended pixels along the wave";
}

TEST_F(TerminalViewTest, PaletteOverrideDrawsWithAnotherPalette) {
    showAt(10, 2);
    view.feed(std::string("\x1b[41m  \x1b[0m"));
    const std::vector<Color> palette = view.withTerminalState([&] { return view.getTerminal().ansiColors(); });
    std::vector<Color> other = palette;
    other[1] = Color{0, 0xffff, 0};
    view.setRenderPaletteOverride(other);
    EXPECT_EQ(pixelAt(drawn(), 0, 0), QColor(0, 255, 0));
    view.setRenderPaletteOverride(std::nullopt);
    EXPECT_EQ(pixelAt(drawn(), 0, 0), makeColor(palette[1]).toRgb());
}

}  // namespace
}  // namespace ansiloom::view
