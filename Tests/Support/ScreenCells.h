#pragma once
// Cells of a terminal's screen picked for pixel checks of the renderers.

#include <vector>

#include "Ansiloom/Screen/Position.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom::testing {

// The viewport cells that hold nothing: never written or a space, not a wide
// character's filler and not under the cursor. A renderer draws them in the
// background colour of their attribute.
std::vector<Position> emptyScreenCells(Terminal& terminal);

}  // namespace ansiloom::testing
