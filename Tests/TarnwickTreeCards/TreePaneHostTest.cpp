// A tree pane's canvas host and toolbar, offscreen, over a stand-in canvas
// that reports its content size: the document fills the pane and follows
// the shared zoom of its kind, zooms keep their anchor, the toolbar's pill
// takes clicks only over itself, and collapsed controls do nothing.
#include <memory>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/AgentTree/TreeToolbar.h"
#include "Tarnwick/UI/Panes/TreePaneCanvasHost.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Control = TreeToolbar::Control;

// Real hosts and toolbars run over plain widgets whose size the test announces by hand. makeHost
// gives the host a canvas factory, the host passes that factory its ContentSize callback, and the
// callback is kept here so that a.report({1000, 800}) acts as the canvas growing. The zoom lives
// in TreeSettings, so hosts built over the same object share it while a host over another object
// keeps its own. The tests run settle() between a report and reading the sizes that follow from
// it.
struct Reported {
    TreePaneCanvasHost::ContentSize report;
};

std::unique_ptr<TreePaneCanvasHost> makeHost(TreeSettings& settings, Reported& reported, TreeToolbar::Flags flags,
                                             QSize size = {600, 400}) {
    // The lambda holds the Reported by reference, so that object has to outlive the host; the
    // tests declare it first.
    auto host = std::make_unique<TreePaneCanvasHost>(settings, flags, [&](TreePaneCanvasHost::ContentSize report) {
        reported.report = std::move(report);
        return new QWidget();
    });
    host->resize(size);
    host->show();
    // Puts the pill at its final width, so no test reads one from midway through the animation.
    host->toolbar()->finishAnimation();
    QApplication::processEvents();
    return host;
}

