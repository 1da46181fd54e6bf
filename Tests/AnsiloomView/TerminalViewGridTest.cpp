// The view's grid size: from the frame, managed resizes and checkpoints,
// scrollback, and a program's column switch.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"
#include "TerminalViewFixture.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using test::TerminalViewTest;

// Both the size the view asks for and the size its terminal has must follow from the frame. The
// division is cut to a whole number, so a strip narrower than a cell at the right or bottom adds
// no column or row.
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

// With no geometry set and the parent never shown, there is no frame to measure, so the view and
// its terminal must already agree on 80 by 25.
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

TEST_F(TerminalViewTest, ResizeGenerationsSettleTheRequestedSize) {
    showAt(40, 10);
    std::uint64_t generation = view.requestedGeneration();
    // Same frame: nothing to ask for.
    EXPECT_FALSE(view.processSizeChange(QSizeF(view.size())));
    EXPECT_EQ(view.synchronizeTerminalSizeToFrame(), TerminalView::SizeSyncResult::alreadyInSync);
    // Smaller than one cell: never a zero grid.
    EXPECT_FALSE(view.processSizeChange(QSizeF(400, cell.height() / 2)));

    // The order matters: each grid differs from the one before it, so every step is a real change
    // and must raise the generation by exactly one.
    struct Case {
        const char* name;
        int cols, rows;
    } cases[] = {{"wider", 60, 10}, {"taller", 60, 20}, {"smaller", 20, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra point keeps a fractional cell size from costing a cell: the frame lies just
        // past c.cols whole cells, so rounding in the product cannot make the division come out
        // one short.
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
    // This frame would fit 70 by 12, but the held 30 by 8 has to stand, and the refusal is
    // reported as false.
    EXPECT_FALSE(view.processSizeChange(QSizeF(cell.width() * 70, cell.height() * 12)));
    EXPECT_EQ(view.requestedCols(), 30);
    EXPECT_EQ(view.releaseGridSize(), TerminalView::SizeSyncResult::resized);
    // The expected count comes from the widget's own width, not from the 70 columns passed in
    // while the grid was held.
    EXPECT_EQ(view.requestedCols(), static_cast<int>(view.width() / cell.width()));
}

TEST_F(TerminalViewTest, ManagedResizesKeepTheNewestRequest) {
    std::vector<std::tuple<int, int, std::uint64_t>> requests;
    view.managedResizeRequest = [&](int c, int r, std::uint64_t g) { requests.emplace_back(c, r, g); };
    // A request is raised to at least 2 columns and 1 row before it goes out, so 1 by 0 reaches
    // the callback as 2 by 1.
    view.resizeTerminal(1, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<0>(requests[0]), 2);
    EXPECT_EQ(std::get<1>(requests[0]), 1);
    view.resizeTerminal(50, 20);
    // Each request carries its generation. Keeping the newest one lets latest - 1 stand for an
    // answer that arrives after a newer request was made.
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
        // The scrollback asked for was 250000, and the terminal caps it at 100000.
        EXPECT_EQ(view.getTerminal().options().scrollback, 100000);
        EXPECT_EQ(view.getTerminal().options().cursorStyle, CursorStyle::steadyBar);
        EXPECT_EQ(view.getTerminal().options().regionalIndicatorWidth, RegionalIndicatorWidth::narrow);
    });
    // The managed style is the default a program's DECSCUSR 0 returns to.
    view.feed(std::string("\x1b[2 q\x1b[0 q"));
    test::settle();
    view.withTerminalState([&] { EXPECT_EQ(view.getTerminal().options().cursorStyle, CursorStyle::steadyBar); });
    // Generation 0 still carries options to the terminal, although it settles no size: false turns
    // the indicator width to wide, and the empty options ask for no change.
    view.applyManagedResize(48, 19, 0, std::nullopt, false, std::nullopt);
    test::settle();
    view.withTerminalState(
        [&] { EXPECT_EQ(view.getTerminal().options().regionalIndicatorWidth, RegionalIndicatorWidth::wide); });
}

