// The application delegate's window handling, offscreen, with real shells.
#include "Tarnwick/App/AppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {
namespace {

// A hidden window keeps its controller, so the tests compare this count with the number of
// controllers to tell hidden from closed.
int visibleWindows(const AppDelegate& delegate) {
    int n = 0;
    for (TerminalWindowController* c : delegate.controllers())
        if (c->window() && c->window()->isVisible()) ++n;
    return n;
}

TEST(AppDelegateTest, ReopenShowsWindowsTheCloseButtonHid) {
    AppDelegate delegate(*qApp, {QStringLiteral("tarnwick")});
    delegate.newWindow();
    ASSERT_EQ(delegate.controllers().size(), 1u);
    ASSERT_EQ(visibleWindows(delegate), 1);
    TerminalWindowController* controller = delegate.controllers().front();
    auto* view = TerminalPaneBody::viewOf(*controller->sessions().front()->panes.front());
    // The shell must be up before the window is closed, or the later check that it still runs
    // would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->process().running(); }, 10000));

    controller->window()->close();  // the close button hides; the shell keeps running
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.controllers().size(), 1u);
    EXPECT_EQ(visibleWindows(delegate), 0);
    EXPECT_TRUE(view->process().running());

    delegate.reopen({});
    // Still one controller: the hidden window came back and no second one was opened.
    EXPECT_EQ(delegate.controllers().size(), 1u);
    EXPECT_EQ(visibleWindows(delegate), 1);
    delegate.prepareToQuit();
}

TEST(AppDelegateTest, HideTakesEveryWindowAwayAndTheReopenBringsThemBackWithTheTerminal) {
    AppDelegate delegate(*qApp, {QStringLiteral("tarnwick")});
    delegate.newWindow();
    TerminalWindowController* controller = delegate.controllers().front();
    auto* view = TerminalPaneBody::viewOf(*controller->sessions().front()->panes.front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->process().running(); }, 10000));
    // A top-level window that no controller owns, so the count of visible windows leaves it out
    // and it is checked by itself.
    QWidget settings(nullptr, Qt::Window);
    settings.show();
    view->setFocus();
    QApplication::setActiveWindow(controller->window());
    MainMenu* menu = MainMenu::of(controller->window());
    ASSERT_NE(menu, nullptr);

    // With the terminal focused, as Ctrl+Shift+H is pressed.
    menu->action("hide:")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindows(delegate) == 0; }, 5000));
    EXPECT_FALSE(settings.isVisible());
    // isVisibleTo tells whether the view would show if its window did, so it stays true while the
    // window is hidden. isVisible would be false here for the window's sake alone.
    EXPECT_TRUE(view->isVisibleTo(controller->window())) << "the terminal view itself is not hidden";
    EXPECT_TRUE(view->process().running());

    delegate.reopen({});
    EXPECT_EQ(visibleWindows(delegate), 1);
    EXPECT_TRUE(settings.isVisible());
    // With the window back, the stricter isVisible has to hold as well.
    EXPECT_TRUE(view->isVisible());
    delegate.prepareToQuit();
}

TEST(AppDelegateTest, ReopenOpensAWindowWhenNoneIsLeft) {
    AppDelegate delegate(*qApp, {QStringLiteral("tarnwick")});
    delegate.newWindow();
    ASSERT_EQ(delegate.controllers().size(), 1u);
    // The shell ends: the window closes for good.
    ansiloom::view::TerminalView* view =
        TerminalPaneBody::viewOf(*delegate.controllers().front()->sessions().front()->panes.front());
    // Typing has to wait for a running shell. The view is looked up again at each poll instead of
    // being kept from before.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return TerminalPaneBody::viewOf(*delegate.controllers().front()->sessions().front()->panes.front())
                ->process()
                .running();
        },
        10000));
    // The carriage return is what the Return key sends to a terminal, so the shell runs the line
    // as if typed.
    view->send(std::string("exit\r"));
    // Unlike the close button, the shell's end removes the controller itself. The view belonged to
    // that window, so nothing below may use it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.controllers().empty(); }, 10000));

    delegate.reopen({});
    // There was no hidden window to bring back, so this one is new.
    EXPECT_EQ(delegate.controllers().size(), 1u);
    EXPECT_EQ(visibleWindows(delegate), 1);
    delegate.prepareToQuit();
}

}  // namespace
}  // namespace tarnwick
