#pragma once
// The debug view of one terminal view in a window of its own: the cursor
// and viewport numbers and every slot of the active buffer's line ring,
// refreshed with the terminal's display. Opened from the View menu while the
// debug log is on; it closes with its terminal. Main thread.

#include <QPointer>
#include <QWidget>

namespace ansiloom::view {
class TerminalDebugView;
class TerminalView;
}  // namespace ansiloom::view

namespace tarnwick {

class DebugViewWindow final : public QWidget {
public:
    // The window for the terminal view that is `focus` or holds it, brought
    // to the front when it is already open; nothing without a terminal view.
    static DebugViewWindow* showFor(QWidget* focus);

    ansiloom::view::TerminalDebugView* debugView() const { return debug_; }

private:
    explicit DebugViewWindow(ansiloom::view::TerminalView& terminal);

    ansiloom::view::TerminalDebugView* debug_;
};

}  // namespace tarnwick
