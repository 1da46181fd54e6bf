// Feeds arbitrary bytes to a whole terminal, cut into writes at places the
// input chooses, on a screen and with options the input chooses, resizing it
// between writes when the input asks. It must never crash, and between
// writes the cursor and the screen must be in shape: cursor inside the grid
// (one past the last column while a wrap is pending), every screen row at
// least a full line (the alternate screen keeps longer rows when it
// narrows), every cell code readable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>

#include "Ansiloom/Terminal/Terminal.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkShape(ansiloom::Terminal& t) {
    const ansiloom::Buffer& b = t.buffer();
    check(b.x() >= 0 && b.x() <= t.cols());
    check(b.y() >= 0 && b.y() < t.rows());
    check(t.absoluteLineCount() >= t.rows());
    for (int row = 0; row < t.rows(); ++row) {
        ansiloom::BufferLine* line = t.getLine(row);
        check(line != nullptr && line->count() >= t.cols());
        for (const ansiloom::CharData& cell : line->cells()) {
            const std::int32_t code = cell.code();
            if (code >= ansiloom::Terminal::firstClusterCode)
                check(static_cast<std::size_t>(code - ansiloom::Terminal::firstClusterCode) <
                      t.graphemeTableSize());
            check(cell.width() <= 2);
        }
    }
}

// Line cells come from slabs of one size class per width; a handful of
// widths keeps runs from spending their time getting fresh slabs. They still
// cover the narrowest screen, odd widths and a wide one.
constexpr int widths[] = {2, 3, 5, 9, 17, 40, 80, 121};

int widthFrom(std::uint8_t b) { return widths[b % std::size(widths)]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    ansiloom::TerminalOptions options;
    options.cols = widthFrom(data[0]);
    options.rows = 1 + data[1] % 40;
    // A short scrollback fills quickly, so line recycling is reached too.
    options.scrollback = data[2] % 64;
    options.ambiguousCharsAreWide = (data[3] & 1) != 0;
    options.regionalIndicatorWidth =
        (data[3] & 2) != 0 ? ansiloom::RegionalIndicatorWidth::narrow : ansiloom::RegionalIndicatorWidth::wide;
    options.convertEol = (data[3] & 4) != 0;
    const bool batching = (data[3] & 8) != 0;
    const std::size_t cutEvery = 1 + (data[3] >> 5) * 53u;
    // Then the two bytes after each write give the next size.
    const bool resizing = (data[3] & 16) != 0;

    ansiloom::NullTerminalDelegate delegate;
    ansiloom::Terminal terminal(&delegate, options);
    std::span<const std::uint8_t> rest(data + 4, size - 4);
    for (unsigned writes = 0; !rest.empty(); ++writes) {
        const std::size_t n = std::min(cutEvery, rest.size());
        // The view batches scroll notifications around each write.
        terminal.scrollNotificationBatching = batching;
        terminal.feed(rest.first(n));
        terminal.scrollNotificationBatching = false;
        terminal.scrollNotificationPending = false;
        (void)terminal.takeUpdateRange();
        rest = rest.subspan(n);
        if (resizing && rest.size() >= 2) {
            terminal.resize(widthFrom(rest[0]), 1 + (rest[1] & 0x7F) % 40, (rest[1] & 0x80) != 0);
            rest = rest.subspan(2);
            checkShape(terminal);
        }
        // Checking after every one-byte write would make runs crawl.
        if (writes % 64 == 0 || rest.empty()) checkShape(terminal);
    }
    return 0;
}
