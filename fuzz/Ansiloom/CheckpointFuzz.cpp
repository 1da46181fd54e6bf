// Damaged checkpoints (container or bare property list) must be refused or
// restored cleanly; a restored terminal must go on parsing and checkpoint
// itself again into a container that reads back.
#include <cstdlib>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Checkpoint/TerminalCheckpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto checkpoint = ansiloom::TerminalCheckpoint::decode(std::span(data, size));
    if (!checkpoint) return 0;
    ansiloom::NullTerminalDelegate delegate;
    ansiloom::TerminalOptions options;
    options.cols = 7;
    options.rows = 3;
    ansiloom::Terminal terminal(&delegate, options);
    terminal.restoreCheckpoint(*checkpoint, true);
    terminal.feed(std::string_view("\x07z\xc3\xa9\x1b\\wide \xe4\xb8\xad\x1b" "8\r\n\x1b[m\x1b" "7x"));
    if (auto again = terminal.makeCheckpoint()) {
        // One too large to store is refused; any other must read back.
        auto bytes = again->encoded();
        if (bytes && !ansiloom::TerminalCheckpoint::decode(*bytes)) std::abort();
    }
    return 0;
}
