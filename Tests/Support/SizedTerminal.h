#pragma once
// Terminals of a given size for tests, other options at their defaults.

#include <cstddef>
#include <memory>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"

namespace ansiloom::testing {

TerminalOptions sizedOptions(int cols, int rows, int scrollback = 10);
std::unique_ptr<Terminal> makeTerminal(TerminalDelegate& delegate, int cols, int rows, int scrollback = 10);

// Feeds the bytes in pieces of `chunk`, cutting sequences anywhere.
void feedChunked(Terminal& terminal, std::string_view bytes, std::size_t chunk);

}  // namespace ansiloom::testing
