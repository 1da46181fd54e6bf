// The view's edge children: the progress bar and its reports, and the scroll
// bar with the width it takes and the scroll notices it follows.

#include <gtest/gtest.h>

#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>

#include <chrono>
#include <cmath>
#include <string>

#include "Ansiloom/View/TerminalProgressBarView.h"
#include "Ansiloom/View/TerminalScrollBar.h"
#include "Support/HeldHostLock.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using S = ProgressReportState;

TEST(ProgressReports, ValueResolution) {
    const struct {
        const char* name;
        ProgressReport report;
        std::optional<std::uint8_t> last, expected;
    } cases[] = {
        {"remove", {S::remove, 40}, 10, std::nullopt},
        {"set with value", {S::set, 40}, 10, 40},
        {"set without value shows 0", {S::set, std::nullopt}, 10, 0},
        {"error keeps the last value", {S::error, std::nullopt}, 10, 10},
        {"error with nothing before", {S::error, std::nullopt}, std::nullopt, std::nullopt},
        {"error with value", {S::error, 70}, 10, 70},
        {"indeterminate", {S::indeterminate, 40}, 10, std::nullopt},
        {"pause keeps the last value", {S::pause, std::nullopt}, 10, 10},
        {"pause with nothing before shows 100", {S::pause, std::nullopt}, std::nullopt, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(resolveProgress(c.report, c.last), c.expected) << c.name;
}

TEST(ProgressReports, BarExpiresFifteenSecondsAfterTheLastReport) {
    using namespace std::chrono_literals;
    ProgressReportTracker tracker;
    const auto t0 = ProgressReportTracker::Clock::time_point{};
    EXPECT_EQ(tracker.report({S::set, 30}, t0), (ProgressReport{S::set, 30}));
    EXPECT_EQ(tracker.report({S::error, std::nullopt}, t0 + 10s), (ProgressReport{S::error, 30}));
    // Fifteen seconds after the first report, but only five after the second.
    EXPECT_FALSE(tracker.expire(t0 + 15s));
    EXPECT_TRUE(tracker.expire(t0 + 25s));
    EXPECT_EQ(tracker.lastValue(), std::nullopt);
    EXPECT_FALSE(tracker.expire(t0 + 60s));
    // Gone: an error report has no value to keep.
    EXPECT_EQ(tracker.report({S::error, std::nullopt}, t0 + 61s), (ProgressReport{S::error, std::nullopt}));
    // Remove ends it at once.
    tracker.report({S::remove, std::nullopt}, t0 + 62s);
    EXPECT_EQ(tracker.deadline(), std::nullopt);
}

class ProgressBarTest : public ::testing::Test {
protected:
    ProgressBarTest() {
        bar.resize(400, 2);
        bar.show();
    }
    TerminalProgressBarView bar;
};

TEST_F(ProgressBarTest, DeterminateIndeterminateAndRemoved) {
    bar.apply(S::set, 50);
    EXPECT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.trackVisible());
    EXPECT_FALSE(bar.sweeping());
    EXPECT_EQ(bar.targetBarRect(), QRectF(0, 0, 200, 2));
    EXPECT_TRUE(test::pumpUntil([&] { return bar.barRect() == QRectF(0, 0, 200, 2); }));
    EXPECT_EQ(bar.color(), bar.palette().color(QPalette::Highlight));

    bar.apply(S::indeterminate, std::nullopt);
    EXPECT_TRUE(bar.trackVisible());
    EXPECT_TRUE(bar.sweeping());
    EXPECT_DOUBLE_EQ(bar.barRect().width(), 100);

    bar.apply(S::remove, std::nullopt);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_FALSE(bar.sweeping());
}

TEST_F(ProgressBarTest, ColourFollowsTheStateAndModeTheValue) {
    bar.apply(S::error, std::nullopt);
    EXPECT_EQ(bar.color(), QColor(255, 59, 48));
    EXPECT_TRUE(bar.sweeping());
    bar.apply(S::pause, 20);
    EXPECT_EQ(bar.color(), QColor(255, 149, 0));
    EXPECT_FALSE(bar.sweeping());
}

TEST_F(ProgressBarTest, NoSweepWithoutWidthAndNoMouse) {
    bar.resize(0, 2);
    bar.apply(S::indeterminate, std::nullopt);
    EXPECT_FALSE(bar.sweeping());
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
}

class ViewChromeTest : public ::testing::Test {
protected:
    ViewChromeTest() : view(nullptr, test::inlineOptions()) {
        view.terminalDelegate = &owner;
        cell = *view.cellDimension();
        view.resize(static_cast<int>(std::ceil(cell.width() * 40)), static_cast<int>(std::ceil(cell.height() * 10)));
        view.show();
        test::settle();
    }
    int cols() {
        return view.withTerminalState([&] { return view.getTerminal().cols(); });
    }
    class CountingOwner : public test::RecordingOwner {
    public:
        void scrolled(TerminalView&, double) override { ++scrolls; }
        void send(TerminalView& source, std::span<const std::uint8_t> data) override {
            forwarding.push_back(source.isForwardingTerminalResponse());
            RecordingOwner::send(source, data);
        }
        int scrolls = 0;
        std::vector<bool> forwarding;
    };
    CountingOwner owner;
    TerminalView view;
    QSizeF cell;
};

TEST_F(ViewChromeTest, ProgressReportsShowTheBarAlongTheTop) {
    view.feed("\x1b]9;4;1;50\x07");
    test::settle();
    TerminalProgressBarView* bar = view.progressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), &view);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(0, 0, view.width(), 2));
    EXPECT_EQ(bar->progress(), std::optional<std::uint8_t>(50));
    view.feed("\x1b]9;4;0\x07");
    test::settle();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(ViewChromeTest, ScrollBarWidthTakenOnlyByAVisibleLegacyBar) {
    TerminalScrollBar* bar = view.scrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parentWidget(), &view);
    EXPECT_EQ(bar->geometry().right(), view.width() - 1);
    const int barWidth = bar->sizeHint().width();
    const double w = view.width();
    EXPECT_EQ(view.scrollerStyle(), TerminalView::ScrollerStyle::overlay);
    EXPECT_DOUBLE_EQ(view.effectiveWidth(w), w);
    EXPECT_EQ(cols(), 40);

    view.setScrollerStyle(TerminalView::ScrollerStyle::legacy);
    EXPECT_DOUBLE_EQ(view.effectiveWidth(w), w - barWidth);
    EXPECT_TRUE(test::pumpUntil([&] { return cols() == static_cast<int>((w - barWidth) / cell.width()); }));

    bar->hide();
    EXPECT_DOUBLE_EQ(view.effectiveWidth(w), w);
    view.setScrollerStyle(TerminalView::ScrollerStyle::overlay);
    EXPECT_TRUE(test::pumpUntil([&] { return cols() == 40; }));
}

