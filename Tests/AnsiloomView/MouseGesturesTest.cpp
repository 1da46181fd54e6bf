// The mouse arithmetic of the view (codes, which events are reported,
// auto-scroll, wheel lines, window reports) and the mouse gestures on a view.

#include <gtest/gtest.h>

#include <functional>

#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QToolButton>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Ansiloom/Links/LinkDetection.h"
#include "Ansiloom/View/MouseGestures.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

// The first half checks plain functions with values in and values out: button codes, which events
// are reported, scroll steps, window replies and which links may open. The second half sends real
// or hand-made Qt events to a shown view and reads the result from the bytes and links its owner
// recorded, the selection, the link highlight or the find bar. Terminal modes are set by feeding
// escape sequences, and the view must settle before the gesture that depends on them. Hand-made
// events do not move the pointer, so cases where a key acts on what lies under it set the cursor
// as well.
TEST(MouseGestures, ButtonCodes) {
    struct Case {
        std::string_view name;
        PointerButton button;
        PointerModifiers modifiers;
        MouseMode mode;
        int code;
    };
    // Modifiers are added to the button's code: Shift 4, Meta 8 and Control 16 turn left, which is
    // 0, into 28. In x10 mode the same modifiers leave it at 0.
    const Case cases[] = {
        {"left", PointerButton::left, {}, MouseMode::vt200, 0},
        {"middle is 1", PointerButton::middle, {}, MouseMode::vt200, 1},
        {"right is 2", PointerButton::right, {}, MouseMode::vt200, 2},
        {"wheel up", PointerButton::wheelUp, {}, MouseMode::anyEvent, 64},
        {"wheel down", PointerButton::wheelDown, {}, MouseMode::anyEvent, 65},
        {"no button (motion)", PointerButton::none, {}, MouseMode::anyEvent, 3},
        {"shift, meta, control", PointerButton::left, {true, true, true}, MouseMode::buttonEventTracking, 28},
        {"x10 carries no modifiers", PointerButton::left, {true, true, true}, MouseMode::x10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mouseButtonCode(c.button, c.modifiers, c.mode), c.code);
    }
}

TEST(MouseGestures, WhichEventsAreReported) {
    // Presses: x10 included; Shift stays local unless the program captured it.
    EXPECT_TRUE(reportsPress(MouseMode::x10, true, false, false));
    // After the mode come whether reporting is allowed, whether Shift is held, and whether the
    // program has captured Shift.
    EXPECT_FALSE(reportsPress(MouseMode::off, true, false, false));
    EXPECT_FALSE(reportsPress(MouseMode::vt200, false, false, false));
    EXPECT_FALSE(reportsPress(MouseMode::vt200, true, true, false));
    // Differs from the line before in the last argument alone: a captured Shift goes to the
    // program instead of staying local.
    EXPECT_TRUE(reportsPress(MouseMode::vt200, true, true, true));
    // x10 reports presses only.
    EXPECT_FALSE(reportsRelease(MouseMode::x10));
    EXPECT_TRUE(reportsRelease(MouseMode::vt200));
    // Motion: any-event always, button-event with a button held; never with
    // reporting turned off.
    EXPECT_TRUE(reportsMotion(MouseMode::anyEvent, true, false));
    // Here the arguments after the mode are whether reporting is allowed and whether a button is
    // held.
    EXPECT_FALSE(reportsMotion(MouseMode::anyEvent, false, false));
    EXPECT_TRUE(reportsMotion(MouseMode::buttonEventTracking, true, true));
    EXPECT_FALSE(reportsMotion(MouseMode::buttonEventTracking, true, false));
    EXPECT_FALSE(reportsMotion(MouseMode::vt200, true, true));
}

