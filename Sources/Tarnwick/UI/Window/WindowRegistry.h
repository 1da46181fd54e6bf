#pragma once
// Lookups and tear-offs across the open windows, in registration order:
// finding a pane, tab or group by its id, and the window that shows a tab,
// pane or group alone. The application delegate holds the list; these take
// it as an argument so they work on any set of windows. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick::registry {

using Windows = std::vector<TerminalWindowController*>;
using Session = TerminalWindowController::Session;
using Pane = TerminalWindowController::Pane;

// The application delegate's windows; none without a delegate.
Windows openWindows();

Pane* findPane(const Windows& windows, const std::string& dragID);
Session* findSession(const Windows& windows, const std::string& dragID);
struct FoundGroup {
    std::shared_ptr<TerminalWindowController::TabGroup> group;
    std::vector<Session*> members;  // tab order
    TerminalWindowController* controller = nullptr;
};
// In the first window that has a group with that id; members by identity.
std::optional<FoundGroup> findGroup(const Windows& windows, const std::string& id);
// The pane a payload names as seen from `receiver`: "p:" in its own tabs,
// "id:" in its own tabs and then every window's.
Pane* resolvePane(const TerminalWindowController& receiver, const std::string& payload, const Windows& windows);

// Makes a bare, registered, unshown window.
using WindowMaker = std::function<TerminalWindowController*()>;
// The window that shows the tab alone: its own when it is its window's only
// tab, else a new one that adopted it. None without a window.
TerminalWindowController* tearOffController(Session& session, const WindowMaker& make);
// The same for one pane: the only pane of a tab takes its tab along.
TerminalWindowController* tearOffController(Pane& pane, const WindowMaker& make);
// The same for a group's tabs: the whole window is reused.
TerminalWindowController* tearOffController(const std::vector<Session*>& tabs, const WindowMaker& make);
// Whether a drag of this payload may turn into a window of its own while it
// lasts: never the last thing of the only window.
bool tearOffEligible(const std::string& payload, const Windows& windows);
// Top-left corner at `at` (screen), moved up and left as far as it takes to
// keep the frame on the screen's usable area; shown, in front and active.
void showAt(TerminalWindowController& controller, QPoint at);
// Where a frame of `size` asked to start at `at` goes within `available`:
// pushed back inside, its top-left corner kept visible when it is larger.
QPoint placedOnScreen(QPoint at, QSize size, const QRect& available);

}  // namespace tarnwick::registry
