// A real window's chrome, offscreen: the sidebar's width and toggle, the
// coalesced in-place refresh, selection following focus, settings and theme
// applied to an open window, the title bar's texts and the overlay scroll
// bars. Panes are shut down right after they are made, so no shell changes
// their texts behind the tests' backs.
#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QTemporaryDir>
#include <QTest>

#include "Support/ProgramFolder.h"
#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Desktop/WindowChrome.h"
#include "Tarnwick/UI/Desktop/WindowTranslucency.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/MainMenu.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"
#include "Tarnwick/UI/Window/TitleBar.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Session = TerminalWindowController::Session;

// Each test starts in a fresh configuration folder, in English, with no window. open() makes the
// window after the test has written its settings, and TearDown() destroys it and puts the theme
// and language back, because ThemeStore and L10n are shared by the whole process.
class WindowChrome : public ::testing::Test {
protected:
    // The quota panel shows once an agent is found: none is, whatever the
    // machine has installed (in /usr/bin too).
    test::TempFolder programs_;
    // Has to stay declared after programs_: members are initialised in declaration order, and this
    // initialiser passes the folder to linkPrograms().
    test::ScopedEnv noAgents_{
        {{"PATH", test::linkPrograms(programs_, "bin", {"sh", "bash"})}, {"TARNWICK_PATH_ONLY", "1"}}};
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        // Set before any window is made or setting written, so a width or opacity stored by one
        // test is not looked for in the next one's folder.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        L10n::shared().apply(std::string("en"), false);
    }
    void TearDown() override {
        // The window goes first. The theme and language are then reset with no open window left to
        // react, and config_ still exists while the controller is destroyed.
        controller_.reset();
        ThemeStore::shared().setTheme(themes::velmDark());
        L10n::shared().apply(std::string("en"), false);
    }

    // Shows a window with the given number of tabs and replaces the one from an earlier call, so
    // references obtained from that earlier window dangle afterwards. Settings meant to act on
    // opening must be written before the call.
    TerminalWindowController& open(int tabs = 0) {
        // The new controller is fully built before the assignment destroys the old one, so for a
        // moment both exist. Tests that need the old window gone first reset controller_
        // themselves.
        controller_ = std::make_unique<TerminalWindowController>(std::vector<panes::SavedTab>{}, true);
        for (int i = 0; i < tabs; ++i) quiet(*controller_->addSession(std::string("/")));
        TerminalHostWindow* w = controller_->window();
        w->resize(1180, 680);
        w->show();
        // Focus rings and QApplication::focusWidget() depend on the active window, which offscreen
        // has no window manager to choose it.
        QApplication::setActiveWindow(w);
        settle();
        return *controller_;
    }
    // Covers the panes the tab has at this moment. A pane split off later needs another call,
    // which shuts the earlier panes down a second time.
    static void quiet(Session& s) {
        for (const auto& p : s.panes) p->shutdown();
    }
    // qWait() runs the event loop, so timers and queued calls fire; the extra processEvents()
    // delivers what was posted at the very end of the wait.
    static void settle(int ms = 30) {
        QTest::qWait(ms);
        QApplication::processEvents();
    }
    // Presses the handle at its centre and sends one move with the button held, but no release, so
    // a test can look at the state in the middle of a drag. sendEvent() delivers directly: the
    // move has been handled when this returns.
    static void drag(QSplitterHandle* handle, int toGlobalX) {
        const QPoint local = handle->rect().center();
        const QPoint global = handle->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &press);
        const QPoint to(toGlobalX, global.y());
        // The target is mapped from global coordinates because the handle's own coordinates shift
        // as soon as it moves. Button is NoButton, as for a real move; the held button is in the
        // buttons argument.
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
    }
    // Must follow drag(). The point is taken from where the handle is now, so the release itself
    // asks for no further movement.
    static void release(QSplitterHandle* handle) {
        const QPoint local = handle->rect().center();
        QMouseEvent up(QEvent::MouseButtonRelease, local, handle->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                       {});
        QApplication::sendEvent(handle, &up);
    }

    QTemporaryDir config_;
    std::unique_ptr<TerminalWindowController> controller_;
};

