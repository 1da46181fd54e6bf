#pragma once
// The window side of notifications: whether the user looks at a terminal
// view, a click on a notification bringing its pane forward, and the
// attention request (the window's urgency hint) where notifications cannot
// be shown. Main thread.

#include <string>

class QWidget;

namespace tarnwick {

class Notifier;

namespace attention {

// The application is active, the view's window is the active window and the
// view (or a child of it) holds the focus.
bool isLooking(const QWidget* view);
// The shared notifier with its click and attention hooks in place.
Notifier& notifier();
// Shows the window holding the pane and selects its tab; false when no
// window holds it.
bool bringPaneForward(const std::string& paneID);
// Marks the window holding the pane as wanting attention, once.
void requestAttention(const std::string& paneID);

}  // namespace attention
}  // namespace tarnwick
