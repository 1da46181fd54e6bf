// The view's display pipeline: when output is shown, frames shared between
// views, synchronized output, bursts of state changes, accessibility notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Support/CountingMainQueue.h"
#include "TerminalViewFixture.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using test::RecordingOwner;
using test::TerminalViewTest;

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