// A stored width outside the limits is dropped, not clamped: 200 and 400 both open at 240, the
// same as no stored value, although dragging can reach 216 and 360. 300 lies inside and is used as
// it is.
TEST_F(WindowChrome, StoredWidthsOpenInsideTheLimits) {
    struct Case {
        const char* stored;
        int width;
    } cases[] = {{"200", 240}, {"300", 300}, {"400", 240}, {nullptr, 240}};
    for (const auto& c : cases) {
        if (c.stored)
            AppSettings::writeString("sidebarWidth", c.stored);
        else
            AppSettings::remove("sidebarWidth");
        TerminalWindowController& w = open();
        EXPECT_EQ(w.sidebarWidth(), c.width) << (c.stored ? c.stored : "absent");
        // A rejected value stays in the settings too: after opening at 240, the key still reads
        // "200" or "400".
        EXPECT_EQ(AppSettings::readString("sidebarWidth"), c.stored ? std::optional<std::string>(c.stored)
                                                                    : std::nullopt)
            << "opening never writes the width";
    }
}

// Starting from 300, a drag to 500 stops at 360 and a drag to 100 stops at 216.
TEST_F(WindowChrome, DragStopsAtTheLimitsAndStoresOnRelease) {
    AppSettings::writeString("sidebarWidth", "300");
    TerminalWindowController& w = open();
    QSplitterHandle* handle = w.rootSplit()->handle(1);
    ASSERT_NE(handle, nullptr);
    // The sidebar begins at the split's left edge, so left plus a width is the global x at which
    // the divider gives about that width.
    const int left = w.rootSplit()->mapToGlobal(QPoint(0, 0)).x();
    struct Case {
        int to;
        int width;
    } cases[] = {{500, 360}, {100, 216}};
    for (const auto& c : cases) {
        drag(handle, left + c.to);
        settle(10);
        EXPECT_EQ(w.sidebarWidth(), c.width) << "drag to " << c.to;
        // The stored value is still the one from before this drag: "300" in the first round while
        // the sidebar is 360 wide, and "360" in the second while it is 216 wide.
        EXPECT_NE(AppSettings::readString("sidebarWidth"), std::optional<std::string>(std::to_string(c.width)))
            << "nothing is stored while dragging (to " << c.to << ")";
        release(handle);
        EXPECT_EQ(AppSettings::readString("sidebarWidth"), std::optional<std::string>(std::to_string(c.width)))
            << "stored when the drag ends (to " << c.to << ")";
    }
    // Inside the limits the divider follows the mouse (give or take the
    // handle's grip) and the width it ends at is stored.
    drag(handle, left + 280);
    release(handle);
    EXPECT_NEAR(w.sidebarWidth(), 280, 4);
    // Compared with the width reached, not with 280, because the grip may leave the divider a few
    // pixels off the target.
    EXPECT_EQ(AppSettings::readString("sidebarWidth"), std::optional<std::string>(std::to_string(w.sidebarWidth())));
}

// The toggle button moves with the sidebar: its x is 87 while the sidebar is hidden and 7 once it
// is back. Starting at 300 instead of the default 240 shows that the earlier width is restored,
// not the default.
TEST_F(WindowChrome, ToggleHidesAndRestoresTheSidebar) {
    AppSettings::writeString("sidebarWidth", "300");
    TerminalWindowController& w = open(1);
    w.toggleSidebarPane();
    settle();
    EXPECT_TRUE(w.sidebarHidden());
    EXPECT_EQ(w.titleBar()->toggleLeading(), 87);
    EXPECT_EQ(w.titleBar()->sidebarToggle()->x(), 87);
    w.toggleSidebarPane();
    settle();
    EXPECT_FALSE(w.sidebarHidden());
    EXPECT_EQ(w.sidebarWidth(), 300);
    EXPECT_EQ(w.titleBar()->sidebarToggle()->x(), 7);
    EXPECT_EQ(w.titleBar()->height(), 38);
}

