#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPalette>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "Ansiloom/View/ColorExtensions.h"
#include "Ansiloom/View/TerminalDebugView.h"
#include "Support/CountingMainQueue.h"
#include "Support/FixtureFiles.h"
#include "Support/ScreenCells.h"
#include "Support/ShapeBars.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using test::RecordingOwner;

class TerminalViewTest : public ::testing::Test {
protected:
    TerminalViewTest() : view(nullptr, test::inlineOptions()) {
        view.terminalDelegate = &owner;
        cell = *view.cellDimension();
    }
    void showAt(int cols, int rows) {
        view.resize(static_cast<int>(std::ceil(cell.width() * cols)), static_cast<int>(std::ceil(cell.height() * rows)));
        view.show();
        test::settle();
    }
    // The colour in the middle of a cell, as drawn.
    QColor pixelAt(const QImage& image, int col, int row) {
        const double scale = image.devicePixelRatio();
        return image.pixelColor(static_cast<int>((col + 0.5) * cell.width() * scale),
                                static_cast<int>((row + 0.5) * cell.height() * scale));
    }
    // The display is brought up to date first: under load its coalescing
    // timer may not have fired yet, leaving the caret where it was.
    QImage drawn() {
        test::settle(40);
        view.updateDisplay(false);
        return view.grab().toImage();
    }
    void write(const Attribute& attribute, const std::string& text) {
        view.withTerminalState([&] { view.getTerminal().curAttr = attribute; });
        view.feed(text);
        view.withTerminalState([&] { view.getTerminal().curAttr = Attribute::empty; });
    }

    RecordingOwner owner;
    TerminalView view;
    QSizeF cell;
};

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

TEST_F(TerminalViewTest, SetupSizesTheGridFromTheFrame) {
    QWidget parent;
    parent.resize(800, 400);
    TerminalView sized(&parent, test::inlineOptions());
    sized.setGeometry(0, 0, 800, 400);
    parent.show();
    test::settle();
    const QSizeF c = *sized.cellDimension();
    EXPECT_EQ(sized.requestedCols(), static_cast<int>(800 / c.width()));
    EXPECT_EQ(sized.requestedRows(), static_cast<int>(400 / c.height()));
    sized.withTerminalState([&] {
        EXPECT_EQ(sized.getTerminal().cols(), sized.requestedCols());
        EXPECT_EQ(sized.getTerminal().rows(), sized.requestedRows());
    });
}

TEST_F(TerminalViewTest, ViewMadeBeforeLayoutStartsAtTheDefaultGrid) {
    QWidget parent;
    TerminalView child(&parent, test::inlineOptions());
    EXPECT_EQ(child.requestedCols(), 80);
    EXPECT_EQ(child.requestedRows(), 25);
    child.withTerminalState([&] {
        EXPECT_EQ(child.getTerminal().cols(), 80);
        EXPECT_EQ(child.getTerminal().rows(), 25);
    });
}

TEST_F(TerminalViewTest, BulkOutputIsShownInOneDisplayPass) {
    showAt(80, 25);
    const int before = view.displayUpdateCount();
    std::string bulk;
    for (int i = 0; bulk.size() < 100 * 1024; ++i) bulk += "line " + std::to_string(i) + " of bulk output\r\n";
    bulk.resize(100 * 1024);
    view.feed(bulk);
    EXPECT_EQ(view.displayUpdateCount(), before);  // coalesced, not yet shown
    test::settle(100);
    EXPECT_EQ(view.displayUpdateCount(), before + 1);
}

