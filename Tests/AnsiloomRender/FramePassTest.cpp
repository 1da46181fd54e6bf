// The draw-data pass over a real terminal view: row reuse and its cache,
// the reuse-miss recapture, scrolling, shrinking, buffering modes, kitty
// pruning, thumbnails (and drawing them without the terminal's lock), the
// cursor and colour glyphs.

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Ansiloom/Render/ReferenceCompositor.h"
#include "Ansiloom/Render/RenderDebugLog.h"
#include "Ansiloom/Render/TerminalRenderer.h"
#include "Ansiloom/View/TerminalThumbnail.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewRenderSource.h"
#include "Support/HeldHostLock.h"
#include "Support/ShapeBars.h"

using namespace ansiloom;
using namespace ansiloom::render;
using ansiloom::view::TerminalView;
using ansiloom::view::TerminalViewRenderSource;

namespace {

TerminalView::Options options(double points) {
    TerminalView::Options o;
    o.hostMode = TerminalHost::Mode::inlineMain;
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(points);
    o.font = font;
    return o;
}

// A view of a fixed grid with its renderer on a fake backend.
struct Frame {
    // Cell sizes may be fractional, so the widget is rounded up to hold the whole grid, and
    // resizeTerminal then pins the exact column and row counts. The view is not shown and has no
    // focus here, so the caret is told not to follow focus. The renderer is made last, once the
    // pending events of the resize have run.
    explicit Frame(int cols = 20, int rows = 5, TerminalRenderer::Options o = {}, double points = 10)
        : view(nullptr, options(points)) {
        const QSizeF cell = *view.cellDimension();
        view.resize(static_cast<int>(std::ceil(cell.width() * cols)), static_cast<int>(std::ceil(cell.height() * rows)));
        view.resizeTerminal(cols, rows);
        view.setCaretViewTracksFocus(false);
        qApp->processEvents();
        renderer = TerminalRenderer::make(source, backend, o);
    }
    void feed(const std::string& text) {
        view.feed(text);
        qApp->processEvents();
    }
    // A missing frame is recorded as a failure and replaced by an empty DrawData, so the caller
    // carries on with its own checks instead of dereferencing an empty optional.
    DrawData build(double scale = 1) {
        auto d = renderer->buildDrawData(scale);
        EXPECT_TRUE(d.has_value());
        return d ? *d : DrawData{};
    }
    // Aggregated frames keep their glyphs in one list while per-row frames carry a count for each
    // row, so both modes can be compared by the same number. Colour glyphs are not counted.
    static int glyphCount(const DrawData& d) {
        if (d.frame) return static_cast<int>(d.frame->glyphCellsGray.size());
        int n = 0;
        for (const auto& r : d.rows) n += r.glyphGrayCount;
        return n;
    }

    // The order of these members matters. The source refers to the view, and the renderer is made
    // from the source and the backend, so the renderer has to be declared last to be destroyed
    // first.
    TerminalView view;
    FakeTextureBackend backend;
    TerminalViewRenderSource source{view};
    std::unique_ptr<TerminalRenderer> renderer;
};

}  // namespace

TEST(FramePass, UnchangedRowsComeFromTheCacheAndAChangedRowIsRebuilt) {
    Frame f;
    f.feed("one\r\ntwo\r\nthree");
    f.build();
    // Blank rows count as well: three lines of text on a five-row grid still give five rebuilt
    // rows. The later "four" lands on the unused fourth row without scrolling, so one row is
    // rebuilt and the other four come from the cache.
    EXPECT_EQ(f.renderer->lastPass().rebuilt, 5);
    f.build();
    EXPECT_EQ(f.renderer->lastPass().rebuilt, 0);
    EXPECT_EQ(f.renderer->lastPass().cached, 5);
    f.feed("\r\nfour");
    f.build();
    EXPECT_EQ(f.renderer->lastPass().rebuilt, 1);
    EXPECT_EQ(f.renderer->lastPass().cached, 4);
}

