/*
 * Hiding records the ordinary windows in one shared list, then unmaps them; revealing takes that
 * list and shows what is left of it.
 */
#include "Tarnwick/UI/Desktop/ApplicationHide.h"

#include <utility>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

// Weak pointers: a window deleted while hidden reads as null and is skipped.
std::vector<QPointer<QWidget>>& hidden() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

bool transient(const QWidget* w) {
    const Qt::WindowType type = w->windowType();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

}  // namespace

void ApplicationHide::hideAll() {
    hidden().clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || !w->isVisible()) continue;
        if (transient(w)) {
            w->close();
            continue;
        }
        if (w->windowType() == Qt::Tool) {
            w->hide();
            continue;
        }
        // Windows are recorded here and hidden only after the scan, so visibility is judged before
        // any ordinary window is unmapped.
        hidden().emplace_back(w);
    }
    for (const auto& w : hidden())
        if (w) w->hide();
    TWDebugLog::log("app: hide windows=" + std::to_string(hidden().size()));
}

void ApplicationHide::revealHidden() {
    // Taking the list empties it, so a second reveal shows nothing.
    const auto windows = std::exchange(hidden(), {});
    for (const auto& w : windows) {
        if (!w || w->isVisible()) continue;
        w->show();
        w->raise();
    }
}

}  // namespace tarnwick
