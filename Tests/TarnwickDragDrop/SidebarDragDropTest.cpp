// The sidebar of a real window, offscreen: drops performed by the rules,
// and drags from outside this process refused.
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

#include <gtest/gtest.h>

#include "Tarnwick/UI/DragPayload.h"
#include "Tarnwick/UI/SidebarDragDrop.h"
#include "Tarnwick/UI/SidebarView.h"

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

}  // namespace
}  // namespace tarnwick
