#pragma once
// Hide for the whole application: every window of it leaves the screen (the
// desktop has no hide of its own, so they are unmapped), and the next reopen
// (a second `tarnwick`, the tray) brings the ones hidden here back besides
// the terminal windows it always shows. Main thread.

class QWidget;

namespace tarnwick {

class ApplicationHide {
public:
    ApplicationHide() = delete;
    // Unmaps every visible top-level window. Menus and tooltips close, tool
    // panels (the palette) hide for good.
    static void hideAll();
    // Shows the windows `hideAll` took away that still exist and are
    // still hidden.
    static void revealHidden();
};

}  // namespace tarnwick