TEST_F(WindowChrome, MetadataChangesMakeOneInPlaceRefresh) {
    TerminalWindowController& w = open(2);
    SidebarModel* model = w.sidebarList()->sidebarModel();
    ASSERT_EQ(model->rowCount(), 2);
    const std::string before = model->view(0)->subtitle;
    // The spies are made after open() has settled, so signals from building the two rows are not
    // counted.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    Pane& second = *w.sessions()[1]->panes.front();
    // All three changes come within one turn of the event loop, so no timer can fire between them.
    for (const char* dir : {"/tmp", "/usr", "/var"}) second.updateCwd(dir);
    // The extra 150 ms gives the coalescing timer room on a slow machine. A wait shorter than the
    // interval would find no refresh at all.
    QTest::qWait(TerminalWindowController::metadataCoalesceMs + 150);
    ASSERT_EQ(changed.count(), 1) << "three changes, one refresh of one row";
    // First emission, first argument: the top-left index of the changed range, here the second
    // tab's row.
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(reset.count(), 0) << "no full reload";
    EXPECT_EQ(model->view(1)->subtitle, "/var");
    EXPECT_EQ(model->view(0)->subtitle, before);

    // A change that leaves the texts as they were touches nothing.
    second.updateCwd("/tmp");
    // Back at "/var" before the pending refresh runs, so that refresh compares equal texts.
    second.updateCwd("/var");
    QTest::qWait(TerminalWindowController::metadataCoalesceMs + 150);
    // The spy accumulates, so 1 means that nothing was added since the first refresh.
    EXPECT_EQ(changed.count(), 1);
}

// Uses the model alone, without a window. refresh() takes the new rows and the indices to look at,
// and returns the rows whose content changed and those whose shape did.
TEST_F(WindowChrome, ModelRefreshReportsShapeChanges) {
    SidebarModel model;
    sidebar::RowView a, b;
    a.title = "a";
    b.title = "b";
    model.reset({a, b});
    // Made after reset(), so the count at the end belongs to the refreshes.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    sidebar::RowView retitled = b, grown = a;
    retitled.title = "b2";
    grown.summary = "opus · high";
    // The height is what makes this a shape change. The row is expected in both lists, since its
    // content differs as well.
    grown.height = sidebar::heightTabSummary;
    struct Case {
        const char* name;
        std::vector<sidebar::RowView> fresh;
        std::vector<int> asked;
        std::vector<int> changed, shape;
    } cases[] = {
        {"nothing differs", {a, b}, {0, 1}, {}, {}},
        {"a text", {a, retitled}, {0, 1}, {1}, {}},
        {"a third line", {grown, retitled}, {0, 1}, {0}, {0}},
        {"rows not asked for stay", {a, b}, {}, {}, {}},
    };
    // The cases build on each other, so their order matters. The third reports row 0 alone because
    // the second already stored "b2" in row 1. In the fourth both rows differ from the model, but
    // neither was asked for.
    for (const auto& c : cases) {
        const auto r = model.refresh(c.fresh, c.asked);
        EXPECT_EQ(r.changed, c.changed) << c.name;
        EXPECT_EQ(r.shapeChanged, c.shape) << c.name;
    }
    // One signal from the "a text" case and one from the "a third line" case.
    EXPECT_EQ(changed.count(), 2);
}

// A tab with one pane has one row. Once split it has three: the tab's own at 28 px, then one per
// pane at 38 px, so pane n of this tab sits in row n + 1.
TEST_F(WindowChrome, RowsAndSelectionFollowSplitsAndFocus) {
    TerminalWindowController& w = open(1);
    Session& tab = *w.sessions()[0];
    Pane* right = tab.splitFocused(true);
    ASSERT_NE(right, nullptr);
    // The split has just made a pane with a shell of its own, which open() could not have shut
    // down.
    quiet(tab);
    settle(50);
    const auto& rows = w.sidebarRows();
    ASSERT_EQ(rows.size(), 3u);
    SidebarModel* model = w.sidebarList()->sidebarModel();
    EXPECT_EQ(model->view(0)->height, 28);
    EXPECT_EQ(model->view(1)->height, 38);
    EXPECT_EQ(model->view(2)->height, 38);
    EXPECT_FALSE(w.titleBar()->equalizeButton()->isHidden()) << "two panes: equalize shows";

    // Reads the current index anew on each call, so it can be used after every focus change.
    auto selected = [&] { return w.sidebarList()->selectionModel()->currentIndex().row(); };
    EXPECT_EQ(selected(), 2) << "the new pane has the focus";
    tab.focusPane(*tab.panes[0]);
    settle(50);
    EXPECT_EQ(selected(), 1);
    EXPECT_TRUE(tab.panes[0]->container()->ringFocused());
    EXPECT_FALSE(tab.panes[1]->container()->ringFocused());

    // A click on a pane row focuses that pane.
    const QRect rowRect = w.sidebarList()->visualRect(model->index(2));
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(w.sidebarList()->viewport(), Qt::LeftButton, {}, rowRect.center());
    settle(50);
    EXPECT_EQ(QApplication::focusWidget(), TerminalPaneBody::viewOf(*tab.panes[1]));
    EXPECT_EQ(selected(), 2);

    // A window in the background draws no pane focused.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    settle(50);
    EXPECT_FALSE(tab.panes[0]->container()->ringFocused());
    EXPECT_FALSE(tab.panes[1]->container()->ringFocused());
    QApplication::setActiveWindow(w.window());
    settle(50);
    // The ring returns to the pane that had it before the window lost activation.
    EXPECT_TRUE(tab.panes[1]->container()->ringFocused());

    // With one pane left the pane rows disappear as well, taking the list from three rows back to
    // one.
    tab.removePane(*tab.panes[1]);
    settle(50);
    EXPECT_EQ(w.sidebarRows().size(), 1u);
    EXPECT_TRUE(w.titleBar()->equalizeButton()->isHidden()) << "one pane: equalize hides";
}