TEST(FramePass, AReuseMissIsRecapturedInFullInTheSamePass) {
    // A new scale drops the row cache after the capture asked for reuse: the
    // rows arrive as keys whose entries are gone. They are drawn in this
    // frame, not left empty until the next one.
    Frame f;
    f.feed("alpha\r\nbeta");
    const int glyphsAtOne = Frame::glyphCount(f.build(1));
    std::vector<std::string> log;
    RenderDebugLog::setHook([&](std::string_view line) { log.emplace_back(line); });
    const DrawData d = f.build(2);
    // The hook captures the local log by reference, so it is removed before the first ASSERT,
    // which could leave the test early and keep a dangling hook installed for later tests.
    RenderDebugLog::setHook(nullptr);
    ASSERT_FALSE(log.empty());
    // rfind with position 0 is a prefix test. The line is compared up to "view=", because what
    // follows varies from run to run.
    EXPECT_EQ(log[0].rfind("render: buildDrawData sigChanged=true reuseMiss=5 rebuilt=5 cached=0 rows=5 view=", 0), 0u)
        << log[0];
    const PassStats& s = f.renderer->lastPass();
    EXPECT_EQ(s.reuseMiss, 5);
    EXPECT_TRUE(s.recaptured);
    EXPECT_EQ(s.rebuilt, 5);
    EXPECT_EQ(Frame::glyphCount(d), glyphsAtOne);
    // The miss was repaired inside this pass, so no further full frame may be requested. The build
    // after it finds all five rows cached at the new scale.
    EXPECT_EQ(f.view.host().renderDamage().forceFull.load(), 0u);
    f.build(2);
    EXPECT_EQ(f.renderer->lastPass().cached, 5);
}

TEST(FramePass, ScrollingRebuildsEveryRow) {
    Frame f;
    for (int i = 0; i < 20; ++i) f.feed("line " + std::to_string(i) + "\r\n");
    f.build();
    // Twenty lines on a five-row grid leave enough scrollback to move up three. Each screen row
    // then shows a different line, so no cached row fits its place any more.
    f.view.scrollUp(3);
    qApp->processEvents();
    f.build();
    EXPECT_TRUE(f.renderer->lastPass().signatureChanged);
    EXPECT_EQ(f.renderer->lastPass().rebuilt, 5);
}

TEST(FramePass, ShrinkingTheGridEvictsRowsAndTrimsThumbnails) {
    Frame f(20, 40);
    f.feed("top");
    f.build();
    EXPECT_EQ(f.renderer->rowCache().size(), 40u);
    ASSERT_TRUE(f.source.latestThumbnailRows());
    EXPECT_EQ(f.source.latestThumbnailRows()->cells.size(), 40u);
    f.view.resizeTerminal(20, 30);
    qApp->processEvents();
    f.build();
    EXPECT_EQ(f.renderer->rowCache().size(), 30u);
    // The cache is ordered by row number, so its last key shows which rows were evicted: 29 means
    // that rows 30 to 39 went and the first thirty stayed.
    EXPECT_EQ(f.renderer->rowCache().rbegin()->first, 29);
    EXPECT_EQ(f.renderer->thumbCells().size(), 30u);
    EXPECT_EQ(f.source.latestThumbnailRows()->cells.size(), 30u);
}