TEST(MouseGestures, AutoScrollSpeedByDistance) {
    struct Case {
        int screenRow, rows, delta;
    };
    // Row 0 already scrolls up, while downwards the distance is counted from row 24, one past the
    // last. The step grows with distance: 1, then 3 from two rows out, 10 from six and a screenful
    // from ten. On a 10-row screen that last step is 20, so it is not simply the number of rows.
    const Case cases[] = {
        {5, 24, 0},  {0, 24, -1},  {-1, 24, -1}, {-2, 24, -3},  {-5, 24, -3},  {-6, 24, -10},
        {-7, 24, -10}, {-9, 24, -10}, {-10, 24, -24}, {-10, 10, -20}, {24, 24, 1}, {25, 24, 1},
        {26, 24, 3}, {30, 24, 10}, {34, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.screenRow << " of " << c.rows);
        EXPECT_EQ(autoScrollDelta(c.screenRow, c.rows), c.delta);
    }
}

TEST(MouseGestures, WheelLines) {
    WheelAccumulator trackpad;
    // Below one 16-pixel line nothing scrolls until the deltas add up.
    EXPECT_EQ(trackpad.lines(10, true, 16), 0);
    // The two deltas make 20 pixels: one line of 16, with 4 kept for the next call.
    EXPECT_EQ(trackpad.lines(10, true, 16), 1);
    EXPECT_DOUBLE_EQ(trackpad.remainder, 4);
    // The kept 4 joins in: 4 - 40 = -36, which is two whole lines back. Rounding down instead of
    // towards zero would give -3.
    EXPECT_EQ(trackpad.lines(-40, true, 16), -2);
    // A fresh accumulator, so no trackpad remainder leaks into the notch counts; false means the
    // delta is in notches, not pixels.
    WheelAccumulator wheel;
    EXPECT_EQ(wheel.lines(0.2, false, 16), 1);  // a notch scrolls at least one line
    EXPECT_EQ(wheel.lines(-0.2, false, 16), -1);
    EXPECT_EQ(wheel.lines(2.5, false, 16), 3);  // half away from zero
    EXPECT_EQ(wheel.lines(3, false, 0), 0);     // no cell size yet
}

TEST(MouseGestures, WindowReports) {
    // Runs one request against a grid of 100 columns and 30 rows. No reply at all becomes "none",
    // which keeps it apart from an empty one.
    auto reply = [](WindowManipulationCommand::Kind kind, double w, double h, double scale, bool eightBit) {
        UICacheSnapshot cache;
        cache.cellWidth = w;
        cache.cellHeight = h;
        cache.backingScale = scale;
        const auto bytes = windowReport({.kind = kind}, cache, 100, 30, eightBit);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("none");
    };
    using Kind = WindowManipulationCommand::Kind;
    // Height comes first, in device pixels: 30 rows * 16 * 2 = 960, then 100 columns * 7.5 * 2 =
    // 1500.
    EXPECT_EQ(reply(Kind::reportTextAreaPixelDimension, 7.5, 16, 2, false), "\x1b[4;960;1500t");
    // The eight-bit form replaces ESC [ with the single byte 0x9b. The literal is split because
    // the 4 after it would otherwise be read as part of the hex escape.
    EXPECT_EQ(reply(Kind::reportTextAreaPixelDimension, 7.5, 16, 2, true), "\x9b" "4;960;1500t");
    // 7.8 * 2 = 15.6 is cut to 15, not rounded to 16.
    EXPECT_EQ(reply(Kind::reportCellSizeInPixels, 7.8, 16, 2, false), "\x1b[6;32;15t");
    // Before a cell size is known there is no reply, rather than one that reports zero.
    EXPECT_EQ(reply(Kind::reportCellSizeInPixels, 0, 0, 2, false), "none");
    EXPECT_EQ(reply(Kind::reportWindowTitle, 7.5, 16, 2, false), "none");
}

TEST(MouseGestures, OnlyAWindowResizeRequestWritesALine) {
    using Kind = WindowManipulationCommand::Kind;
    EXPECT_EQ(windowRequestLine({.kind = Kind::resizeWindowTo, .a = 800, .b = 600}), "Request to resize to 800x600");
    // The numbers stay the same for the other kinds, so it is the kind that decides whether there
    // is a line.
    for (Kind other : {Kind::moveWindowTo, Kind::resizeTerminal, Kind::resizeToLines, Kind::maximizeWindow,
                       Kind::reportTextAreaPixelDimension})
        EXPECT_EQ(windowRequestLine({.kind = other, .a = 800, .b = 600}), std::nullopt);
}

