#pragma once
// The application's widget palette: its own dark one, or a light one under
// a light theme, so that the windows without colours of their own (the
// settings window, message boxes, menus, tooltips) match the panes. Main
// thread.

#include <QPalette>

namespace tarnwick {

QPalette applicationPalette(bool light);

// Sets the application's palette for the current theme now and again at
// every theme change.
void followThemeWithApplicationPalette();

}  // namespace tarnwick
