// Pane containers as drop targets, offscreen: drags that did not start in
// this process are refused whatever they carry; the no-op rule on a real
// split; the card's image.
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "Tarnwick/UI/DragDrop/DragPayload.h"
#include "Tarnwick/UI/DragDrop/PaneDragDrop.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {
namespace {

// Sends the drag events straight to the container with payloads that mostly name real panes and
// tabs of this window, so a refusal cannot be put down to an unknown id. Afterwards the tabs and
// panes must be as they were.
TEST(PaneDropTargetTest, DragsFromElsewhereAreRefused) {
    TerminalWindowController controller({}, true);
    controller.window()->show();
    controller.addSession();
    auto other = controller.addSession();
    Pane& target = *other->panes[0];
    Pane* right = other->splitFocused(true);
    // The payload list below dereferences this pointer, so a failed split has to stop the test
    // here.
    ASSERT_NE(right, nullptr);
    Pane& stranger = *controller.sessions()[0]->panes[0];
    PaneContainerView* card = target.container();
    const QPoint middle = card->rect().center();

    // Every payload a drag could carry, offered without a source in this
    // process (as another program's drag arrives).
    for (const std::string& payload : {dnd::panePayload(stranger.dragID()), dnd::panePayload(right->dragID()),
                                       dnd::tabPayload(controller.sessions()[0]->dragID), std::string("p:0,0")}) {
        // The events only point at this data, so it has to outlive all three of them. No QDrag is
        // created, which is why the events have no source in this process.
        QMimeData mime;
        mime.setData(QString::fromLatin1(dnd::rowMimeType), QByteArray::fromStdString(payload));
        QDragEnterEvent enter(middle, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &enter);
        EXPECT_FALSE(enter.isAccepted()) << payload;
        // Sent even though the enter was refused: the move and the drop each have to refuse on
        // their own, not rely on the enter having done so.
        QDragMoveEvent move(middle, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &move);
        EXPECT_FALSE(move.isAccepted()) << payload;
        EXPECT_FALSE(PaneDropTarget::of(card)->currentZone()) << "no highlight for " << payload;
        QDropEvent drop(middle, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &drop);
        EXPECT_FALSE(drop.isAccepted()) << payload;
    }
    // Still one pane in the first tab and two in the second: no refused drop moved, joined or
    // split anything.
    EXPECT_EQ(controller.sessions().size(), 2u);
    EXPECT_EQ(controller.sessions()[0]->panes.size(), 1u);
    EXPECT_EQ(other->panes.size(), 2u);
    controller.shutdownAll();
}

TEST(PaneDropTargetTest, NoopRuleOnARealSplit) {
    TerminalWindowController controller({}, true);
    controller.window()->show();
    auto tab = controller.addSession();
    Pane& left = *tab->panes[0];
    // The new pane takes the focus, so the next split divides this one. The result is left beside
    // a stack of right over lower.
    Pane& right = *tab->splitFocused(true);
    Pane& lower = *tab->splitFocused(false);  // right | (right / lower)
    auto elsewhere = controller.addSession();
    using Z = dnd::DropZone;
    struct Case {
        const char* what;
        Pane& dragged;
        Pane& target;
        Z zone;
        bool noop;
    };
    // The first row would be a no-op in a flat split, but right sits inside the nested stack, so
    // left is not its direct sibling and the drop would change the layout. Right and lower do
    // share a split, and there only the half facing the dragged pane changes nothing.
    const Case cases[] = {
        {"left onto its neighbour's facing half", left, right, Z::at(PaneDropEdge::left), false},
        {"upper onto the lower pane's top half", right, lower, Z::at(PaneDropEdge::top), true},
        {"upper onto the lower pane's bottom half", right, lower, Z::at(PaneDropEdge::bottom), false},
        {"lower onto the upper pane's bottom half", lower, right, Z::at(PaneDropEdge::bottom), true},
        {"across the split's axis", right, lower, Z::at(PaneDropEdge::left), false},
        {"another tab's pane", *elsewhere->panes[0], lower, Z::at(PaneDropEdge::top), false},
    };
    // The cases hold references to the panes, so the loop has to finish before the controller is
    // shut down.
    for (const Case& c : cases) EXPECT_EQ(paneDropIsNoop(c.dragged, c.target, c.zone), c.noop) << c.what;
    controller.shutdownAll();
}

TEST(PaneDropTargetTest, CardImageHasAMarginAllRound) {
    QImage snapshot(400, 200, QImage::Format_ARGB32_Premultiplied);
    snapshot.fill(Qt::red);
    // 250 x 125 is the card size for a 400 x 200 pane. The padding is added outside it on both
    // sides, so the image grows by twice the pad each way and the snapshot itself is not cropped.
    const QImage card = paneCardDragImage(snapshot, QSizeF(250, 125), false);
    EXPECT_EQ(card.size(), QSize(250 + 2 * dnd::cardPad, 125 + 2 * dnd::cardPad));
    EXPECT_EQ(card.pixelColor(0, 0).alpha(), 0) << "the corner of the margin is clear";
    EXPECT_EQ(card.pixelColor(card.width() / 2, card.height() / 2), QColor(Qt::red)) << "the snapshot fills the card";
}

}  // namespace
}  // namespace tarnwick
