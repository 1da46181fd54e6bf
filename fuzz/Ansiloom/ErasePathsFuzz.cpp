// Erasing's shortcuts (erase in line taken around the parser, in the middle
// of coloured rows too, and erases that leave the cells a line knows to be
// blank) must leave exactly the cells of the general way, which writes every
// cell an erase covers. Feeds the same bytes, cut the same way, to a
// terminal with every shortcut and one without any, and compares every line
// of both screens and the scrollback, the wrapped flags and the cursor; the
// written extents may differ, and each must cover what was written.

#include <cstddef>
#include <cstdint>

#include "SameScreens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    samescreens::feedTwins(
        data, size,
        [](ansiloom::Terminal& general) {
            general.printShortcuts = false;
            general.eraseShortcuts = false;
        },
        false);
    return 0;
}