TEST_F(WindowChrome, SettingsAndThemeReachAnOpenWindow) {
    TerminalWindowController& w = open(1);
    Pane& pane = *w.sessions()[0]->panes.front();
    // Finds the layout nested in the pane's column that holds the terminal view and returns its
    // top margin. The -1 for "not found" matches no expected value, so a changed layout fails the
    // test.
    auto inset = [&] {
        QLayout* column = pane.container()->layout();
        for (int i = 0; i < column->count(); ++i)
            if (QLayout* holder = column->itemAt(i)->layout();
                holder && holder->indexOf(TerminalPaneBody::viewOf(pane)) >= 0)
                return holder->contentsMargins().top();
        return -1;
    };
    // -5 and 0 both end at an inset of 10, so there is a lower bound. 30 gives 34, so the inset is
    // not simply the stored number.
    for (auto [padding, expected] : {std::pair{"-5", 10}, {"0", 10}, {"30", 34}}) {
        AppSettings::writeString("terminalPadding", padding);
        w.retheme();
        EXPECT_EQ(inset(), expected) << "terminalPadding " << padding;
    }

    ThemeStore::shared().setTheme(themes::velmLight());
    // Changing the store is one step, and retheme() carries it into the open window. Going to
    // light and back to dark checks both directions.
    w.retheme();
    EXPECT_EQ(w.titleBar()->background(), QColor::fromRgb(chrome::headerBackground(themes::velmLight())));
    EXPECT_TRUE(w.sidebarList()->sidebarModel()->lightTheme);
    ThemeStore::shared().setTheme(themes::velmDark());
    w.retheme();
    EXPECT_EQ(w.titleBar()->background(), QColor::fromRgb(chrome::headerBackground(themes::velmDark())));
    EXPECT_FALSE(w.sidebarList()->sidebarModel()->lightTheme);

    // Nothing fills the quota panel yet: hidden even when asked for.
    AppSettings::writeBool("quotaPanel", true);
    w.applyQuotaPanel();
    EXPECT_TRUE(w.quotaPanel()->isHidden());
}

// The alpha of the grabbed window at a point (the grab keeps the window's
// alpha channel only when the window is translucent).
int alphaAt(const QImage& image, QWidget* window, QWidget* inside) {
    const QPoint at = inside->mapTo(window, inside->rect().center());
    // The grab is in device pixels while widget positions are logical. At a ratio of 2, the point
    // (10, 20) is read at (20, 40).
    return qAlpha(image.pixel(at * image.devicePixelRatio()));
}