TEST(OpenableLinks, OnlySafeSchemesAndPlainFiles) {
    QTemporaryDir dir;
    const QString plain = dir.filePath("notes.txt");
    const QString script = dir.filePath("run.sh");
    for (const QString& path : {plain, script}) {
        QFile f(path);
        // Opening for writing creates the file, empty; it is closed when f goes out of scope,
        // before the permissions are changed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        std::string name, link;
        bool opens;
    };
    // The file cases need the real files made above, as existence, kind and permissions cannot be
    // read from the link's text. In the last two, the address before the filler is 20 bytes long,
    // so they come to exactly maxOpenedLinkBytes and to one more.
    const Case cases[] = {
        {"https", "https://example.com/a?b=c", true},
        {"http", "http://example.com", true},
        {"mailto", "mailto:someone@example.com", true},
        {"plain file path", plain.toStdString(), true},
        {"file URL", QUrl::fromLocalFile(plain).toString().toStdString(), true},
        {"executable file", script.toStdString(), false},
        {"executable file URL", QUrl::fromLocalFile(script).toString().toStdString(), false},
        {"missing file", dir.filePath("gone").toStdString(), false},
        {"folder", dir.path().toStdString(), false},
        {"relative path", "notes.txt", false},
        {"other scheme", "ssh://host", false},
        {"javascript", "javascript:alert(1)", false},
        {"remote file URL", "file://elsewhere/etc/hosts", false},
        {"address as long as one may be", "https://example.com/" + std::string(maxOpenedLinkBytes - 20, 'a'), true},
        {"address one byte longer", "https://example.com/" + std::string(maxOpenedLinkBytes - 19, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openableLinkUrl(c.link).has_value(), c.opens);
    }
}

// Adds to the shown view a way to aim at a cell and to read the selection as text.
class MouseViewTest : public test::ShownViewTest {
protected:
    // Whole pixels, as QTest takes a QPoint. Cutting off the fraction stays inside the cell
    // because the point starts from its middle.
    QPoint cellCenter(int col, int row) {
        const QSizeF cell = *view.cellDimension();
        return QPoint(static_cast<int>((col + 0.5) * cell.width()), static_cast<int>((row + 0.5) * cell.height()));
    }
    // A missing selection becomes a marker text, so a failed comparison prints it instead of
    // reading an empty optional.
    std::string selection() { return view.getSelection().value_or("<none>"); }
};

TEST_F(MouseViewTest, ReportsButtonsInSgr) {
    // Mode 1000 reports presses and releases; 1006 selects the SGR form, which writes the numbers
    // in decimal.
    view.feed(std::string("\x1b[?1000;1006h"));
    test::settle();
    struct Case {
        Qt::MouseButton button;
        std::string expected;
    };
    // Reports count from 1, so column 3 of row 2 is sent as 4;3. A final M is the press and m the
    // release, and the release still names its button.
    const Case cases[] = {
        {Qt::LeftButton, "\x1b[<0;4;3M\x1b[<0;4;3m"},
        {Qt::MiddleButton, "\x1b[<1;4;3M\x1b[<1;4;3m"},
        {Qt::RightButton, "\x1b[<2;4;3M\x1b[<2;4;3m"},
    };
    for (const auto& c : cases) {
        // The owner's record grows with each reply, so it is emptied to compare one click at a
        // time.
        owner.sent.clear();
        QTest::mouseClick(&view, c.button, Qt::NoModifier, cellCenter(3, 2));
        test::settle(20);
        EXPECT_EQ(owner.sent, c.expected);
    }
}

TEST_F(MouseViewTest, X10ReportsPressesOnly) {
    view.feed(std::string("\x1b[?9h"));
    test::settle();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 0));
    test::settle(20);
    // One press and no release. In this form each value is sent as a character 32 higher: button 0
    // is a space, and column 1 and row 1 are both "!".
    EXPECT_EQ(owner.sent, "\x1b[M !!");
}

