#pragma once
// The current keyboard layout as X knows it, through libxkbcommon-x11 on
// Qt's own X connection. Without X (offscreen, Wayland) nothing is known and
// the callers fall back to Qt's key.

#include <cstdint>

namespace ansiloom::view {

// Whether the application runs on X and the layout can be asked.
bool keyboardLayoutIsX11();

// The character at level 0 (no Shift, no AltGr) of an X keycode in the
// layout group in use; 0 when unknown or not a character. Main thread.
char32_t unshiftedCharacter(std::uint32_t keycode);

// Forgets the cached keymap after the layout changed.
void keyboardLayoutChanged();

}  // namespace ansiloom::view
