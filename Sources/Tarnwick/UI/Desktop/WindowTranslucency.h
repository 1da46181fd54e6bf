#pragma once
// Whether a window can show the desktop through its terminals: only where a
// compositor blends windows. Wayland always composites; on X11 a compositing
// manager owns the selection _NET_WM_CM_S<screen>; other platforms (the
// offscreen one, framebuffers) never do. A window is made translucent when
// it is created, before it has a native window, and keeps that for life;
// "backgroundOpacity" then sets the alpha of its terminal surfaces. Without
// a compositor the alpha would show as black, so such windows stay opaque.
// Main thread.

#include <functional>
#include <string_view>

#include "Tarnwick/UI/Desktop/WindowChrome.h"

struct xcb_connection_t;

namespace tarnwick::chrome {

// The screen a DISPLAY value names (":0.1" is screen 1); 0 when it names
// none or cannot be read.
int x11ScreenNumber(std::string_view display);

// Wayland: composited; X11 ("xcb"): what `x11SelectionOwned` answers; any
// other platform: not composited.
bool compositedPlatform(std::string_view platformName, const std::function<bool()>& x11SelectionOwned);

// Whether the compositing manager's selection of `screen` has an owner.
bool x11CompositorRunning(xcb_connection_t* connection, int screen);

// The running application's answer, asked once for every new window.
// Tests put their own answer in its place.
std::function<bool()>& compositorProbe();
bool compositorRunning();

// The alpha of a window's terminal surfaces: the setting's, only in a
// window made translucent.
double surfaceAlpha(bool translucentWindow, const Opacity& opacity);

}  // namespace tarnwick::chrome
