// The sidebar of a real window, offscreen: drops performed by the rules,
// and drags from outside this process refused.
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "Tarnwick/UI/DragDrop/DragPayload.h"
#include "Tarnwick/UI/DragDrop/DragUX.h"
#include "Tarnwick/UI/DragDrop/SidebarDragDrop.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"

namespace tarnwick {
namespace {

SidebarDragDrop& sidebarOf(TerminalWindowController& c) {
    return *c.sidebarList()->findChild<SidebarDragDrop*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST(SidebarDragDropTest, DropsFollowTheRules) {
    TerminalWindowController controller({}, true);
    controller.window()->show();
    auto first = controller.addSession();
    auto second = controller.addSession();
    auto* moving = second->splitFocused(true);
    controller.sidebarNeedsReload();
    SidebarDragDrop& sidebar = sidebarOf(controller);
    const int past = static_cast<int>(controller.sidebarRows().size());
    const std::string pane = dnd::panePayload(moving->dragID());

    EXPECT_FALSE(sidebar.validate(dnd::tabPayload(first->dragID), {0, false})) << "a tab on its own row";
    EXPECT_TRUE(sidebar.validate(pane, {past, true})) << "one pane of two out into a new tab";
    ASSERT_TRUE(sidebar.perform(pane, {past, true}));
    ASSERT_EQ(controller.sessions().size(), 3u);
    EXPECT_EQ(controller.sessions()[2]->panes.front().get(), moving);
    EXPECT_EQ(second->panes.size(), 1u);

    // The lone pane dropped on the first tab's row joins that tab.
    ASSERT_TRUE(sidebar.perform(pane, {0, false}));
    EXPECT_EQ(controller.sessions().size(), 2u);
    EXPECT_EQ(first->panes.size(), 2u);
    controller.shutdownAll();
}

TEST(SidebarDragDropTest, DragsFromElsewhereAreRefused) {
    TerminalWindowController controller({}, true);
    controller.window()->show();
    controller.addSession();
    auto second = controller.addSession();
    second->splitFocused(true);
    controller.sidebarNeedsReload();
    QWidget* viewport = controller.sidebarList()->viewport();
    const QPoint below(viewport->width() / 2, viewport->height() - 4);
    QMimeData mime;
    mime.setData(QString::fromLatin1(dnd::rowMimeType),
                 QByteArray::fromStdString(dnd::panePayload(second->panes[1]->dragID())));
    QDragEnterEvent enter(below, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(below, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(controller.sessions().size(), 2u);
    EXPECT_EQ(second->panes.size(), 2u);
    controller.shutdownAll();
}

// A window with group G over t0 and t1 (two panes), then t2 (two panes).
// Rows: 0 G, 1 t0, 2 t1, 3-4 t1's panes, 5 t2, 6-7 t2's panes.
class SidebarDragDim : public ::testing::Test {
protected:
    using Kind = sidebar::Row::Kind;

    void SetUp() override {
        // The button counts as held and no tear-off starts: the drag's course
        // is what `runDrag` makes of it.
        savedButton_ = DragUX::shared().isLeftMouseDown;
        savedTearOff_ = DragUX::shared().liveTearOffAvailable;
        DragUX::shared().isLeftMouseDown = [] { return true; };
        DragUX::shared().liveTearOffAvailable = false;
        controller.window()->show();
        auto t0 = controller.addSession();
        auto t1 = controller.addSession();
        t1->splitFocused(true);
        auto t2 = controller.addSession();
        t2->splitFocused(true);
        controller.createGroup(*t0);
        controller.groupTab(*t1, *t0);
        controller.sidebarNeedsReload();
    }
    void TearDown() override {
        controller.shutdownAll();
        DragUX::shared().isLeftMouseDown = savedButton_;
        DragUX::shared().liveTearOffAvailable = savedTearOff_;
    }

    SidebarModel& model() { return *controller.sidebarList()->sidebarModel(); }
    int rowCount() { return model().rowCount(); }
    std::vector<double> opacities() {
        std::vector<double> out;
        for (int r = 0; r < rowCount(); ++r) out.push_back(model().rowOpacity(r));
        return out;
    }
    // Presses on a row and moves far enough to start dragging it; `during`
    // runs while the drag is under way and says how it ended.
    void drag(int row, std::function<Qt::DropAction(QDrag&)> during) {
        SidebarListView* list = controller.sidebarList();
        sidebarOf(controller).runDrag = std::move(during);
        QWidget* viewport = list->viewport();
        const QPoint at = list->visualRect(model().index(row, 0)).center();
        const QPoint to = at + QPoint(0, QApplication::startDragDistance() + 4);
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }

    TerminalWindowController controller{{}, true};

private:
    std::function<bool()> savedButton_;
    bool savedTearOff_ = true;
};

TEST_F(SidebarDragDim, DraggedRowsFadeUntilTheDragEnds) {
    const std::vector<Kind> kinds{Kind::group, Kind::tab, Kind::tab,  Kind::pane,
                                  Kind::pane,  Kind::tab, Kind::pane, Kind::pane};
    ASSERT_EQ(rowCount(), static_cast<int>(kinds.size()));
    for (std::size_t r = 0; r < kinds.size(); ++r) ASSERT_EQ(controller.sidebarRows()[r].kind, kinds[r]) << r;

    constexpr double D = SidebarModel::dragDimOpacity;
    struct Case {
        const char* what;
        int row;
        std::vector<double> during;
    };
    const Case cases[] = {
        {"a group: its heading, tabs and their panes", 0, {D, D, D, D, D, 1, 1, 1}},
        {"a grouped tab: its row only, not its panes", 2, {1, 1, D, 1, 1, 1, 1, 1}},
        {"an ungrouped tab", 5, {1, 1, 1, 1, 1, D, 1, 1}},
        {"a pane", 7, {1, 1, 1, 1, 1, 1, 1, D}},
    };
    SidebarListView* list = controller.sidebarList();
    auto picture = [&](int row) { return list->viewport()->grab(list->visualRect(model().index(row, 0))).toImage(); };
    for (const Case& c : cases) {
        std::vector<double> seen;
        QImage faded;
        drag(c.row, [&](QDrag&) {
            seen = opacities();
            faded = picture(c.row);
            return Qt::IgnoreAction;  // Escape, or let go outside every window
        });
        EXPECT_EQ(seen, c.during) << c.what;
        EXPECT_EQ(opacities(), std::vector<double>(kinds.size(), 1.0)) << c.what << ": after the cancel";
        EXPECT_NE(faded, picture(c.row)) << c.what << ": the row is painted faded";
    }
}

TEST_F(SidebarDragDim, FadeEndsOnDropAndWhenTheFeedbackEnds) {
    // A drop that moves t2's second pane out into a tab of its own.
    const std::string pane = dnd::panePayload(controller.sessions()[2]->panes[1]->dragID());
    bool dimmed = false;
    drag(7, [&](QDrag&) {
        dimmed = model().rowOpacity(7) < 1;
        EXPECT_TRUE(sidebarOf(controller).perform(pane, {rowCount(), true}));
        return Qt::MoveAction;
    });
    EXPECT_TRUE(dimmed);
    ASSERT_EQ(controller.sessions().size(), 4u);
    EXPECT_EQ(opacities(), std::vector<double>(static_cast<std::size_t>(rowCount()), 1.0));

    // The drag feedback ends first (a tear-off takes the drag over): the
    // rows come back at once, not only when the drag returns.
    std::vector<double> afterFeedback;
    drag(0, [&](QDrag& running) {
        EXPECT_LT(model().rowOpacity(1), 1);
        DragUX::shared().end(&running, Qt::IgnoreAction);
        afterFeedback = opacities();
        return Qt::IgnoreAction;
    });
    EXPECT_EQ(afterFeedback, std::vector<double>(static_cast<std::size_t>(rowCount()), 1.0));
}

TEST_F(SidebarDragDim, RowsOffScreenAtTheStartStayUndimmed) {
    SidebarListView* list = controller.sidebarList();
    TerminalWindowController::Session& t0 = *controller.sessions()[0];
    // Grow the group past the bottom of the list: t2 and its two panes stay
    // last, the group's last row comes before them.
    auto lastMemberTop = [&] { return list->visualRect(model().index(rowCount() - 4, 0)).top(); };
    for (int i = 0; i < 40 && lastMemberTop() < list->viewport()->height(); ++i) {
        controller.groupTab(*controller.addSession(), t0);
        controller.sidebarNeedsReload();
    }
    list->scrollToTop();  // each new tab scrolled its row into view
    std::vector<double> seen;
    drag(0, [&](QDrag&) {
        seen = opacities();
        return Qt::IgnoreAction;
    });
    ASSERT_EQ(static_cast<int>(seen.size()), rowCount());
    int hidden = 0;
    for (int r = 0; r < rowCount(); ++r) {
        const sidebar::Row& row = controller.sidebarRows()[static_cast<std::size_t>(r)];
        const bool member = row.kind == Kind::group || controller.sessions()[static_cast<std::size_t>(row.tab)]->group;
        const bool onScreen = list->visualRect(model().index(r, 0)).intersects(list->viewport()->rect());
        hidden += member && !onScreen;
        EXPECT_EQ(seen[static_cast<std::size_t>(r)], member && onScreen ? SidebarModel::dragDimOpacity : 1.0) << r;
    }
    EXPECT_GT(hidden, 0) << "the fixture put no group row below the list";
}

}  // namespace
}  // namespace tarnwick