TEST(FramePass, PublishedRowsDrawAsTheViewDoesWhileAParserHoldsTheLock) {
    struct Case {
        const char* name;
        std::string bytes;
        bool selectAll;
    };
    // Palette slot 1 retuned, so that the copy must carry the terminal's
    // palette rather than a default one; 256-colour, true-colour, bold,
    // underline, box drawing and a wide character besides.
    const std::string colours =
        "\x1b]4;1;rgb:12/a4/56\x07\x1b[41mred\x1b[0m \x1b[38;5;208;48;2;20;40;200morange\x1b[0m\r\n"
        "\x1b[1;4mbold\x1b[0m \xe2\x94\x80\xe2\x94\x80 \xe6\xbc\xa2\r\n\x1b[7minverse\x1b[0m";
    const Case cases[] = {
        {"colours", colours, false},
        {"selected", colours, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(20, 5);
        f.feed(c.bytes);
        if (c.selectAll) f.view.selectAll();
        f.build();
        const auto rows = f.source.latestThumbnailRows();
        ASSERT_TRUE(rows);
        ASSERT_GT(rows->palette.size(), 1u);
        EXPECT_EQ(rows->palette[1], Color::fromRgb8(0x12, 0xa4, 0x56));
        EXPECT_EQ(rows->selection.active, c.selectAll);
        // The bytes hold two line breaks, so the cursor ends on the third line, which is row 2
        // counted from zero. The same three lines give the three rows with text below.
        EXPECT_EQ(rows->cursorRow, 2);
        EXPECT_FALSE(rows->alternate);

        // The frame left its colours in the view's row builder: dropped, so
        // that the copy's own palette has to colour its rows.
        f.view.setRenderPaletteOverride(std::nullopt);
        QImage copy(f.view.size(), QImage::Format_ARGB32_Premultiplied);
        {
            // The lock is held while the thumbnail is both built and drawn, so a step that needed
            // the terminal's state would show up here. The block releases it before the view
            // itself is rendered for comparison.
            ansiloom::testing::HeldHostLock parser(f.view.host().stateLock());
            const view::TerminalThumbnail thumbnail(f.view, *rows);
            EXPECT_EQ(thumbnail.rowsWithText(), 3);
            QPainter painter(&copy);
            thumbnail.draw(painter, f.view.rect());
            EXPECT_TRUE(parser.stillHeld());
        }
        const QSizeF cell = *f.view.cellDimension();
        // The top-left corner of the first cell, above its glyph.
        const QPoint slotOne(static_cast<int>(cell.width() / 4), 1);
        // The first cell belongs to "red", whose background is palette slot 1, so a default
        // palette in the copy would give another colour. With everything selected this cell is
        // left to the full picture comparison.
        if (!c.selectAll) EXPECT_EQ(copy.pixel(slotOne), qRgb(0x12, 0xa4, 0x56));
        QImage locked(f.view.size(), QImage::Format_ARGB32_Premultiplied);
        f.view.render(&locked, QPoint(), QRegion(), QWidget::RenderFlags());
        // A new QImage has uninitialised pixels, so the two can be relied on to match only if both
        // ways of drawing cover the whole widget, including the strip beyond the last cell.
        EXPECT_TRUE(copy == locked);
    }
}

TEST(FramePass, SwitchingBufferingModesReusesRowData) {
    Frame f;
    f.feed("text");
    f.build();
    f.source.setBufferingMode(BufferingMode::perFrameAggregated);
    const DrawData aggregated = f.build();
    EXPECT_TRUE(aggregated.frame.has_value());
    EXPECT_EQ(f.renderer->lastPass().cached, 5);
    EXPECT_EQ(f.renderer->lastPass().rebuilt, 0);
    for (const auto& [row, entry] : f.renderer->rowCache()) EXPECT_FALSE(entry.buffers.has_value());
    f.source.setBufferingMode(BufferingMode::perRowPersistent);
    // Clearing the recorded calls makes sure that the buffer found below was made by this build
    // and not by the first one, which uploaded the same four glyphs.
    f.backend.calls.clear();
    const DrawData perRow = f.build();
    EXPECT_EQ(f.renderer->lastPass().cached, 5);
    EXPECT_EQ(perRow.rows.size(), 5u);
    // Buffers made again from the cached data: 4 glyphs of 48 bytes.
    EXPECT_NE(std::find(f.backend.calls.begin(), f.backend.calls.end(), "buffer 192"), f.backend.calls.end());
    for (const auto& [row, entry] : f.renderer->rowCache()) EXPECT_TRUE(entry.buffers.has_value());
}

TEST(FramePass, ADeletedKittyImageLosesItsTextureAtTheNextPass) {
    Frame f;
    KittyGraphicsState state;
    // Sixteen bytes are exactly a 2 by 2 RGBA image. The lambda below captures the state by
    // reference and returns a copy at each call, so clearing the map later is seen by the next
    // pass, which then drops the texture.
    state.imagesById[5] = {5, {KittyGraphicsPayload::Kind::rgba, std::vector<std::uint8_t>(16, 255), 2, 2}};
    f.source.kittyGraphics = [&] { return state; };
    f.build();
    ASSERT_TRUE(f.renderer->imageTextures().kittyTexture(5, state.imagesById));
    EXPECT_EQ(f.renderer->imageTextures().kittyEntries(), 1u);
    state.imagesById.clear();
    f.build();
    EXPECT_EQ(f.renderer->imageTextures().kittyEntries(), 0u);
}

TEST(FramePass, CursorShapes) {
    struct Case {
        const char* name;
        const char* sequence;
        double scale;
        bool blinkOn;
        float width;  // 0: no cursor at all
    };
    // The bar is 4 px at scale 2, which would be half a pixel at scale 0.25, yet one whole pixel
    // is expected so that the cursor does not vanish. The last two cases separate the reasons for
    // drawing nothing: the blink phase hides one cursor, the terminal mode the other.
    const Case cases[] = {
        {"bar at scale 2 is 4 px", "\x1b[6 q", 2, true, 4},
        {"bar at scale 0.25 is 1 px", "\x1b[6 q", 0.25, true, 1},
        {"blinking block in its hidden phase draws nothing", "\x1b[1 q", 1, false, 0},
        {"hidden cursor draws nothing", "\x1b[2 q\x1b[?25l", 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        f.feed(c.sequence);
        f.renderer->cursorBlinkOn = c.blinkOn;
        const DrawData d = f.build(c.scale);
        if (c.width == 0) {
            EXPECT_TRUE(d.cursorColorVertices.empty());
            EXPECT_TRUE(d.cursorGlyphVerticesGray.empty());
            continue;
        }
        ASSERT_EQ(d.cursorColorVertices.size(), 6u);
        // The six vertices are the two triangles of one rectangle, and the first two are its left
        // and right corners, so their distance is the width in pixels.
        EXPECT_FLOAT_EQ(d.cursorColorVertices[1].position.x - d.cursorColorVertices[0].position.x, c.width);
    }
}

TEST(FramePass, BlockCursorDrawsItsCharacterClippedToTheCell) {
    Frame f;
    // Selects a steady block, prints A and steps back one column, so that the cursor stands on the
    // letter. The glyph is then drawn a second time in the caret's text colour, kept within the
    // left and right edges of the block.
    f.feed("\x1b[2 qA\x1b[D");
    f.view.setCaretTextColor(QColor(Qt::green));
    const DrawData d = f.build();
    ASSERT_EQ(d.cursorColorVertices.size(), 6u);
    ASSERT_EQ(d.cursorGlyphVerticesGray.size(), 6u);
    EXPECT_EQ(d.cursorGlyphVerticesGray[0].color, (Float4{0, 1, 0, 1}));
    const float x0 = d.cursorColorVertices[0].position.x, x1 = d.cursorColorVertices[1].position.x;
    for (const auto& v : d.cursorGlyphVerticesGray) {
        EXPECT_GE(v.position.x, x0);
        EXPECT_LE(v.position.x, x1);
    }
}

TEST(FramePass, EmojiIsDrawnUntintedFromTheColourAtlas) {
    Frame f;
    f.feed("\x1b[31m\xf0\x9f\x98\x80 x");
    const DrawData d = f.build();
    std::vector<TextCell> colour;
    for (const auto& r : d.rows)
        if (auto* b = dynamic_cast<FakeTextureBackend::FakeBuffer*>(r.glyphColorBuffer.get())) {
            colour.resize(b->bytes().size() / sizeof(TextCell));
            std::memcpy(colour.data(), b->bytes().data(), b->bytes().size());
        }
    // The red set before the emoji must not reach it: colour glyphs are multiplied by white to
    // keep their own colours. One entry also shows that the plain "x" did not go into the colour
    // buffer.
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].color, (Float4{1, 1, 1, 1}));
}