// Without a compositor the stored opacity is ignored and the surface stays at 1. With one, 0.8 is
// used as it is and 0.3 is raised to 0.5.
TEST_F(WindowChrome, BackgroundOpacityNeedsACompositor) {
    struct Case {
        const char* name;
        bool composited;
        const char* stored;  // nullptr: absent
        double surface;      // alpha of terminals, cards and the content area
    } cases[] = {
        {"no compositor keeps 0.8 opaque", false, "0.8", 1},
        {"composited 0.8", true, "0.8", 0.8},
        {"composited 0.3 reads 0.5", true, "0.3", 0.5},
        {"composited 1", true, "1", 1},
        {"composited absent", true, nullptr, 1},
    };
    auto& probe = chrome::compositorProbe();
    // The probe is a reference to process-wide state. The copy puts the real one back after the
    // loop.
    const auto realProbe = probe;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda refers to an element of the local array, so it must not stay installed once
        // this test has returned.
        probe = [&c] { return c.composited; };
        if (c.stored)
            AppSettings::writeString("backgroundOpacity", c.stored);
        else
            AppSettings::remove("backgroundOpacity");
        TerminalWindowController& w = open(1);
        MainMenu::install(w.window());
        settle();
        // The window's translucency follows the compositor and not the opacity: at opacity 1 a
        // composited window is still translucent, since the sidebar's glass needs the alpha
        // channel.
        EXPECT_EQ(w.translucentWindow(), c.composited);
        EXPECT_EQ(w.window()->testAttribute(Qt::WA_TranslucentBackground), c.composited);
        EXPECT_DOUBLE_EQ(w.surfaceAlpha(), c.surface);
        // A second tab gets the same surface.
        quiet(*w.addSession(std::string("/")));
        settle();
        Pane& pane = *w.sessions()[1]->panes.front();
        EXPECT_NEAR(TerminalPaneBody::viewOf(pane)->nativeBackgroundColor().alphaF(), c.surface, 0.01);

        const QImage image = w.window()->grab().toImage();
        // 0.8 gives 204, 0.5 gives 127.5 and rounds up to 128, and 1 gives 255.
        const int expected = static_cast<int>(std::lround(c.surface * 255));
        EXPECT_NEAR(alphaAt(image, w.window(), TerminalPaneBody::viewOf(pane)), expected, 1) << "terminal";
        // Around the terminal: the card's padding and the canvas margin
        // carry the same alpha, not the sum of the layers under them.
        auto alphaAtPoint = [&](QWidget* inside, QPoint p) {
            return qAlpha(image.pixel(inside->mapTo(w.window(), p) * image.devicePixelRatio()));
        };
        // The point is 4 px left of the terminal view. If two layers of 0.8 were painted over each
        // other there, the alpha would be 0.96, about 245 instead of 204.
        EXPECT_NEAR(
            alphaAtPoint(TerminalPaneBody::viewOf(pane), QPoint(-4, TerminalPaneBody::viewOf(pane)->height() / 2)),
            expected, 1)
            << "padding";
        QWidget* canvas = w.sessions()[1]->contentView();
        EXPECT_NEAR(alphaAtPoint(canvas, QPoint(1, canvas->height() / 2)), expected, 1) << "canvas margin";
        EXPECT_EQ(alphaAt(image, w.window(), w.titleBar()), 255) << "the title bar stays opaque";
        EXPECT_NEAR(alphaAt(image, w.window(), w.sidebarList()),
                    c.composited ? std::lround(chrome::sidebarGlassAlpha * 255) : 255, 1)
            << "the sidebar follows its own glass setting (on by default), not the opacity";
        // An opaque surface leaves no hole anywhere in the window but the
        // glass of a composited window's sidebar.
        if (c.surface == 1) {
            QWidget* sidebar = w.sidebarList()->parentWidget();
            // In logical window coordinates. Without a compositor the rectangle is empty and
            // contains no point, so the sidebar is searched for holes too.
            const QRect glass =
                c.composited ? QRect(sidebar->mapTo(w.window(), QPoint(0, 0)), sidebar->size()) : QRect();
            int holes = 0;
            // The scan runs over device pixels; dividing by the ratio brings each point back to
            // the logical coordinates of the glass rectangle.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    holes +=
                        qAlpha(image.pixel(x, y)) < 255 && !glass.contains(QPoint(x, y) / image.devicePixelRatio());
            EXPECT_EQ(holes, 0);
        }
        // Closed here and not by the next open(), so no window is alive when the probe changes for
        // the next case.
        controller_.reset();
    }
    probe = realProbe;
    AppSettings::remove("backgroundOpacity");
}

