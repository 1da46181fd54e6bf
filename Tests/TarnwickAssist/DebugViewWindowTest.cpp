// The debug view window of a terminal pane, offscreen: opened for the
// focused terminal (once), following its buffer, and closed with it.
#include "Tarnwick/UI/Terminal/Features/DebugView/DebugViewWindow.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "Ansiloom/View/TerminalDebugView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {
namespace {

TEST(DebugViewWindowTest, OneWindowPerTerminalFollowingItsBufferAndClosingWithIt) {
    // On the heap, because the test deletes it midway to see the window go with it.
    auto* view = new SuggestingTerminalView;
    view->resize(600, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));

    QLineEdit elsewhere;
    EXPECT_EQ(DebugViewWindow::showFor(&elsewhere), nullptr);
    EXPECT_EQ(DebugViewWindow::showFor(nullptr), nullptr);

    // Turns null when the window is destroyed, which is what the last wait looks for.
    QPointer<DebugViewWindow> window = DebugViewWindow::showFor(view);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(view->debug, window->debugView());
    EXPECT_EQ(DebugViewWindow::showFor(view), window.data()) << "the open window is raised, not doubled";

    bool parsed = false;
    const std::string text = "one\r\ntwo\r\nab";
    // Parsing finishes later, so the callback marks when the buffer holds the text; the debug view
    // may still need a moment more to follow.
    view->feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), [&] { parsed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return parsed; }, 20'000));
    // Counted from zero: two line breaks put the cursor on row 2, and "ab" moves it to column 2.
    // Row 1 below is therefore "two".
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->debugView()->statusText().startsWith("x: 2 y: 2 "); }, 20'000))
        << window->debugView()->statusText().toStdString();
    EXPECT_EQ(window->debugView()->rowText(1, true, 3), "two");

    delete view;
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 20'000));
}

}  // namespace
}  // namespace tarnwick
