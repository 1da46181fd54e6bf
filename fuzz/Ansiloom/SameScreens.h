#pragma once
// Checks that two terminals fed the same bytes, one by the shortcuts and one
// the general way, left the same: cursor, look, parser state, and every line
// of both screens and the scrollback with its cells and wrapped flag. Aborts
// on the first difference, for libFuzzer to report.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>

#include "Ansiloom/Terminal/Terminal.h"

namespace samescreens {

inline void check(bool ok) {
    if (!ok) std::abort();
}

inline void checkSameCell(const ansiloom::Terminal& a, const ansiloom::CharData& x, const ansiloom::Terminal& b,
                          const ansiloom::CharData& y) {
    check(x.w1 == y.w1 && x.w2 == y.w2 && x.w3 == y.w3 && x.w4 == y.w4);
    // Clusters may be numbered apart; their text must agree.
    if (x.w0 != y.w0) check(a.character(x.code()) == b.character(y.code()));
}

// Where a line's written extent ends, every cell holds its fill cell: what a
// recycle, or an erase that trusts the extent, relies on.
inline void checkExtentCoversWrites(const ansiloom::BufferLine& line) {
    for (int col = std::min(line.usedCols(), line.count()); col < line.count(); ++col)
        check(line[col] == line.fillCharacter());
}

// With `sameExtents`, the written extents must agree too; otherwise each
// must cover what was written.
inline void checkSameLines(const ansiloom::Terminal& a, ansiloom::Buffer& bufferA, const ansiloom::Terminal& b,
                           ansiloom::Buffer& bufferB, bool sameExtents) {
    auto& la = bufferA.lines();
    auto& lb = bufferB.lines();
    check(la.count() == lb.count());
    for (int i = 0; i < la.count(); ++i) {
        const ansiloom::BufferLine& x = la[i];
        const ansiloom::BufferLine& y = lb[i];
        check(x.count() == y.count() && x.isWrapped() == y.isWrapped());
        if (sameExtents) {
            check(x.usedCols() == y.usedCols());
        } else {
            checkExtentCoversWrites(x);
            checkExtentCoversWrites(y);
        }
        for (int col = 0; col < x.count(); ++col) checkSameCell(a, x[col], b, y[col]);
    }
}

inline void checkSame(ansiloom::Terminal& a, ansiloom::Terminal& b, bool sameExtents) {
    check(a.getCursorLocation() == b.getCursorLocation());
    check(a.curAttr == b.curAttr);
    check(a.parser().snapshot() == b.parser().snapshot());
    check(a.isCurrentBufferAlternate() == b.isCurrentBufferAlternate());
    check(a.synchronizedOutputActive() == b.synchronizedOutputActive());
    checkSameLines(a, a.normalBuffer(), b, b.normalBuffer(), sameExtents);
    checkSameLines(a, a.altBuffer(), b, b.altBuffer(), sameExtents);
}

inline constexpr int widths[] = {2, 3, 5, 9, 17, 40, 80};

// Feeds data[3...] to a terminal with every shortcut and to one that
// `general` sets up to take the general way, on a screen and with options
// data[0...2] choose, and compares what they leave.
template <class SetUp>
void feedTwins(const std::uint8_t* data, std::size_t size, SetUp general, bool sameExtents) {
    if (size < 3) return;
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
    // Full screens' colours with the byte shuffle or without it (where the
    // processor has it): both forms must match the general way.
    ansiloom::Terminal::setColorShuffles((data[0] & 0x80) == 0);

    ansiloom::NullTerminalDelegate delegate;
    ansiloom::Terminal fast(&delegate, options);
    ansiloom::Terminal slow(&delegate, options);
    general(slow);
    // Batched as the view feeds: line feeds and wraps at the bottom of a
    // full ring take shortcuts of their own.
    fast.scrollNotificationBatching = slow.scrollNotificationBatching = (data[1] & 8) != 0;
    std::span<const std::uint8_t> rest(data + 3, size - 3);
    while (!rest.empty()) {
        const std::size_t n = std::min(cutEvery, rest.size());
        fast.feed(rest.first(n));
        slow.feed(rest.first(n));
        rest = rest.subspan(n);
    }
    checkSame(fast, slow, sameExtents);
}

}  // namespace samescreens
