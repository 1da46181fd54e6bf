#pragma once
// Which window and pane go into the notch companion's panel, and the way
// back: a window sent to the companion leaves the screen at the companion's
// first "tab.show" (leaving full screen first), its panes are then shown in
// the panel one at a time, and promotion brings the pane's window to the
// front with that pane's tab selected and the pane focused. Main thread.

#include <optional>

#include <QPointer>
#include <QRect>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {

class EmbeddedPresenter {
public:
    using Pane = TerminalWindowController::Pane;

    static EmbeddedPresenter& shared();

    // Shows a pane in the notch panel at `frame`: the given pane, else the
    // focused pane of the given window, the window just sent, or the last
    // window shown (else the first window, made hidden when there is none).
    void show(const QRect& frame, TerminalWindowController* controller = nullptr, Pane* pane = nullptr);
    // Takes the notch pane back into its window.
    void promote();
    // Brings a window to the front; promotes while the panel shows a pane.
    void revealAsWindow();

    // The next show hides this window once.
    void armStow(TerminalWindowController& controller) { forceEmbedController_ = &controller; }
    TerminalWindowController* controller() const { return controller_.data(); }
    void clearController() { controller_ = nullptr; }

private:
    EmbeddedPresenter() = default;
    static void hideOnce(TerminalWindowController& controller);
    static void bringFront(TerminalWindowController& controller);

    QPointer<TerminalWindowController> controller_;
    QPointer<TerminalWindowController> forceEmbedController_;
};

}  // namespace tarnwick
