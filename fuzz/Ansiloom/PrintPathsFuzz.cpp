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
#include <cstdlib>
#include <span>

#include "Ansiloom/Terminal/Terminal.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkSameCell(const ansiloom::Terminal& a, const ansiloom::CharData& x, const ansiloom::Terminal& b,
                   const ansiloom::CharData& y) {
    check(x.w1 == y.w1 && x.w2 == y.w2 && x.w3 == y.w3 && x.w4 == y.w4);
    // Clusters may be numbered apart; their text must agree.
    if (x.w0 != y.w0) check(a.character(x.code()) == b.character(y.code()));
}

void checkSameLines(const ansiloom::Terminal& a, ansiloom::Buffer& bufferA, const ansiloom::Terminal& b,
                    ansiloom::Buffer& bufferB) {
    auto& la = bufferA.lines();
    auto& lb = bufferB.lines();
    check(la.count() == lb.count());
    for (int i = 0; i < la.count(); ++i) {
        const ansiloom::BufferLine& x = la[i];
        const ansiloom::BufferLine& y = lb[i];
        // The written extent decides what a recycled line clears.
        check(x.count() == y.count() && x.isWrapped() == y.isWrapped() && x.usedCols() == y.usedCols());
        for (int col = 0; col < x.count(); ++col) checkSameCell(a, x[col], b, y[col]);
    }
}

void checkSame(ansiloom::Terminal& a, ansiloom::Terminal& b) {
    check(a.getCursorLocation() == b.getCursorLocation());
    check(a.curAttr == b.curAttr);
    check(a.parser().snapshot() == b.parser().snapshot());
    check(a.isCurrentBufferAlternate() == b.isCurrentBufferAlternate());
    checkSameLines(a, a.normalBuffer(), b, b.normalBuffer());
    checkSameLines(a, a.altBuffer(), b, b.altBuffer());
}

constexpr int widths[] = {2, 3, 5, 9, 17, 40, 80};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    ansiloom::TerminalOptions options;
    options.cols = widths[data[0] % std::size(widths)];
    options.rows = 1 + data[1] % 8;
    options.scrollback = data[1] >> 4;
    options.ambiguousCharsAreWide = (data[2] & 1) != 0;
    options.regionalIndicatorWidth =
        (data[2] & 2) != 0 ? ansiloom::RegionalIndicatorWidth::narrow : ansiloom::RegionalIndicatorWidth::wide;
    // Cut into pieces of 1 to 63 bytes, or not at all (as the host's 64 KiB
    // writes come): shortcuts that read ahead by words take only input with
    // enough bytes after it.
    const std::size_t piece = data[2] >> 2;
    const std::size_t cutEvery = piece == 63 ? size : 1 + piece;

    ansiloom::NullTerminalDelegate delegate;
    ansiloom::Terminal fast(&delegate, options);
    ansiloom::Terminal general(&delegate, options);
    general.printShortcuts = false;
    // Batched as the view feeds: line feeds and wraps at the bottom of a
    // full ring take shortcuts of their own.
    fast.scrollNotificationBatching = general.scrollNotificationBatching = (data[1] & 8) != 0;
    std::span<const std::uint8_t> rest(data + 3, size - 3);
    while (!rest.empty()) {
        const std::size_t n = std::min(cutEvery, rest.size());
        fast.feed(rest.first(n));
        general.feed(rest.first(n));
        rest = rest.subspan(n);
    }
    checkSame(fast, general);
    return 0;
}