TEST(FramePass, AtlasGrowthDuringARowEmptiesTheRowCache) {
    TerminalRenderer::Options o;
    o.initialAtlasSize = 256;
    o.grayscaleMax = 2048;
    Frame f(40, 5, o);
    f.feed("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm\r\nnopqrstuvwxyz0123456789");
    // Calls a single pass directly, because buildDrawData would repeat the build and hide the
    // invalidated state. Growing the atlas in mid-row makes the glyph positions already cached
    // unusable.
    ASSERT_TRUE(f.renderer->buildDrawDataPass(6));
    EXPECT_GT(f.renderer->grayscaleAtlas().size(), 256);
    EXPECT_TRUE(f.renderer->atlasInvalidatedDuringBuild());
    // The frame entry builds once more; then everything is cached.
    f.build(6);
    f.build(6);
    EXPECT_EQ(f.renderer->lastPass().cached, 5);
}

TEST(FramePass, AtlasTooSmallForTheScreenBuildsSixTimesThenUnfreezes) {
    struct Case {
        const char* what;
        int grayMax;
        int builds;
    };
    // The smallest atlas at scale 8 holds about fifteen glyphs: every pass
    // resets it, so the frame is built five more times, the last frozen.
    for (const Case c : {Case{"roomy", 4096, 2}, Case{"too small", GlyphAtlas::minimumSize, 6}}) {
        TerminalRenderer::Options o;
        o.initialAtlasSize = GlyphAtlas::minimumSize;
        o.grayscaleMax = c.grayMax;
        Frame f(40, 2, o);
        f.feed("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm");
        auto d = f.renderer->buildDrawData(8);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(f.renderer->lastBuildCount(), c.builds) << c.what;
        EXPECT_FALSE(f.renderer->grayscaleAtlas().frozen) << c.what;
        EXPECT_FALSE(f.renderer->colorAtlas().frozen) << c.what;
    }
}

