/*
 * Moves a terminal pane between its window and the notch panel. show settles on a window and a
 * pane, hides a window armed for stowing and hands the pane to NotchViewport; promote reverses
 * this by hiding the panel, selecting the pane's tab and giving it the keyboard. Both directions
 * share controller_, the window last chosen, which is a weak pointer and may turn null between
 * calls.
 */
#include "Tarnwick/UI/Companion/EmbeddedPresenter.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/UI/Companion/HarborBridge.h"
#include "Tarnwick/UI/Companion/NotchViewport.h"
#include "Tarnwick/UI/Desktop/WindowFront.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalCodeFlip.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"

namespace tarnwick {

// Allocated once and not deleted, so no destructor runs during static teardown at exit.
EmbeddedPresenter& EmbeddedPresenter::shared() {
    static EmbeddedPresenter* presenter = new EmbeddedPresenter();
    return *presenter;
}

void EmbeddedPresenter::show(const QRect& frame, TerminalWindowController* controller, Pane* pane) {
    // The exchange disarms the stow at once, so even a show that returns early uses it up. The
    // window is then chosen in order: the argument, the stowed one, the last one shown, the one
    // the application offers.
    QPointer<TerminalWindowController> stowed = std::exchange(forceEmbedController_, nullptr);
    TerminalWindowController* chosen = controller ? controller : stowed.data();
    if (!chosen) chosen = controller_.data();
    if (!chosen) {
        WindowHost* app = WindowHost::shared();
        if (!app) {
            TWDebugLog::log("EmbeddedPresenter.show: controller なし");
            return;
        }
        chosen = app->controllerForEmbedding();
    }
    // Tests the stowed window, not the chosen one: a caller may pass another controller, and the
    // armed window still has to leave the screen.
    if (stowed) hideOnce(*stowed);
    controller_ = chosen;
    if (!pane && chosen) {
        if (auto* tab = chosen->activeSession()) pane = tab->focusedPane();
    }
    if (!pane || !chosen) {
        TWDebugLog::log("EmbeddedPresenter.show: pane なし");
        return;
    }
    NotchViewport::shared().show(frame, *pane, chosen);
}

// Only the show that follows a stow hides a window; a full-screen one
// leaves full screen first and goes once it has.
void EmbeddedPresenter::hideOnce(TerminalWindowController& controller) {
    QWidget* window = controller.window();
    if (!window || !window->isVisible()) return;
    if (window->isFullScreen()) {
        // Set before showNormal, so the flag already stands if the state change is handled during
        // that call.
        controller.stowPendingAfterFullScreenExit = true;
        window->showNormal();
        TWDebugLog::log("EmbeddedPresenter: leaving full screen before hiding");
        return;
    }
    window->hide();
    TWDebugLog::log("EmbeddedPresenter: window hidden");
}

void EmbeddedPresenter::bringFront(TerminalWindowController& controller) {
    QWidget* window = controller.window();
    // A window at exactly 0,0 is treated as not yet placed and is centred. A 900x560 frame on a
    // free area of 1920x1040 at the origin goes to 510,240. Callers have checked that the window
    // exists.
    if (window->pos() == QPoint(0, 0))
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect placed = window->frameGeometry();
            placed.moveCenter(screen->availableGeometry().center());
            window->move(placed.topLeft());
        }
    WindowFront::bring(*window);
}

void EmbeddedPresenter::promote() {
    NotchViewport& viewport = NotchViewport::shared();
    // Read before hide, so the result does not depend on what the viewport keeps afterwards.
    QPointer<Pane> pane = viewport.pane();
    viewport.hide();
    TerminalWindowController* controller = controller_.data();
    if (!controller || !controller->window()) return;
    if (pane && pane->session()) {
        const auto& tabs = controller->sessions();
        // selectSession takes an index, so the pane's session is located by address. If it is not
        // among this window's tabs, the selection stays and the steps below still run.
        const auto it = std::find_if(tabs.begin(), tabs.end(),
                                     [&](const auto& tab) { return tab.get() == pane->session().data(); });
        if (it != tabs.end()) controller->selectSession(static_cast<int>(it - tabs.begin()));
    }
    bringFront(*controller);
    if (!pane) return;
    if (pane->session()) pane->session()->focusPane(*pane);
    // A terminal not flipped to its code takes the keys itself; other panes
    // take them where their own focus view is.
    QWidget* target = pane->terminal() && !TerminalCodeFlip::shown(*pane)
                          ? static_cast<QWidget*>(engineView(TerminalPaneBody::viewOf(*pane)))
                          : pane->focusTarget();
    if (target) target->setFocus(Qt::OtherFocusReason);
    TWDebugLog::log("EmbeddedPresenter: promoted pane=" + pane->dragID());
}

void EmbeddedPresenter::revealAsWindow() {
    // A pane in the panel goes back through the bridge, so that the companion is told as well.
    if (NotchViewport::shared().active()) {
        HarborBridge::shared().promoteToWindow();
        return;
    }
    WindowHost* app = WindowHost::shared();
    if (!app) return;
    TerminalWindowController* controller = app->controllerForEmbedding();
    if (!controller || !controller->window()) return;
    controller_ = controller;
    bringFront(*controller);
}

}  // namespace tarnwick