TEST_F(ViewChromeTest, OverlayBarShowsOnlyWhileScrolledBack) {
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
    view.feed(lines);
    test::settle();
    EXPECT_TRUE(view.scrollBar()->isHidden());
    view.scrollUp(5);
    EXPECT_FALSE(view.scrollBar()->isHidden());
    view.scrollDown(5);
    EXPECT_TRUE(view.scrollBar()->isHidden());
    view.setScrollerStyle(TerminalView::ScrollerStyle::legacy);
    EXPECT_FALSE(view.scrollBar()->isHidden());
}

// The overlay bar is drawn as the style's transient bars are, without
// arrows; a legacy bar keeps its arrows.
TEST_F(ViewChromeTest, OverlayBarHasNoArrows) {
    TerminalScrollBar* bar = view.scrollBar();
    ASSERT_NE(bar, nullptr);
    const auto arrows = [&] {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.pageStep = bar->pageStep();
        option.rect = QRect(0, 0, bar->sizeHint().width(), 300);
        return !bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty();
    };
    for (const auto style : {TerminalView::ScrollerStyle::legacy, TerminalView::ScrollerStyle::overlay,
                             TerminalView::ScrollerStyle::legacy}) {
        view.setScrollerStyle(style);
        const bool overlay = style == TerminalView::ScrollerStyle::overlay;
        EXPECT_EQ(bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar) != 0, overlay);
        EXPECT_EQ(arrows(), !overlay);
    }
    view.setScrollerStyle(TerminalView::ScrollerStyle::overlay);
}