TEST(FramePass, HeldOutputBuildsNothingAndAsksForAFullFrame) {
    Frame f;
    f.build();
    f.feed("\x1b[?2026hheld");
    // Feeding may itself have asked for a full frame, so the counter is reset first. The 1 read
    // below then comes from the refused build, which is what gets the held screen drawn later.
    f.view.host().renderDamage().forceFull.store(0);
    EXPECT_FALSE(f.renderer->buildDrawData(1));
    EXPECT_EQ(f.view.host().renderDamage().forceFull.load(), 1u);
}

TEST(FramePass, ScaledFacesAreBoundedWhileZooming) {
    Frame f;
    // A hundred different scales from 1.0 to 10.9 stand for a long zoom. Without a bound the cache
    // would keep a face for each of them.
    for (int i = 0; i < 100; ++i) f.renderer->scaledFont(f.view.font(), 1 + i * 0.1);
    EXPECT_LE(f.renderer->scaledFontCacheSize(), TerminalRenderer::maxScaledFonts);
}

TEST(FramePass, TrueColourLineOfBoxCharactersIsOneUnbrokenPixelRow) {
    Frame f(20, 3);
    std::string line = "\x1b[38;2;255;128;0m";
    for (int i = 0; i < 10; ++i) line += "\xe2\x94\x80";
    f.feed(line);
    const DrawData d = f.build(1.25);
    const int width = static_cast<int>(std::lround(f.view.width() * 1.25));
    const int height = static_cast<int>(std::lround(f.view.height() * 1.25));
    const auto image = composite(d, width, height,
                                 {&f.renderer->grayscaleAtlas(), &f.renderer->colorAtlas(), {0, 0, 0, 1}});
    const int cellsPx = static_cast<int>(std::lround(f.view.cellDimension()->width() * 10 * 1.25));
    int rows = 0;
    for (int y = 0; y < height; ++y) {
        int lit = 0;
        // The composited pixels are packed with red in the high byte, so 255, 128, 0 at full
        // opacity reads 0xFF8000FF. A pixel row with no lit pixel is passed over, but one with
        // some must be lit across all ten cells: a seam between two cells or a blended edge lowers
        // the count.
        for (int x = 0; x < cellsPx; ++x) lit += image.pixel(x, y) == 0xFF8000FFu;
        if (lit == 0) continue;
        ++rows;
        EXPECT_EQ(lit, cellsPx) << "row " << y;
    }
    EXPECT_GE(rows, 1);
}

// Geometric shapes the font draws edge to edge (colour swatches) join into
// one bar at any size and scale, although a cell is not a whole number of
// pixels; a shape drawn narrower than its cell keeps its gaps.
TEST(FramePass, EdgeToEdgeShapesJoinIntoUnbrokenBars) {
    using ansiloom::testing::shapeRowCells;
    for (const double points : {10.0, 13.0, 14.5}) {
        for (const double scale : {1.0, 1.25, 2.0}) {
            for (const auto& shape : ansiloom::testing::shapeRowCases()) {
                Frame f(12, 2, {}, points);
                f.feed("\x1b[38;2;255;255;255m" + ansiloom::testing::shapeRow(shape));
                const DrawData d = f.build(scale);
                const int width = static_cast<int>(std::lround(f.view.width() * scale));
                const int height = static_cast<int>(std::lround(f.view.height() * scale));
                const auto image = composite(d, width, height,
                                             {&f.renderer->grayscaleAtlas(), &f.renderer->colorAtlas(), {0, 0, 0, 1}});
                const double cellPx = f.view.cellDimension()->width() * scale;
                // The glyphs are white, so the high byte, red, tells whether a pixel is lit, and
                // 250 leaves a little room for blending. A negative result is no count at all and
                // stops the test before the comparisons.
                const int unlit = ansiloom::testing::unlitAcrossInkMiddle(
                    [&](int x, int y) { return (image.pixel(x, y) >> 24) >= 250; }, static_cast<int>(cellPx / 2),
                    static_cast<int>(std::lround(cellPx * shapeRowCells)), height);
                const std::string where =
                    std::string(shape.what) + " at " + std::to_string(points) + " pt, scale " + std::to_string(scale);
                ASSERT_GE(unlit, 0) << where;
                if (shape.bar) {
                    EXPECT_EQ(unlit, 0) << where;
                } else {
                    // A row of n separate shapes has n - 1 gaps between them, so at least one
                    // unlit pixel is expected for each gap.
                    EXPECT_GE(unlit, shapeRowCells - 1) << where;
                }
            }
        }
    }
}
