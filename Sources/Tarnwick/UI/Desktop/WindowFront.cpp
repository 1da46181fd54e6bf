#include "Tarnwick/UI/Desktop/WindowFront.h"

#include <QWidget>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

void WindowFront::bring(QWidget& window) {
    const Qt::WindowStates state = window.windowState();
    if (state & Qt::WindowMinimized) {
        // The desktop maps an iconified window again when it is asked to
        // leave the minimized state; show() alone asks nothing.
        window.setWindowState((state & ~Qt::WindowMinimized) | Qt::WindowActive);
        TWDebugLog::log("window: restored from minimized");
    }
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace tarnwick
