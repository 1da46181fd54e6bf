#pragma once
// How the web engine's views draw on this machine (panes::chooseWebRendering),
// decided once, before the first web engine object.
//
// Main thread.

namespace tarnwick::webengine {

// The web panes library's entry calls it first.
void chooseRendering();
// Before a web engine profile is made: the OpenGL context its views share,
// when they draw with OpenGL.
void prepareProfile();

}  // namespace tarnwick::webengine