TEST_F(TerminalViewTest, ManagedCheckpointsRestoreInOrderAndAreTakenOnlyWhenIdle) {
    TerminalOptions options;
    options.cols = 120;
    options.rows = 40;
    // The terminal is given this delegate's address, so the delegate is declared first and is
    // destroyed after it.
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
    // In this mode fed text is queued instead of being parsed within the call, which is what lets
    // the test see the busy state.
    offMain.hostMode = TerminalHost::Mode::offMain;
    TerminalView queued(nullptr, offMain);
    EXPECT_TRUE(queued.idleCheckpoint());
    EXPECT_FALSE(queued.isParserBusy());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This work occupies the host until the promise is fulfilled, so the text fed next has to wait
    // behind it and the checks below do not depend on timing. The future is shared because the
    // lambda needs a copy of its own.
    queued.host().submitUser([released] { released.wait(); });
    queued.feed(std::string("waiting"));
    EXPECT_FALSE(queued.idleCheckpoint());
    EXPECT_TRUE(queued.isParserBusy());
    release.set_value();
    // Parsing resumes apart from this thread, so the test waits for a checkpoint to become
    // available instead of expecting one at once.
    EXPECT_TRUE(test::pumpUntil([&] { return queued.idleCheckpoint().has_value(); }));
    EXPECT_FALSE(queued.isParserBusy());
}

TEST_F(TerminalViewTest, ScrollbackScrollsAndTypingReturnsToTheScreen) {
    showAt(20, 5);
    std::string lines;
    // Thirty line ends leave the cursor on the 31st row, so with 5 rows on screen 26 have moved
    // into scrollback.
    for (int i = 0; i < 30; ++i) lines += "row " + std::to_string(i) + "\r\n";
    view.feed(lines);
    test::settle();
    EXPECT_TRUE(view.canScroll());
    // The position runs from 0 at the oldest row to 1 at the live screen.
    EXPECT_DOUBLE_EQ(view.scrollPosition(), 1.0);
    view.scrollUp(10);
    EXPECT_TRUE(view.userScrolling());
    EXPECT_LT(view.scrollPosition(), 1.0);
    // Rows out of range are clamped: -5 lands on the oldest row and 1000, far past the 26 scrolled
    // rows, on the live screen, which also ends the user's scrolling.
    view.scrollTo(-5, false);
    EXPECT_DOUBLE_EQ(view.scrollPosition(), 0.0);
    view.scrollTo(1000, false);
    EXPECT_FALSE(view.userScrolling());

    // Scrolling back again gives the key something to undo; the position is already 1 after the
    // clamped scroll.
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
    // Mode 40 permits the switch, then mode 3 set asks for 132 columns and reset asks for 80.
    // Where the letter c follows escape, the escape is written in octal, because \x would take the
    // c as another hex digit.
    const Case cases[] = {
        {"reset's strings", "old\033c\x1b]104\x07\x1b[!p\x1b[?3;4l\x1b[4l\x1b>new", "new"},
        {"allowed DECCOLM clears at the pane's width", "old\x1b[?40h\x1b[?3hnew", "new"},
        {"RIS out of 132 columns", "\x1b[?40h\x1b[?3h\033cnew", "new"},
        {"back to 80 columns", "\x1b[?40h\x1b[?3h\x1b[?3lnew", "new"},
    };
    // 89 is neither 80 nor 132, so a switch in either direction that stuck would show.
    showAt(89, 28);
    ASSERT_TRUE(
        test::pumpUntil([&] { return view.withTerminalState([&] { return view.getTerminal().cols(); }) == 89; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner's record is emptied and the terminal reset for each case, so nothing left by
        // the previous one can decide the result.
        owner.sizes.clear();
        view.feed(std::string("\033c") + c.input);
        test::settle();
        EXPECT_TRUE(test::pumpUntil([&] {
            return view.withTerminalState(
                [&] { return view.getTerminal().cols() == 89 && view.getTerminal().rows() == 28; });
        }));
        // A second settle lets late size notices arrive before the owner's record is checked. That
        // record may be empty; what it may not hold is another size.
        test::settle();
        EXPECT_EQ(view.requestedCols(), 89);
        for (const auto& size : owner.sizes) EXPECT_EQ(size, std::pair(89, 28));
        // Comparing one character more than the text takes in the line end, so "new" must be the
        // whole first row, with nothing of "old" left around it.
        EXPECT_EQ(test::screenText(view).substr(0, c.firstRow.size() + 1), c.firstRow + "\n");
    }
}

}  // namespace
}  // namespace ansiloom::view
