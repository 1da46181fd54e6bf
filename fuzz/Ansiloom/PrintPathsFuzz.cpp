// Printing's shortcuts (whole ASCII runs, cells written in place, the
// cluster cache, and text, CR, LF and plain SGR taken around the parser,
// coloured words a row at a time and on past the runs that wrap, wraps at
// the bottom of a full ring) must leave exactly the cells, attribute and
// parser state of the general way. Feeds the same bytes, cut the same way,
// to a terminal with them and one without, on
// a screen and with options the input chooses, and compares every line of
// both screens and the scrollback, the wrapped flags, the written extents
// and the cursor.

#include <cstddef>
#include <cstdint>

#include "SameScreens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The written extent decides what a recycled line clears: it must agree.
    samescreens::feedTwins(
        data, size, [](ansiloom::Terminal& general) { general.printShortcuts = false; }, true);
    return 0;
}
