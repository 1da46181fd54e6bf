/*
 * Keeps the notch panel in step when a tab, window or pane goes away. The hooks before a removal
 * hide the viewport while the pane still exists; those after it declare the sessions or show the
 * tab's focused pane. For a tab that takes its window along, dismissToCards carries the news from
 * tabClosing to windowClosing.
 */
#include "Tarnwick/UI/Companion/NotchClosingHooks.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Companion/EmbeddedPresenter.h"
#include "Tarnwick/UI/Companion/HarborBridge.h"
#include "Tarnwick/UI/Companion/NotchViewport.h"
#include "Tarnwick/UI/Splits/PaneRemovalHooks.h"

namespace tarnwick::notchhooks {

bool holdsShownPane(const TerminalWindowController::Session& tab) {
    const NotchViewport& viewport = NotchViewport::shared();
    // The pane is tested before its session is read, since an active viewport may have lost its
    // pane.
    return viewport.active() && viewport.pane() && viewport.pane()->session().data() == &tab;
}

void tabClosing(TerminalWindowController& controller, TerminalWindowController::Session& tab, bool windowCloses) {
    if (!holdsShownPane(tab)) return;
    // The view goes home while its pane still stands.
    NotchViewport::shared().hide();
    // The companion is not told yet: windowClosing reads the flag and sends the one message, where
    // sending here as well would make two.
    if (windowCloses) {
        controller.dismissToCards = true;
        return;
    }
    HarborBridge::shared().notifyDismissed(true);
}

// The caller has to ask holdsShownPane before tabClosing, which hides the panel and makes the
// answer false from then on.
void tabClosed(bool heldShownPane) {
    if (heldShownPane) HarborBridge::shared().declareSessions();
}

void windowClosing(TerminalWindowController& controller) {
    NotchViewport& viewport = NotchViewport::shared();
    const bool shown = viewport.active() && viewport.controller() == &controller;
    // After tabClosing the viewport is already hidden, so shown is false and the flag alone brings
    // the close this far.
    if (!shown && !controller.dismissToCards) return;
    HarborBridge::shared().notifyDismissed(controller.dismissToCards);
    viewport.hide();
    EmbeddedPresenter::shared().clearController();
}

void windowClosed() { HarborBridge::shared().declareSessions(); }

std::optional<QRect> paneRemoving(TerminalWindowController::Pane& pane) {
    NotchViewport& viewport = NotchViewport::shared();
    if (!viewport.active() || viewport.pane() != &pane) return std::nullopt;
    // Taken before hide, after which frame() gives nullopt and the place would be lost.
    auto frame = viewport.frame();
    viewport.hide();
    return frame;
}

// The tab the pane left, not whichever tab its window shows: the user was
// looking at this one.
void paneRemoved(std::optional<QRect> frame, TerminalWindowController::Session& tab) {
    if (!frame) return;
    // An empty tab is never asked for its focused pane. Without one, or without a controller, show
    // gets the frame alone.
    TerminalWindowController::Pane* focused = tab.panes.empty() ? nullptr : tab.focusedPane();
    if (focused && tab.controller)
        EmbeddedPresenter::shared().show(*frame, tab.controller.data(), focused);
    else
        EmbeddedPresenter::shared().show(*frame);
}

void install() { paneRemovalHooks() = {.removing = paneRemoving, .removed = paneRemoved}; }

}  // namespace tarnwick::notchhooks