// Printing panes share one display frame: a view whose output arrives while
// another's frame is pending is drawn in that frame, not on a timer of its own
// (sixteen staggered timers meant sixteen paints a frame).
TEST_F(TerminalViewTest, ViewsPrintingTogetherShareOneDisplayFrame) {
    showAt(80, 25);
    TerminalView second(nullptr, test::inlineOptions());
    second.resize(view.size());
    second.show();
    test::settle(100);
    const int firstBefore = view.displayUpdateCount();
    const int secondBefore = second.displayUpdateCount();
    view.feed(std::string("first\r\n"));
    QTest::qWait(8);
    // A busy machine may run the frame before the second view prints: then
    // nothing here can tell shared frames from separate ones.
    if (view.displayUpdateCount() != firstBefore) GTEST_SKIP() << "the frame ran before the second view printed";
    second.feed(std::string("second\r\n"));
    ASSERT_TRUE(test::pumpUntil([&] { return view.displayUpdateCount() == firstBefore + 1; }));
    EXPECT_EQ(second.displayUpdateCount(), secondBefore + 1);
}

// Many views printing at once: those without the focus may show their output
// a few frames later, but every view shows all of it in the end.
TEST_F(TerminalViewTest, ManyPrintingViewsEachShowAllTheirOutput) {
    showAt(80, 25);
    std::vector<std::unique_ptr<TerminalView>> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(std::make_unique<TerminalView>(nullptr, test::inlineOptions()));
        others.back()->resize(view.size());
        others.back()->show();
    }
    test::settle(100);
    std::vector<TerminalView*> all{&view};
    for (const auto& other : others) all.push_back(other.get());
    for (int round = 0; round < 4; ++round) {
        std::vector<int> before;
        for (auto* v : all) before.push_back(v->displayUpdateCount());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i]->feed("view " + std::to_string(i) + " round " + std::to_string(round) + "\r\n");
        SCOPED_TRACE(round);
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_TRUE(test::pumpUntil([&] { return all[i]->displayUpdateCount() > before[i]; })) << "view " << i;
            const bool left =
                all[i]->withTerminalState([&] { return all[i]->getTerminal().takeUpdateRange(); }).has_value();
            EXPECT_FALSE(left) << "view " << i << " kept rows it never showed";
        }
    }
}

// A burst parsed while the main thread is busy reaches it as one visit, not
// one (or two) per 16 KiB slice: sixteen printing panes flooded the event
// pass that driver requests, input and painting wait behind.
TEST_F(TerminalViewTest, SlicesParsedWhileTheMainThreadIsBusyArePresentedOnce) {
    auto queue = std::make_shared<ansiloom::testing::CountingMainQueue>(MainQueue::shared());
    TerminalView::Options options;
    options.hostMode = TerminalHost::Mode::offMain;
    options.mainQueue = queue;
    TerminalView printing(nullptr, options);
    printing.resize(static_cast<int>(std::ceil(cell.width() * 80)), static_cast<int>(std::ceil(cell.height() * 25)));
    printing.show();
    test::settle(100);
    std::string bulk;
    for (int i = 0; bulk.size() < 64 * TerminalHost::sliceBytes; ++i) bulk += "line " + std::to_string(i) + "\r\n";
    bulk += "LAST";
    const int before = queue->posts.load();
    printing.feed(bulk);
    // The main thread does not turn while the parser works through the slices.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (printing.isParserBusy() && std::chrono::steady_clock::now() < ceiling)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(printing.isParserBusy());
    // The presentation and the block of terminal events, with room to spare.
    EXPECT_LE(queue->posts.load() - before, 4);
    // And the burst is still shown.
    const int displays = printing.displayUpdateCount();
    EXPECT_TRUE(test::pumpUntil([&] { return printing.displayUpdateCount() > displays; }));
    EXPECT_NE(test::screenText(printing).find("LAST"), std::string::npos);
}

// The text of every row a display update reported as changed, read as it
// ran (the terminal-state lock is held there).
class ShownRows : public RecordingOwner {
public:
    void rangeChanged(TerminalView& source, int startY, int endY) override {
        Terminal& t = source.getTerminal();
        for (int row = std::max(startY, 0); row <= std::min(endY, t.rows() - 1); ++row)
            if (auto* line = t.getLine(row)) rows.push_back(line->translateToString(true));
    }
    bool shows(const std::string& text) const {
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(text) != r.npos; });
    }
    std::vector<std::string> rows;
};

