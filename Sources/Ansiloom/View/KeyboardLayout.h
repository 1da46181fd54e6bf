#pragma once
// The current keyboard layout as X knows it, through libxkbcommon-x11 on
// Qt's own X connection. Without X (offscreen, Wayland) nothing is known and
// the callers fall back to Qt's key.

#include <cstdint>
#include <optional>

struct xkb_keymap;
struct xkb_state;

namespace ansiloom::view {

// Whether the application runs on X and the layout can be asked.
bool keyboardLayoutIsX11();

// The character at level 0 (no Shift, no AltGr) of an X keycode in the
// layout group its key event's state field names; 0 when unknown or not a
// character. Main thread.
char32_t unshiftedCharacter(std::uint32_t keycode, std::uint32_t xState);

// The same within `keymap`; `scratch` is a state of that keymap, which the
// call overwrites. Any thread.
char32_t unshiftedCharacterIn(xkb_keymap& keymap, xkb_state& scratch, std::uint32_t keycode, std::uint32_t xState);

// Whether Caps Lock is on now, asked of the X server (one round trip: for
// a click, whose Qt event carries no lock state); none without X.
std::optional<bool> capsLockOn();

// Forgets the cached keymap after the layout changed; X's notices of a new
// layout call it (watched from the first lookup on).
void keyboardLayoutChanged();

}  // namespace ansiloom::view