void settle() {
    // Handling one event can post another, so a single round might leave some of the work undone.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

TEST(TreePaneHost, TheDocumentFillsThePaneFollowsItsKindsZoomAndKeepsTheAnchor) {
    TreeSettings agent("hostTestTree"), git("hostTestGit");
    // The sizes expected below are content size times zoom, so both settings start from a known
    // factor.
    agent.setZoom(1.0);
    git.setZoom(1.0);
    Reported a, b, g;
    auto first = makeHost(agent, a, {.showAutoClose = true});
    auto second = makeHost(agent, b, {.showAutoClose = true});
    auto gitHost = makeHost(git, g, {.showCheckpointToggle = true});

    SCOPED_TRACE("a canvas smaller than the pane still fills it, scrolled to the origin");
    a.report({200, 100});
    settle();
    EXPECT_EQ(first->document()->size(), QSize(600, 400));
    EXPECT_EQ(first->origin(), QPointF(0, 0));

    SCOPED_TRACE("a large canvas: the bottom-right corner stays under the pinch until the edge");
    a.report({1000, 800});
    b.report({1000, 800});
    g.report({1000, 800});
    settle();
    EXPECT_EQ(first->document()->size(), QSize(1000, 800));
    // The furthest scroll position: 1000 - 600 across and 800 - 400 down.
    first->setOrigin({400, 400});
    first->pinchBegan();
    // The magnification is counted from the zoom at pinchBegan: 1.0 and 0.2 give 1.2, and the
    // later 5.0 gives 6.0 before the limit, not a multiple of 1.2.
    first->pinchChanged(0.2, {1000, 800});
    EXPECT_DOUBLE_EQ(agent.zoom(), 1.2);
    EXPECT_EQ(first->document()->size(), QSize(1200, 960));
    // The anchor (1000, 800) moves to (1200, 960) at zoom 1.2. It was 600 across and 400 down in
    // the pane, so the origin becomes (600, 560).
    EXPECT_EQ(first->origin(), QPointF(600, 560));
    first->pinchChanged(5.0, {1000, 800});
    EXPECT_DOUBLE_EQ(agent.zoom(), 2.5) << "a pinch to 6.0 stops at 2.5";

    SCOPED_TRACE("the other agent tree follows the shared zoom; the git tree keeps its own");
    settle();
    EXPECT_EQ(second->document()->size(), QSize(2500, 2000));
    EXPECT_EQ(second->origin(), QPointF(0, 0)) << "only the pane that zoomed scrolls";
    EXPECT_DOUBLE_EQ(git.zoom(), 1.0);
    EXPECT_EQ(gitHost->document()->size(), QSize(1000, 800));

    SCOPED_TRACE("reset returns to 1.0 with the visible centre kept");
    first->setOrigin({1000, 800});
    const QPointF centre = first->visibleCentre();
    first->zoomReset();
    EXPECT_DOUBLE_EQ(agent.zoom(), 1.0);
    // The centre was (1000 + 300, 800 + 200) = (1300, 1000), which at zoom 1.0 is (520, 400). That
    // needs an origin of (220, 200), inside the scroll range, so no edge shifts the result.
    EXPECT_EQ(first->visibleCentre(), centre / 2.5);

    SCOPED_TRACE("the toolbar's steps round to tenths first");
    // 1.03 is rounded to 1.0 and then stepped to 1.1; without the rounding the step would land on
    // 1.13.
    agent.setZoom(1.03);
    first->toolbar()->activate(Control::plus);
    EXPECT_DOUBLE_EQ(agent.zoom(), 1.1);
    agent.setZoom(2.5);
    // Attached after the zoom is set, so that it counts only what the step itself stores.
    QSignalSpy stores(&agent, &TreeSettings::willChange);
    first->zoomStep(0.1);
    EXPECT_EQ(stores.count(), 0) << "at 2.5 a step up stores nothing";
}

TEST(TreePaneHost, TheToolbarTakesClicksOnlyOverItsPillAndCollapsedControlsDoNothing) {
    TreeSettings settings("hostTestBar");
    settings.setZoom(0.8);
    settings.setToolbarOpen(false);
    settings.setAutoCloseDone(false);
    Reported r;
    auto host = makeHost(settings, r, {.showAutoClose = true});
    TreeToolbar* bar = host->toolbar();
    const QPoint barAt = bar->pos();
    // childAt takes host coordinates, so the bar's position is added. The answer is the widget a
    // real click would reach, 22 below the bar's top.
    auto widgetAt = [&](double x) { return host->childAt(barAt + QPoint(static_cast<int>(x), 22)); };

    SCOPED_TRACE("collapsed: 44 wide, the toggle alone announced, sliders shown");
    EXPECT_DOUBLE_EQ(host->hitRegion()->width, TreeToolbar::collapsedWidth);
    EXPECT_EQ(bar->toggleGlyph(), LucideIcon::Glyph::sliders);
    EXPECT_EQ(bar->announcedControls(), std::vector<Control>{Control::toggle});
    EXPECT_EQ(widgetAt(43), bar) << "just below the width: the toolbar";
    EXPECT_NE(widgetAt(44), bar) << "x equal to the width: the canvas";
    EXPECT_NE(widgetAt(50), bar);
    // Read while collapsed and used again once the bar is open: opening must not move the control.
    const QPointF minus = bar->controlRect(Control::minus)->center();
    // The click goes straight to the toolbar, past the host's hit test, so the toolbar itself has
    // to refuse it.
    QTest::mouseClick(bar, Qt::LeftButton, {}, minus.toPoint());
    EXPECT_DOUBLE_EQ(settings.zoom(), 0.8) << "collapsed, minus is laid out but not clickable";

    SCOPED_TRACE("the toggle opens it: the pill widens and its controls answer");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->controlRect(Control::toggle)->center().toPoint());
    EXPECT_TRUE(settings.toolbarOpen());
    settle();
    // Events run first and the animation is then brought to its end, so the width read next is the
    // open one.
    bar->finishAnimation();
    EXPECT_EQ(bar->toggleGlyph(), LucideIcon::Glyph::chevronLeft);
    EXPECT_GT(host->hitRegion()->width, 200);
    EXPECT_EQ(widgetAt(50), bar);
    EXPECT_EQ(bar->announcedControls().size(), 5u);
    EXPECT_FALSE(bar->controlRect(Control::checkpoints)) << "an agent tree has no checkpoints switch";
    QTest::mouseClick(bar, Qt::LeftButton, {}, minus.toPoint());
    EXPECT_DOUBLE_EQ(settings.zoom(), 0.7);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->controlRect(Control::zoom)->center().toPoint());
    EXPECT_DOUBLE_EQ(settings.zoom(), 1.0) << "the percentage resets";

    SCOPED_TRACE("a tap anywhere on the switch row flips it: the switch, the gap, the label");
    // The row exists because the host was made with showAutoClose; a control that is absent has no
    // rectangle to dereference, as with checkpoints above.
    const QRectF row = *bar->controlRect(Control::autoClose);
    for (double x : {row.left() + 5, row.left() + 38, row.right() - 3}) {
        // Read afresh for each tap, so each of the three positions has to flip the value by
        // itself.
        const bool before = settings.autoCloseDone();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(static_cast<int>(x), static_cast<int>(row.center().y())));
        EXPECT_NE(settings.autoCloseDone(), before) << x;
    }
}

}  // namespace
}  // namespace tarnwick
