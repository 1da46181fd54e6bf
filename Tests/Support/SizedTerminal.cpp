/*
 * Sets a terminal's size and scrollback through its options, and splits input into fixed-size
 * writes.
 */
#include "Support/SizedTerminal.h"

namespace ansiloom::testing {

TerminalOptions sizedOptions(int cols, int rows, int scrollback) {
    TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    o.scrollback = scrollback;
    return o;
}

std::unique_ptr<Terminal> makeTerminal(TerminalDelegate& delegate, int cols, int rows, int scrollback) {
    return std::make_unique<Terminal>(&delegate, sizedOptions(cols, rows, scrollback));
}

void feedChunked(Terminal& terminal, std::string_view bytes, std::size_t chunk) {
    // substr shortens the last piece: 10 bytes with a chunk of 4 arrive as 4, 4 and 2. `chunk`
    // must be above 0 for the loop to advance.
    for (std::size_t i = 0; i < bytes.size(); i += chunk) terminal.feed(bytes.substr(i, chunk));
}

}  // namespace ansiloom::testing