// Each parsed slice tells the main thread whether it left synchronized output
// on; the display must still wait for the frame's end and follow it. A frame
// left over from an earlier slice may run at any point, so each step checks
// what the displays showed, not how many ran.
TEST_F(TerminalViewTest, OffMainSynchronizedFrameHoldsTheDisplayUntilItEnds) {
    TerminalView::Options options;
    options.hostMode = TerminalHost::Mode::offMain;
    TerminalView printing(nullptr, options);
    ShownRows shown;
    printing.terminalDelegate = &shown;
    printing.notifyUpdateChanges = true;
    printing.resize(static_cast<int>(std::ceil(cell.width() * 80)), static_cast<int>(std::ceil(cell.height() * 25)));
    printing.show();
    test::settle();
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> shownAfter;  // none: nothing of it may be shown yet
    } steps[] = {
        {"plain output", "plain\r\n", {"plain"}},
        {"inside a synchronized frame", "\x1b[?2026hframe\r\n", {}},
        {"more of the frame", "more\r\n", {}},
        {"the frame's end", "\x1b[?2026l", {"frame", "more"}},
        {"plain output after it", "after\r\n", {"after"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        bool presented = false;
        printing.feed(std::span(reinterpret_cast<const std::uint8_t*>(step.bytes.data()), step.bytes.size()),
                      [&] { presented = true; });
        // Runs on the main thread after the slice's presentation step.
        ASSERT_TRUE(test::pumpUntil([&] { return presented; }));
        if (step.shownAfter.empty()) {
            // A display that step asked for wrongly runs within one frame.
            bool waited = false;
            MainQueue::shared()->postAfter(2 * TerminalView::coalescedDisplayDelay, [&] { waited = true; });
            ASSERT_TRUE(test::pumpUntil([&] { return waited; }));
            EXPECT_FALSE(shown.shows("frame") || shown.shows("more")) << "the frame was shown before its end";
        } else {
            for (const auto& text : step.shownAfter)
                EXPECT_TRUE(test::pumpUntil([&] { return shown.shows(text); })) << text << " was not shown";
        }
    }
}

TEST_F(TerminalViewTest, OutputRightAfterTypingIsShownAtOnce) {
    showAt(80, 25);
    test::settle(100);
    const int before = view.displayUpdateCount();
    view.send(std::string("x"));
    view.feed(std::string("x"));
    EXPECT_EQ(view.displayUpdateCount(), before + 1);
}

TEST_F(TerminalViewTest, ResizeGenerationsSettleTheRequestedSize) {
    showAt(40, 10);
    std::uint64_t generation = view.requestedGeneration();
    // Same frame: nothing to ask for.
    EXPECT_FALSE(view.processSizeChange(QSizeF(view.size())));
    EXPECT_EQ(view.synchronizeTerminalSizeToFrame(), TerminalView::SizeSyncResult::alreadyInSync);
    // Smaller than one cell: never a zero grid.
    EXPECT_FALSE(view.processSizeChange(QSizeF(400, cell.height() / 2)));

    struct Case {
        const char* name;
        int cols, rows;
    } cases[] = {{"wider", 60, 10}, {"taller", 60, 20}, {"smaller", 20, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(view.processSizeChange(QSizeF(cell.width() * c.cols + 1, cell.height() * c.rows + 1)));
        EXPECT_EQ(view.requestedGeneration(), ++generation);
        EXPECT_EQ(view.requestedCols(), c.cols);
        EXPECT_EQ(view.requestedRows(), c.rows);
        view.withTerminalState([&] {
            EXPECT_EQ(view.getTerminal().cols(), c.cols);
            EXPECT_EQ(view.getTerminal().rows(), c.rows);
        });
        ASSERT_FALSE(owner.sizes.empty());
        EXPECT_EQ(owner.sizes.back(), std::make_pair(c.cols, c.rows));
    }

    // Held: frame changes ask for nothing; released: the frame wins again.
    view.holdGridSize(30, 8);
    EXPECT_FALSE(view.processSizeChange(QSizeF(cell.width() * 70, cell.height() * 12)));
    EXPECT_EQ(view.requestedCols(), 30);
    EXPECT_EQ(view.releaseGridSize(), TerminalView::SizeSyncResult::resized);
    EXPECT_EQ(view.requestedCols(), static_cast<int>(view.width() / cell.width()));
}

TEST_F(TerminalViewTest, ManagedResizesKeepTheNewestRequest) {
    std::vector<std::tuple<int, int, std::uint64_t>> requests;
    view.managedResizeRequest = [&](int c, int r, std::uint64_t g) { requests.emplace_back(c, r, g); };
    view.resizeTerminal(1, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<0>(requests[0]), 2);
    EXPECT_EQ(std::get<1>(requests[0]), 1);
    view.resizeTerminal(50, 20);
    const std::uint64_t latest = std::get<2>(requests.back());

    // The keeper answers the older request: the terminal resizes, the request stands.
    view.applyManagedResize(2, 1, latest - 1, std::nullopt, std::nullopt, std::nullopt);
    test::settle();
    view.withTerminalState([&] { EXPECT_EQ(view.getTerminal().cols(), 2); });
    EXPECT_EQ(view.requestedCols(), 50);
    // Generation 0 never settles anything either.
    view.applyManagedResize(33, 9, 0, std::nullopt, std::nullopt, std::nullopt);
    test::settle();
    EXPECT_EQ(view.requestedCols(), 50);
    // The answer to the latest request settles it.
    view.applyManagedResize(48, 19, latest, 250000, true, std::string("steadyBar"));
    test::settle();
    EXPECT_EQ(view.requestedCols(), 48);
    EXPECT_EQ(view.requestedRows(), 19);
    view.withTerminalState([&] {
        EXPECT_EQ(view.getTerminal().options().scrollback, 100000);
        EXPECT_EQ(view.getTerminal().options().cursorStyle, CursorStyle::steadyBar);
        EXPECT_EQ(view.getTerminal().options().regionalIndicatorWidth, RegionalIndicatorWidth::narrow);
    });
    // The managed style is the default a program's DECSCUSR 0 returns to.
    view.feed(std::string("\x1b[2 q\x1b[0 q"));
    test::settle();
    view.withTerminalState([&] { EXPECT_EQ(view.getTerminal().options().cursorStyle, CursorStyle::steadyBar); });
    view.applyManagedResize(48, 19, 0, std::nullopt, false, std::nullopt);
    test::settle();
    view.withTerminalState(
        [&] { EXPECT_EQ(view.getTerminal().options().regionalIndicatorWidth, RegionalIndicatorWidth::wide); });
}

TEST_F(TerminalViewTest, ManagedCheckpointsRestoreInOrderAndAreTakenOnlyWhenIdle) {
    TerminalOptions options;
    options.cols = 120;
    options.rows = 40;
    NullTerminalDelegate quiet;
    Terminal source(&quiet, options);
    source.feed("restored text");
    const auto checkpoint = source.makeCheckpoint();
    ASSERT_TRUE(checkpoint);

    view.restoreManagedCheckpoint(*checkpoint);
    EXPECT_EQ(view.requestedCols(), 120);  // at once, before the restore runs
    EXPECT_EQ(view.requestedRows(), 40);
    test::settle();
    view.withTerminalState([&] {
        EXPECT_EQ(view.getTerminal().cols(), 120);
        EXPECT_EQ(view.getTerminal().rows(), 40);
    });

    const auto idle = view.idleCheckpoint();
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->cols, 120);
    EXPECT_EQ(idle->normal.lines.empty(), false);
    // While output waits to be parsed, no checkpoint is taken and the parser is busy.
    TerminalView::Options offMain;
    offMain.hostMode = TerminalHost::Mode::offMain;
    TerminalView queued(nullptr, offMain);
    EXPECT_TRUE(queued.idleCheckpoint());
    EXPECT_FALSE(queued.isParserBusy());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queued.host().submitUser([released] { released.wait(); });
    queued.feed(std::string("waiting"));
    EXPECT_FALSE(queued.idleCheckpoint());
    EXPECT_TRUE(queued.isParserBusy());
    release.set_value();
    EXPECT_TRUE(test::pumpUntil([&] { return queued.idleCheckpoint().has_value(); }));
    EXPECT_FALSE(queued.isParserBusy());
}

TEST_F(TerminalViewTest, CaretFollowsTheCursor) {
    showAt(40, 10);
    view.feed(std::string("abc\r\nde"));
    CaretView* caret = view.caretView();
    ASSERT_NE(caret, nullptr);
    // The caret moves with the next display, whose timer may run late.
    test::pumpUntil([&] { return caret->y() == static_cast<int>(cell.height() * 1); });
    EXPECT_TRUE(caret->isVisible());
    EXPECT_EQ(caret->x(), static_cast<int>(cell.width() * 2));
    EXPECT_EQ(caret->y(), static_cast<int>(cell.height() * 1));
    EXPECT_TRUE(caret->isBlinking());  // the default style blinks

    view.cursorStyleChanged(CursorStyle::steadyUnderline);
    EXPECT_FALSE(caret->isBlinking());
    EXPECT_DOUBLE_EQ(caret->opacity(), 1.0);

    view.withTerminalState([&] { view.getTerminal().modes.cursorHidden = true; });
    view.updateDisplay(false);
    EXPECT_FALSE(caret->isVisible());
}

// A program toggling its cursor or its column mode many times in one burst:
// of each kind only the last change of a delivery reaches the widgets (each
// cost a widget change and a wait for the host lock).
TEST_F(TerminalViewTest, AStormOfStateChangesIsAppliedOncePerDelivery) {
    struct ShowHideCounter : QObject {
        int changes = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show || event->type() == QEvent::Hide) ++changes;
            return false;
        }
    } counter;
    showAt(40, 10);
    view.feed(std::string("\x1b[?40h"));
    test::settle();
    CaretView* caret = view.caretView();
    ASSERT_TRUE(caret->isVisible());
    caret->installEventFilter(&counter);
    owner.sizes.clear();
    std::string storm;
    for (int i = 0; i < 200; ++i) storm += "\x1b[?25l\x1b[?25h\x1b[?3h\x1b[?3l";
    view.feed(storm);
    test::settle();
    EXPECT_LE(counter.changes, 2);
    EXPECT_TRUE(caret->isVisible());
    // Each switch the program made was answered by asking for the view's own
    // grid again: once for all of them.
    ASSERT_EQ(owner.sizes.size(), 1u);
    EXPECT_EQ(owner.sizes[0], std::pair(40, 10));
}

