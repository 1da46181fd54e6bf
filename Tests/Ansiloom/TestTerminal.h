#pragma once
// A terminal for tests that need one of a given size.

#include <memory>

#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom::testing {

// Other options at their defaults.
inline std::unique_ptr<Terminal> makeTerminal(TerminalDelegate& d, int cols, int rows, int scrollback) {
    TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    o.scrollback = scrollback;
    return std::make_unique<Terminal>(&d, o);
}

}  // namespace ansiloom::testing
