// Tracking of a running drag: a release the drag never saw ends it instead
// of leaving it hanging until the next click.
#include <QDrag>
#include <QWidget>

#include <gtest/gtest.h>

#include "Tarnwick/UI/DragDrop/DragUX.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {
namespace {

TEST(DragUXTest, ALostReleaseCancelsTheDragOnce) {
    DragUX& ux = DragUX::shared();
    const auto savedButton = ux.isLeftMouseDown;
    const auto savedCancel = ux.cancelDrag;
    const bool savedTearOff = ux.liveTearOffAvailable;
    bool down = true;
    int cancels = 0;
    int ended = 0;
    ux.isLeftMouseDown = [&] { return down; };
    ux.cancelDrag = [&] { ++cancels; };
    ux.liveTearOffAvailable = false;

    QWidget source;
    auto* drag = new QDrag(&source);
    ux.begin(drag, "id:lost", [&] { ++ended; });
    ASSERT_TRUE(ux.tracking());
    // A release still queued is handled within a few ticks: up briefly, then
    // down again, cancels nothing.
    down = false;
    for (int i = 0; i < DragUX::lostReleaseTicks - 1; ++i) ux.step();
    down = true;
    ux.step();
    EXPECT_EQ(cancels, 0);
    // Up for longer: the release was lost; the drag is cancelled once and
    // tracking waits for the source's end().
    down = false;
    for (int i = 0; i < 3 * DragUX::lostReleaseTicks; ++i) ux.step();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(ux.tracking());
    EXPECT_FALSE(ux.end(drag, Qt::IgnoreAction)) << "the source goes on as for any drop outside a target";
    EXPECT_FALSE(ux.tracking());
    EXPECT_EQ(ended, 1);

    ux.isLeftMouseDown = savedButton;
    ux.cancelDrag = savedCancel;
    ux.liveTearOffAvailable = savedTearOff;
}

}  // namespace
}  // namespace tarnwick
