#include "Tarnwick/UI/SurfaceFocus/SurfaceChangeFocus.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

void SurfaceChangeFocus::install() {
    static SurfaceChangeFocus* installed = nullptr;
    if (installed || !qApp) return;
    installed = new SurfaceChangeFocus(qApp);
    qApp->installEventFilter(installed);
}

bool SurfaceChangeFocus::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::WindowDeactivate && type != QEvent::WinIdChange) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow()) return false;
    if (type == QEvent::WindowDeactivate) {
        // Qt deactivates a window it is about to destroy in the same call
        // that then creates its successor; a deactivation by the window
        // system comes alone and is forgotten at the end of the turn.
        deactivated_ = window;
        focus_ = window->focusWidget();
        QTimer::singleShot(0, this, [this] { deactivated_ = nullptr; });
        return false;
    }
    // Sent with id 0 when the old native window goes, again with the new id.
    if (deactivated_ == window && window->internalWinId() != 0) {
        deactivated_ = nullptr;
        QPointer<QWidget> target(window);
        QTimer::singleShot(0, this, [this, target] {
            if (target) restore(target);
        });
    }
    return false;
}

void SurfaceChangeFocus::restore(QWidget* window) {
    // Another of our windows, or another application, took over meanwhile.
    if (!window->isVisible() || QApplication::activeWindow()) return;
    TWDebugLog::log("window: native window replaced, activating it again");
    // Focus moved on while the window was inactive (a pane just opened took
    // it) wins over the widget that had it before.
    if (!window->focusWidget() && focus_ && window->isAncestorOf(focus_)) focus_->setFocus(Qt::OtherFocusReason);
    focus_ = nullptr;
    window->activateWindow();
}

}  // namespace tarnwick
