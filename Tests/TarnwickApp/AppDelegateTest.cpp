// The application delegate's window handling, offscreen, with real shells.
#include "Tarnwick/AppDelegate.h"

#include <QApplication>
#include <QTest>

#include "Ansiloom/View/QtMainQueue.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

int visibleWindows(const AppDelegate& delegate) {
    int n = 0;
    for (const auto& c : delegate.controllers())
        if (c && c->isVisible()) ++n;
    return n;
}

TEST(AppDelegateTest, ReopenShowsWindowsTheCloseButtonHid) {
    AppDelegate delegate(*qApp, {QStringLiteral("tarnwick")});
    delegate.newWindow();
    ASSERT_EQ(delegate.controllers().size(), 1u);
    ASSERT_EQ(visibleWindows(delegate), 1);
    TerminalWindow* window = delegate.controllers().front();

    window->close();  // the close button hides; the shell keeps running
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.controllers().size(), 1u);
    EXPECT_EQ(visibleWindows(delegate), 0);
    EXPECT_TRUE(window->pane()->view()->process().running());

    delegate.reopen({});
    EXPECT_EQ(delegate.controllers().size(), 1u);
    EXPECT_EQ(visibleWindows(delegate), 1);
    delegate.prepareToQuit();
}

TEST(AppDelegateTest, ReopenOpensAWindowWhenNoneIsLeft) {
    AppDelegate delegate(*qApp, {QStringLiteral("tarnwick")});
    delegate.newWindow();
    ASSERT_EQ(delegate.controllers().size(), 1u);
    // The shell ends: the window closes for good.
    ansiloom::view::TerminalView* view = delegate.controllers().front()->pane()->view();
    view->send(std::string("exit\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.controllers().empty(); }, 10000));

    delegate.reopen({});
    EXPECT_EQ(delegate.controllers().size(), 1u);
    EXPECT_EQ(visibleWindows(delegate), 1);
    delegate.prepareToQuit();
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SHELL", "/bin/sh");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ansiloom::view::QtMainQueue::install();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
