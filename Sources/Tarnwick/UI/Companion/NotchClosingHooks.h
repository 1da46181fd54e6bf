#pragma once
// What closing a tab, a window or a pane means for the notch panel: the
// shown pane's view goes back before its pane shuts down, the companion is
// told to go back to its cards when the pane's tab went, and a pane removed
// from its tab is followed by the tab's focused pane at the same place.
// Main thread.

#include <optional>

#include <QRect>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick::notchhooks {

// Before the tab's panes shut down; `windowCloses` when it is the last tab.
void tabClosing(TerminalWindowController& controller, TerminalWindowController::Session& tab, bool windowCloses);
// After the tab left its window (which keeps other tabs).
void tabClosed(bool heldShownPane);
// Before the window's panes shut down.
void windowClosing(TerminalWindowController& controller);
// After they did.
void windowClosed();
// The panel's place when `pane` is the one it shows (the panel is then
// hidden); pass it to paneRemoved once the pane is gone: the tab's focused
// pane then shows at the same place.
std::optional<QRect> paneRemoving(TerminalWindowController::Pane& pane);
void paneRemoved(std::optional<QRect> frame, TerminalWindowController::Session& tab);
// Hooks paneRemoving and paneRemoved into every tab (PaneRemovalHooks.h);
// the window calls it before it makes its first tab.
void install();
// Whether the panel shows a pane of this tab.
bool holdsShownPane(const TerminalWindowController::Session& tab);

}  // namespace tarnwick::notchhooks
