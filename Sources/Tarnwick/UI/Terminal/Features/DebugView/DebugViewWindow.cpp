/*
 * Opens a debug window for the terminal view around the focused widget: showFor climbs the parents
 * to that view, then brings forward the window that already holds its debug view or builds a new
 * one.
 */
#include "Tarnwick/UI/Terminal/Features/DebugView/DebugViewWindow.h"

#include <QVBoxLayout>

#include "Ansiloom/View/TerminalDebugView.h"
#include "Ansiloom/View/TerminalView.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

DebugViewWindow* DebugViewWindow::showFor(QWidget* focus) {
    ansiloom::view::TerminalView* terminal = nullptr;
    for (QWidget* w = focus; w && !terminal; w = w->parentWidget())
        terminal = qobject_cast<ansiloom::view::TerminalView*>(w);
    if (!terminal) return nullptr;
    // The cast gives null when the debug view sits in another kind of window, and a new window is
    // made in that case too.
    auto* window = terminal->debug ? dynamic_cast<DebugViewWindow*>(terminal->debug->window()) : nullptr;
    if (!window) {
        window = new DebugViewWindow(*terminal);
        TWDebugLog::log("debugView: opened");
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

DebugViewWindow::DebugViewWindow(ansiloom::view::TerminalView& terminal) : QWidget(nullptr, Qt::Window) {
    // Closing deletes the window, and with it the debug view, which is its child.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(L10n::shared().text("menu.debugView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    debug_ = new ansiloom::view::TerminalDebugView(this, &terminal);
    layout->addWidget(debug_);
    resize(900, 640);
    // Nothing to show once the terminal is gone.
    connect(&terminal, &QObject::destroyed, this, &QWidget::close);
    debug_->updateStatus();
}

}  // namespace tarnwick
