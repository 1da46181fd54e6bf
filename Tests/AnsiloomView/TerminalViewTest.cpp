// The view's caret, typed keys, title and bell, the debug view and link
// payloads.
#include <gtest/gtest.h>

#include <string>

#include "Ansiloom/View/TerminalDebugView.h"
#include "TerminalViewFixture.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using test::TerminalViewTest;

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

}  // namespace
}  // namespace ansiloom::view
