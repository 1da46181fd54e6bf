#pragma once
// Helpers for tests that build terminals.

#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom::testing {

// Options for a terminal of the given size.
inline TerminalOptions sizedOptions(int cols, int rows, int scrollback = 10) {
    TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    o.scrollback = scrollback;
    return o;
}

}  // namespace ansiloom::testing