TEST_F(MouseViewTest, MotionIsNotReportedWithReportingOff) {
    view.feed(std::string("\x1b[?1003;1006h"));
    test::settle();
    QMouseEvent move(QEvent::MouseMove, cellCenter(5, 2), view.mapToGlobal(cellCenter(5, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    // 35 is 32 for motion plus 3 for no button.
    EXPECT_EQ(owner.sent, "\x1b[<35;6;3M");
    owner.sent.clear();
    // The program's mode stays on; the same event now goes unreported because of this switch
    // alone.
    view.allowMouseReporting = false;
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(owner.sent, "");
}

TEST_F(MouseViewTest, CtrlShowsTheLinkUnderARestingPointer) {
    view.feed(std::string("see https://example.com/x here"));
    test::settle();
    view.setFocus();
    const QPoint onLink = cellCenter(8, 0);
    QMouseEvent move(QEvent::MouseMove, onLink, view.mapToGlobal(onLink), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_FALSE(view.linkHighlight()) << "no highlight without Ctrl";
    // The event above told the view of a move but left the real pointer where it was. A key press
    // has no position, so the pointer itself must be on the link.
    QCursor::setPos(view.mapToGlobal(onLink));
    // Pressing Ctrl with the pointer at rest highlights the link at once;
    // letting go removes it.
    QTest::keyPress(&view, Qt::Key_Control, Qt::ControlModifier);
    // The link starts at column 4 and is 21 characters long, so 25 is the column after its last.
    const std::vector<LinkRowRange> url{{0, {4, 25}}};
    EXPECT_EQ(view.linkHighlight(), url);
    QTest::keyRelease(&view, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(view.linkHighlight());
    // Leaving the view with Ctrl held clears the highlight too.
    QTest::keyPress(&view, Qt::Key_Control, Qt::ControlModifier);
    // Makes sure there is a highlight to clear; otherwise the check after the Leave event would
    // prove nothing.
    ASSERT_TRUE(view.linkHighlight());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.linkHighlight());
    EXPECT_TRUE(view.toolTip().isEmpty());
    // Without a pointer over the view, Ctrl highlights nothing.
    QTest::keyRelease(&view, Qt::Key_Control, Qt::NoModifier);
    // Up and to the left of the view's corner, so the pointer is over none of its cells.
    QCursor::setPos(view.mapToGlobal(QPoint(-50, -50)));
    QTest::keyPress(&view, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(view.linkHighlight());
    QTest::keyRelease(&view, Qt::Key_Control, Qt::NoModifier);
}

TEST_F(MouseViewTest, CtrlInAnotherFocusedWidgetShowsTheLinkUnderThePointer) {
    // The window is the parent and deletes the field, so the test must not.
    auto* other = new QLineEdit(&window);
    window.layout()->addWidget(other);
    view.feed(std::string("see https://example.com/x here"));
    test::settle();
    other->setFocus();
    const QPoint onLink = cellCenter(8, 0);
    QCursor::setPos(view.mapToGlobal(onLink));
    // The Enter event tells the view that the pointer is on it, the state that the Leave event
    // ends further down.
    QEnterEvent enter(onLink, view.mapTo(&window, onLink), view.mapToGlobal(onLink));
    QApplication::sendEvent(&view, &enter);
    // The key goes to the field, not to the view, which must notice it without having the focus.
    QTest::keyPress(other, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(view.linkHighlight(), (std::vector<LinkRowRange>{{0, {4, 25}}}));
    QTest::keyRelease(other, Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(view.linkHighlight());
    // Once the pointer has left, keys elsewhere are none of the view's business.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    QTest::keyPress(other, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(view.linkHighlight());
    QTest::keyRelease(other, Qt::Key_Control, Qt::NoModifier);
}

TEST_F(MouseViewTest, CtrlClickOpensALinkWithItsParameters) {
    // An explicit link carries the parameters of its OSC 8 payload; a URL
    // found in the text has none.
    view.feed(
        std::string("\x1b]8;id=doc7:lang=en;https://example.com/a\x1b\\docs\x1b]8;;\x1b\\ https://example.com/b"));
    test::settle();
    view.setFocus();
    // The payload's parameters are separated by colons: "id=doc7:lang=en" gives two entries.
    const std::map<std::string, std::string> params{{"id", "doc7"}, {"lang", "en"}};
    // "docs" covers columns 0 to 3 and the URL starts at column 5, so columns 1 and 10 hit one
    // link each.
    for (const QPoint at : {cellCenter(1, 0), cellCenter(10, 0)}) {
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier, at);
    }
    test::settle(20);
    // An assertion rather than an expectation, since the entries are indexed next.
    ASSERT_EQ(owner.links.size(), 2u);
    EXPECT_EQ(owner.links[0], std::make_pair(std::string("https://example.com/a"), params));
    EXPECT_EQ(owner.links[1],
              std::make_pair(std::string("https://example.com/b"), std::map<std::string, std::string>{}));
}

TEST_F(MouseViewTest, ClicksAndDragsSelect) {
    view.feed(std::string("alpha beta gamma"));
    test::settle();
    // Column 7 is inside "beta", which covers columns 6 to 9.
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(7, 0));
    test::settle(20);
    EXPECT_EQ(selection(), "beta");
    // A third press right after the double click selects the row.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(7, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(7, 0));
    test::settle(20);
    EXPECT_EQ(selection(), "alpha beta gamma");
    // A single click clears it; a drag selects from the press, however far
    // the first motion event lands.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(2, 0), 600);
    test::settle(20);
    EXPECT_FALSE(view.selectionActive());
    // The 600 milliseconds before the press keep it from being counted with the click before it as
    // a double click.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(0, 0), 600);
    // A move during a drag has no button of its own and lists the left one as held. It jumps from
    // column 0 straight to 5, and the space there is not part of the selected text.
    QMouseEvent drag(QEvent::MouseMove, cellCenter(5, 0), view.mapToGlobal(cellCenter(5, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drag);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, cellCenter(5, 0));
    test::settle(20);
    EXPECT_EQ(selection(), "alpha");
}

TEST_F(MouseViewTest, WindowSizeReportsAnswerFromTheCellSize) {
    view.feed(std::string("\x1b[16t"));
    test::settle();
    // The size depends on the font, so the test checks just the start and end of the reply.
    EXPECT_TRUE(owner.sent.starts_with("\x1b[6;")) << owner.sent;
    EXPECT_TRUE(owner.sent.ends_with("t"));
}

TEST_F(MouseViewTest, FindBarSearchesOncePerEditAcrossSoftWraps) {
    // With 80 columns, 77 fillers leave three cells, so the first match is split into "nee" and
    // "dle" across two rows.
    const int cols = view.withTerminalState([&] { return view.getTerminal().cols(); });
    // The first needle wraps across the row end; two more follow (three, so
    // that stepping back and stepping on land on different matches).
    view.feed(std::string(static_cast<std::size_t>(cols - 3), 'x') + "needle needle needle");
    test::settle();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(view.findBar() && view.findBar()->isVisible());
    // Each keystroke searches once, from the match so far: the bar stays on
    // the first needle instead of skipping to the second.
    QLineEdit* field = view.findBar()->searchField();
    // The number of the current match, counted from 1; the second part of the summary is the
    // total.
    const auto current = [&] { return view.searchMatchSummary("needle", {}, 10).first; };
    // Sends six separate edits. Were each to search from after the match so far, the bar would end
    // up past the first one.
    QTest::keyClicks(field, "needle");
    EXPECT_EQ(selection(), "needle");
    EXPECT_EQ(current(), 1);
    // Return steps forward, Shift+Return back, and so do the arrow buttons.
    struct Step {
        std::string_view name;
        std::function<void()> act;
        int match;
    };
    // The steps form a chain in which each starts from the match the one before left: 1, 2, 1, 3,
    // 1, 2, 1. This wraps once in both directions and ends on match 1, which the check after
    // closing the bar relies on.
    const Step steps[] = {
        {"Return", [&] { QTest::keyClick(field, Qt::Key_Return); }, 2},
        {"Shift+Return", [&] { QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier); }, 1},
        {"Shift+Return wraps to the last", [&] { QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier); }, 3},
        {"keypad Enter", [&] { QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier); }, 1},
        {"next button", [&] { view.findBar()->nextButton()->click(); }, 2},
        {"previous button", [&] { view.findBar()->previousButton()->click(); }, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(current(), step.match);
        EXPECT_EQ(selection(), "needle");
        EXPECT_EQ(field->text(), "needle");  // the keys did not edit the field
    }
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(view.findBar()->isVisible());
    // The term belongs to the class, not to one view, and outlives the closing of the bar.
    EXPECT_EQ(TerminalView::sharedFindTerm(), "needle");
    const auto [index, total] = view.searchMatchSummary("needle", {}, 10);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(total, 3);
    // Clearing the field clears the selection.
    view.showFindBar(false);
    // The bar had been closed, so it was shown again first; emptying the field is then an edit
    // like any other.
    view.findBar()->searchField()->clear();
    test::settle(20);
    EXPECT_FALSE(view.selectionActive());
}

// The bar sits at the top right: a match it would cover there moves it to
// the bottom edge, and a match clear of the top brings it back.
TEST_F(MouseViewTest, TheFindBarMovesOffAMatchItWouldCover) {
    const int cols = view.withTerminalState([&] { return view.getTerminal().cols(); });
    const int rows = view.withTerminalState([&] { return view.getTerminal().rows(); });
    ASSERT_GE(rows, 8);
    // "needle" at the end of the top row, under the bar; another halfway down.
    std::string screen = std::string(static_cast<std::size_t>(cols - 6), ' ') + "needle";
    // The first row is filled to its last cell, and the first line break must lead to row 1
    // without skipping a row. With 24 rows there are 11 breaks, so the second match lands on row
    // 11, the row passed to matchRect below.
    for (int row = 1; row < rows / 2; ++row) screen += "\r\n";
    screen += "needle";
    view.feed(screen);
    test::settle();
    TerminalView::sharedFindTerm().clear();  // the bar opens empty, at the top
    view.showFindBar(false);
    QWidget* bar = view.findBar();
    ASSERT_TRUE(bar && bar->isVisible());
    const QSizeF cell = *view.cellDimension();
    const auto matchRect = [&](int col, int row) {
        // The width is that of the six letters. Growing outwards to whole pixels makes a partly
        // covered pixel count as covered.
        return QRectF(col * cell.width(), row * cell.height(), 6 * cell.width(), cell.height()).toAlignedRect();
    };
    const QRect topRight = matchRect(cols - 6, 0);
    const QRect middle = matchRect(0, rows / 2 - 1);
    // Taken while the field is empty, as the place the bar must come back to.
    const int topPlace = bar->y();
    // Without an overlap to begin with, the later checks that the bar keeps clear of the match
    // would pass even if it never moved.
    ASSERT_TRUE(bar->geometry().intersects(topRight)) << "the fixture's match is not under the bar";

    QTest::keyClicks(view.findBar()->searchField(), "needle");
    ASSERT_EQ(view.searchMatchSummary("needle", {}, 10), std::make_pair(1, 2));
    EXPECT_FALSE(bar->geometry().intersects(topRight));
    EXPECT_GT(bar->y(), view.height() / 2);
    // At the bottom edge the bar still keeps some pixels between itself and the end of the view.
    EXPECT_LE(bar->geometry().bottom(), view.height() - 8);

    QTest::keyClick(view.findBar()->searchField(), Qt::Key_Return);
    ASSERT_EQ(view.searchMatchSummary("needle", {}, 10).first, 2);
    EXPECT_EQ(bar->y(), topPlace);
    EXPECT_FALSE(bar->geometry().intersects(middle));
    // No match leaves the bar at the top.
    QTest::keyClick(view.findBar()->searchField(), Qt::Key_Return);
    // Stepping on from the second match wraps to the first, which sends the bar down again. The
    // next check therefore needs it to move up, not merely to stay.
    ASSERT_EQ(view.searchMatchSummary("needle", {}, 10).first, 1);
    // Qt emits textChanged for setText but not textEdited, so the bar has to react to text set by
    // code as well as to typing.
    view.findBar()->searchField()->setText("nothing here");
    EXPECT_EQ(bar->y(), topPlace);
}

}  // namespace
}  // namespace ansiloom::view