// Scrolled back and resting, the overlay bar fades out; the next move
// brings it back. A legacy bar is not transient.
TEST_F(ViewChromeTest, OverlayBarFadesOnceScrollingRests) {
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
    view.feed(lines);
    test::settle();
    view.scrollUp(5);
    TerminalScrollBar* bar = view.scrollBar();
    ASSERT_FALSE(bar->isHidden());
    EXPECT_TRUE(test::pumpUntil([&] { return bar->isHidden(); }, 10000));
    EXPECT_LT(view.shownScroller().position, 1) << "still scrolled back";
    view.scrollUp(1);
    EXPECT_FALSE(bar->isHidden());

    view.setScrollerStyle(TerminalView::ScrollerStyle::legacy);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(bar->isTransient());
}

TEST_F(ViewChromeTest, ManyScrollsInOneTurnGiveOneNotice) {
    for (int i = 0; i < 1000; ++i) view.terminalScrolled(i, false);
    EXPECT_EQ(owner.scrolls, 0);
    test::settle();
    EXPECT_EQ(owner.scrolls, 1);
}

// A printing program's delivery ends with its one scroll notice: no turn of
// the loop (a wake-up of the window thread) for it.
TEST_F(ViewChromeTest, ADeliverysScrollsGiveOneNoticeAtItsEnd) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
    const int before = owner.scrolls;
    view.feed(lines);
    EXPECT_EQ(owner.scrolls, before + 1);
    test::settle();
    EXPECT_EQ(owner.scrolls, before + 1);
}

// A parser preempted inside its slice holds its terminal for as long as the
// machine keeps it off a processor: meanwhile the window's frames, scroll
// notices, displays right after a key and paints go on without it, and catch
// up once it lets go.
TEST_F(ViewChromeTest, AHeldTerminalDoesNotHoldTheWindow) {
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
    view.feed(lines);          // parsed at once, its scroll noticed at the end of its delivery
    view.updateDisplay(true);  // the rows are asked to be painted: the paint comes while the lock is held
    const int scrollsBefore = owner.scrolls;

    testing::HeldHostLock parser(view.host().stateLock());
    view.terminalScrolled(0, false);  // a scroll notice queued while the terminal is held
    view.displayImmediately();        // output right after a key
    QTest::qWait(100);
    view.repaint();
    const bool windowWentOn = parser.stillHeld();
    const int scrollsWhileHeld = owner.scrolls;
    parser.release();
    EXPECT_TRUE(windowWentOn);
    EXPECT_EQ(scrollsWhileHeld, scrollsBefore);

    test::settle();
    EXPECT_EQ(owner.scrolls, scrollsBefore + 1);
    EXPECT_TRUE(view.shownScroller().enabled);
    // What the window shows is what the view draws now: the skipped paint was made up.
    const QImage shown = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == drawn) << "the window still shows what it showed while the terminal was held";
}

TEST_F(ViewChromeTest, TerminalRepliesAreMarkedWhileForwarded) {
    EXPECT_FALSE(view.isForwardingTerminalResponse());
    view.feed("\x1b[c");  // a device-attributes query: the terminal answers
    ASSERT_TRUE(test::pumpUntil([&] { return !owner.forwarding.empty(); }));
    EXPECT_TRUE(owner.forwarding.front());
    EXPECT_FALSE(view.isForwardingTerminalResponse());
    owner.forwarding.clear();
    view.send(std::string("typed"));
    ASSERT_EQ(owner.forwarding.size(), 1u);
    EXPECT_FALSE(owner.forwarding.front());
}

}  // namespace
}  // namespace ansiloom::view