// Asking for a whole repaint never waits for the host lock, which a parser
// may hold for a whole slice.
TEST_F(TerminalViewTest, AFullRedrawIsAskedForWithoutTheLock) {
    showAt(20, 4);
    std::atomic<bool> asked{false};
    bool askedWhileHeld = false;
    std::promise<void> held;
    std::thread holder([&] {
        view.host().stateLock().lock();
        held.set_value();
        // Bounded only so that a regression fails instead of hanging.
        for (int i = 0; i < 1000 && !asked.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        askedWhileHeld = asked.load();
        view.host().stateLock().unlock();
    });
    held.get_future().wait();
    view.requestFullRedraw();
    asked.store(true);
    holder.join();
    EXPECT_TRUE(askedWhileHeld);
}

// A key is sent at once, its echo comes later: the caret is repainted for
// what changes under it, never for the key itself (that paint held the
// echo's paint back).
TEST_F(TerminalViewTest, CaretRepaintsOnlyWhenWhatItShowsChanges) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    showAt(40, 10);
    view.setCaretViewTracksFocus(false);
    view.cursorStyleChanged(CursorStyle::steadyBlock);
    view.feed(std::string("abc\b"));
    CaretView* caret = view.caretView();
    ASSERT_TRUE(test::pumpUntil([&] { return caret->text() == "c"; }));
    test::settle();
    caret->installEventFilter(&counter);

    QTest::keyClick(&view, Qt::Key_Q);
    EXPECT_EQ(owner.sent, "q");
    test::settle();
    EXPECT_EQ(counter.paints, 0);

    // The cell under a caret that stays put changes.
    view.feed(std::string("X\b"));
    EXPECT_TRUE(test::pumpUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(caret->text(), "X");
    EXPECT_EQ(caret->x(), static_cast<int>(cell.width() * 2));
}

TEST_F(TerminalViewTest, ATypedKeyIsSentAndEndsTheSelection) {
    showAt(20, 4);
    view.feed(std::string("some text"));
    view.selectAll();
    ASSERT_TRUE(view.getSelection().has_value());
    QTest::keyClick(&view, Qt::Key_Q);
    EXPECT_EQ(owner.sent, "q");
    EXPECT_TRUE(test::pumpUntil([&] { return !view.getSelection().has_value(); }));
}

TEST_F(TerminalViewTest, DrawnPixelsShowColoursInverseSelectionAndCaret) {
    showAt(20, 4);
    using C = Attribute::Color;
    const std::string block = "\u2588\u2588";
    write(Attribute(C::ansi256(1), C::defaultColor()), block);                        // cols 0-1
    write(Attribute(C::trueColor(10, 200, 30), C::ansi256(4)), "  ");                 // cols 2-3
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

// The rows a narrowing reflow adds to a coloured listing are drawn as
// background, not as light bars.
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

TEST_F(TerminalViewTest, ScrollbackScrollsAndTypingReturnsToTheScreen) {
    showAt(20, 5);
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "row " + std::to_string(i) + "\r\n";
    view.feed(lines);
    test::settle();
    EXPECT_TRUE(view.canScroll());
    EXPECT_DOUBLE_EQ(view.scrollPosition(), 1.0);
    view.scrollUp(10);
    EXPECT_TRUE(view.userScrolling());
    EXPECT_LT(view.scrollPosition(), 1.0);
    view.scrollTo(-5, false);
    EXPECT_DOUBLE_EQ(view.scrollPosition(), 0.0);
    view.scrollTo(1000, false);
    EXPECT_FALSE(view.userScrolling());

    view.scrollUp(10);
    view.send(std::string("k"));  // typing brings the live screen back
    EXPECT_DOUBLE_EQ(view.scrollPosition(), 1.0);
}

// A program that switches columns (DECCOLM, when it allowed switching) or
// resets out of 132 columns gets the switch's clear screen, but the grid
// goes back to the pane's own width, and the owner (the pseudo-terminal's
// size) never hears of another one.
TEST_F(TerminalViewTest, AProgramsColumnSwitchLeavesThePaneItsWidth) {
    struct Case {
        const char* name;
        std::string input;
        std::string firstRow;
    };
    const Case cases[] = {
        {"reset's strings", "old\033c\x1b]104\x07\x1b[!p\x1b[?3;4l\x1b[4l\x1b>new", "new"},
        {"allowed DECCOLM clears at the pane's width", "old\x1b[?40h\x1b[?3hnew", "new"},
        {"RIS out of 132 columns", "\x1b[?40h\x1b[?3h\033cnew", "new"},
        {"back to 80 columns", "\x1b[?40h\x1b[?3h\x1b[?3lnew", "new"},
    };
    showAt(89, 28);
    ASSERT_TRUE(
        test::pumpUntil([&] { return view.withTerminalState([&] { return view.getTerminal().cols(); }) == 89; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.sizes.clear();
        view.feed(std::string("\033c") + c.input);
        test::settle();
        EXPECT_TRUE(test::pumpUntil([&] {
            return view.withTerminalState(
                [&] { return view.getTerminal().cols() == 89 && view.getTerminal().rows() == 28; });
        }));
        test::settle();
        EXPECT_EQ(view.requestedCols(), 89);
        for (const auto& size : owner.sizes) EXPECT_EQ(size, std::pair(89, 28));
        EXPECT_EQ(test::screenText(view).substr(0, c.firstRow.size() + 1), c.firstRow + "\n");
    }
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

TEST_F(TerminalViewTest, TitleBellAndDebugView) {
    view.feed(std::string("\x1b]2;my title\x07"));
    view.feed(std::string("\x07"));
    test::settle();
    ASSERT_FALSE(owner.titles.empty());
    EXPECT_EQ(owner.titles.back(), "my title");
    EXPECT_EQ(owner.bells, 1);

    TerminalDebugView debug(nullptr, &view);
    EXPECT_EQ(debug.statusText(), "WAITING");
    view.feed(std::string("ab"));
    // The status follows the next display, whose timer may run late.
    test::pumpUntil([&] { return debug.statusText() != "WAITING"; });
    EXPECT_TRUE(debug.statusText().startsWith("x: 2 y: 0 yDisp: 0 yBase: 0"));
    EXPECT_NE(view.drawDebugInfo().find(" alt=false"), std::string::npos);
}

TEST(TerminalViewLinks, PayloadsSplitIntoAddressAndParameters) {
    using Params = std::map<std::string, std::string>;
    struct Case {
        const char* payload;
        std::optional<std::pair<std::string, Params>> result;
    } cases[] = {
        {"id=42:x=1;addr", std::pair{std::string("addr"), Params{{"id", "42"}, {"x", "1"}}}},
        {"no separator", std::nullopt},
        {";addr", std::pair{std::string("addr"), Params{}}},
        {"id=;addr", std::pair{std::string("addr"), Params{}}},
        {"a=1:a=2;addr", std::pair{std::string("addr"), Params{{"a", "2"}}}},
        {"p;first;second", std::pair{std::string("first"), Params{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(TerminalView::urlAndParamsFrom(c.payload), c.result);
    }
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

TEST_F(TerminalViewTest, CaretFollowsWideRunsDrawnAtTheirNaturalWidth) {
    showAt(20, 3);
    view.feed(std::string("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));  // three wide characters
    QFont wide = view.font();
    wide.setPointSizeF(2 * cell.width() - 2);  // each draws 2 points short of its two cells
    view.setWideFont(wide);
    CaretView* caret = view.caretView();
    ASSERT_NE(caret, nullptr);
    const int plain = static_cast<int>(cell.width() * 6);
    EXPECT_TRUE(test::pumpUntil([&] { return caret->x() == plain; }));
    view.setWideRunNaturalFlow(true);
    EXPECT_EQ(caret->x(), static_cast<int>(cell.width() * 6 - 3 * 2));
    view.setWideRunNaturalFlow(false);
    EXPECT_EQ(caret->x(), plain);
}

TEST_F(TerminalViewTest, DisplayUpdatesTellAccessibilityClients) {
    showAt(20, 3);
    const int before = view.accessibilityNoticeCount();
    view.feed(std::string("spoken"));
    EXPECT_TRUE(test::pumpUntil([&] { return view.accessibilityNoticeCount() > before; }));
    // An update with nothing changed tells nobody.
    const int settled = view.accessibilityNoticeCount();
    view.updateDisplay(true);
    EXPECT_EQ(view.accessibilityNoticeCount(), settled);
}

}  // namespace
}  // namespace ansiloom::view
