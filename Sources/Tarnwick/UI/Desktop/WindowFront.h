#pragma once
// Bringing one of the application's windows to the user: out of the
// taskbar when it was minimized (showing alone leaves an iconified window
// iconified), mapped, raised and given the keyboard. Main thread.

class QWidget;

namespace tarnwick {

class WindowFront {
public:
    WindowFront() = delete;
    // Keeps the window's maximized or full-screen state.
    static void bring(QWidget& window);
};

}  // namespace tarnwick