// The sidebar lets the desktop through when three things hold together: a compositor, the glass
// setting, and a window that is not in full screen. Each of the last three cases takes away one of
// them.
TEST_F(WindowChrome, SidebarGlassNeedsACompositorAndStaysOpaqueInFullScreen) {
    struct Case {
        const char* name;
        bool composited, glass, fullScreen;
        bool seeThrough;
    } cases[] = {
        {"composited, glass on", true, true, false, true},
        {"glass off", true, false, false, false},
        {"no compositor: nothing to blend with", false, true, false, false},
        {"full screen", true, true, true, false},
    };
    auto& probe = chrome::compositorProbe();
    const auto realProbe = probe;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        probe = [&c] { return c.composited; };
        AppSettings::writeBool("sidebarGlass", c.glass);
        TerminalWindowController& w = open(1);
        if (c.fullScreen) {
            w.window()->showFullScreen();
            // The window changes state asynchronously, so the grab has to wait until the change
            // has arrived.
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.window()->isFullScreen(); }, 5000));
        }
        settle();
        const QImage image = w.window()->grab().toImage();
        EXPECT_NEAR(alphaAt(image, w.window(), w.sidebarList()),
                    c.seeThrough ? std::lround(chrome::sidebarGlassAlpha * 255) : 255, 1);
        if (c.fullScreen) {
            w.window()->showNormal();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.window()->isFullScreen(); }, 5000));
            settle();
            // A new grab is needed, as the earlier image was taken in full screen. This case has
            // the glass on and a compositor, so the see-through alpha is expected again.
            EXPECT_NEAR(alphaAt(w.window()->grab().toImage(), w.window(), w.sidebarList()),
                        std::lround(chrome::sidebarGlassAlpha * 255), 1)
                << "out of full screen the glass is back";
        }
        controller_.reset();
    }
    probe = realProbe;
    AppSettings::remove("sidebarGlass");
}

TEST_F(WindowChrome, LanguageAndTitle) {
    TerminalWindowController& w = open(1);
    Session& tab = *w.sessions()[0];
    tab.customName = "build";
    // The name is written straight into the session, so the window has to be told. The title is
    // checked without waiting: it does not go through the delayed refresh that folder changes use.
    w.sessionMetadataChanged(tab);
    EXPECT_EQ(w.window()->windowTitle(), QStringLiteral("build"));
    EXPECT_EQ(w.titleBar()->titleLabel()->fullText(), QStringLiteral("build"));

    const QString english = w.titleBar()->findButton()->text();
    EXPECT_EQ(english, L10n::shared().text("menu.find"));
    L10n::shared().apply(std::string("de"), false);
    // Switching the shared language does not by itself change the texts the window already shows;
    // this call sets them again.
    w.applyLanguage();
    EXPECT_NE(w.titleBar()->findButton()->text(), english);
    EXPECT_EQ(w.titleBar()->sidebarToggle()->toolTip(), L10n::shared().text("titlebar.sidebarTooltip"));
}

// Needs no window: each icon is painted on its own transparent image, which must contain some ink,
// ink of the given colour alone, and a picture unlike the earlier ones.
TEST(SidebarIcons, EveryRowIconDrawsInkOfItsColour) {
    using sidebar::Icon;
    const QColor colour(255, 0, 0);
    std::vector<QImage> drawn;
    for (Icon icon : {Icon::chevronDown, Icon::chevronRight, Icon::terminal, Icon::columns2, Icon::code,
                      Icon::gitBranch, Icon::globe, Icon::fileText, Icon::agentTree, Icon::agent}) {
        QImage image(30, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished before the pixels are
            // read.
            QPainter p(&image);
            drawSidebarIcon(p, icon, QRectF(3, 3, 24, 24), colour);
        }
        int ink = 0, stray = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Faint pixels, such as antialiased edges, count neither as ink nor as stray
                // colour.
                if (c.alpha() < 128) continue;
                ++ink;
                // Pure red has no green or blue, so either one above zero marks a pixel painted in
                // another colour.
                stray += c.green() > 0 || c.blue() > 0;
            }
        EXPECT_GT(ink, 0) << static_cast<int>(icon);
        EXPECT_EQ(stray, 0) << static_cast<int>(icon);
        // Compared with each icon drawn before it, so the ten icons make 45 pairs.
        for (const QImage& other : drawn) EXPECT_NE(image, other) << "two icons draw alike: " << static_cast<int>(icon);
        drawn.push_back(image);
    }
    EXPECT_TRUE(sidebarIcon(Icon::none, 15, colour).isNull());
}

// The list and its scroll bar are asked separately, because a scroll bar can carry a style of its
// own. Both must report transient bars, the kind that float over the content.
TEST_F(WindowChrome, OverlayScrollBarsFloatAndHideWithoutOverflow) {
    TerminalWindowController& w = open(1);
    SidebarListView* list = w.sidebarList();
    EXPECT_EQ(list->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, list), 1);
    EXPECT_EQ(list->verticalScrollBar()->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr,
                                                            list->verticalScrollBar()),
              1);
    EXPECT_FALSE(list->verticalScrollBar()->isVisible()) << "one row does not overflow";
}

}  // namespace
}  // namespace tarnwick
