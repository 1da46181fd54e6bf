#pragma once
// Printing's shortcuts against the general way: a terminal with them and
// one without fed the same text, and what both must then leave alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/SizedTerminal.h"

namespace ansiloom::testing {

// Feeds `text` to each terminal in two writes, cut at `cut`.
inline void feedInTwo(std::initializer_list<Terminal*> terminals, std::string_view text, std::size_t cut) {
    for (Terminal* t : terminals) {
        t->feed(text.substr(0, cut));
        t->feed(text.substr(cut));
    }
}

inline std::vector<int> writtenExtents(Terminal& t) {
    std::vector<int> extents;
    for (Buffer* b : {&t.normalBuffer(), &t.altBuffer()})
        for (int i = 0; i < b->lines().count(); ++i) extents.push_back(b->lines()[i].usedCols());
    return extents;
}

// Every row of both buffers, history too, word for word: dumpCells shows
// the screen only, each cell's attribute normalized and no payload word.
inline std::vector<std::vector<CharData>> rowWords(Terminal& t) {
    std::vector<std::vector<CharData>> rows;
    for (Buffer* b : {&t.normalBuffer(), &t.altBuffer()})
        for (int i = 0; i < b->lines().count(); ++i) rows.push_back(b->lines()[i].getData());
    return rows;
}

// Where a line's written extent ends, every cell holds the line's fill
// cell: a recycle or an erase that trusts the extent leaves nothing behind.
inline void expectExtentsCoverWhatWasWritten(Terminal& t) {
    for (Buffer* b : {&t.normalBuffer(), &t.altBuffer()}) {
        for (int i = 0; i < b->lines().count(); ++i) {
            const BufferLine& line = b->lines()[i];
            for (int col = std::min(line.usedCols(), line.count()); col < line.count(); ++col)
                ASSERT_EQ(line[col], line.fillCharacter()) << "line " << i << " column " << col;
        }
    }
}

// Feeds random text made of `pieces` (picked by `piece`, `count` of them)
// under random options, cut at random places (inside characters too; writes
// of at most `longestWrite` bytes) and on narrow screens (4 to `widest`
// columns) so the edges come up often, to a terminal with printing's
// shortcuts and one without, and compares everything they leave.
// With `eraseToo`, the general terminal also writes every cell an erase
// covers; the extents may then differ, and each must cover what was written.
// With `everyWrite`, the screens are compared after every write too: input
// that erases often would otherwise hide a difference before the end.
template <class Piece>
void expectShortcutsMatchTheGeneralWay(std::uint32_t count, Piece piece, std::uint32_t longestWrite = 24,
                                       std::uint32_t widest = 13, bool eraseToo = false, bool everyWrite = false) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::uint32_t state = seed;
        auto next = [&](std::uint32_t bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % bound;
        };
        TerminalOptions o = sizedOptions(4 + static_cast<int>(next(widest - 3)), 3, 5);
        o.ambiguousCharsAreWide = next(4) == 0;
        o.regionalIndicatorWidth = next(4) == 0 ? RegionalIndicatorWidth::narrow : RegionalIndicatorWidth::wide;
        std::string text;
        for (std::uint32_t k = 40 + next(160); k > 0; --k) text += piece(next(count));
        SCOPED_TRACE("seed " + std::to_string(seed));
        NullTerminalDelegate d;
        Terminal fast(&d, o);
        Terminal general(&d, o);
        general.printShortcuts = false;
        general.eraseShortcuts = !eraseToo;
        // As the view feeds: line feeds and wraps then take shortcuts of
        // their own, which the general terminal, telling each, never takes.
        fast.scrollNotificationBatching = seed % 2 == 0;
        general.scrollNotificationBatching = false;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t n = 1 + next(longestWrite);
            fast.feed(std::string_view(text).substr(i, n));
            general.feed(std::string_view(text).substr(i, n));
            i += n;
            if (everyWrite) {
                ASSERT_EQ(dumpCells(general), dumpCells(fast)) << "after byte " << i;
                ASSERT_EQ(dumpScreen(general), dumpScreen(fast)) << "wrapped rows after byte " << i;
            }
        }
        ASSERT_EQ(dumpCells(general), dumpCells(fast));
        ASSERT_TRUE(rowWords(general) == rowWords(fast));
        ASSERT_EQ(dumpScreen(general) + dumpHistory(general), dumpScreen(fast) + dumpHistory(fast));
        ASSERT_EQ(general.getCursorLocation(), fast.getCursorLocation());
        ASSERT_TRUE(general.curAttr == fast.curAttr);
        ASSERT_EQ(general.synchronizedOutputActive(), fast.synchronizedOutputActive());
        // A checkpoint carries the parser's partial sequence.
        ASSERT_TRUE(general.parser().snapshot() == fast.parser().snapshot());
        // What a recycled line clears: too short an extent left old cells.
        if (eraseToo) {
            expectExtentsCoverWhatWasWritten(general);
            expectExtentsCoverWhatWasWritten(fast);
        } else {
            ASSERT_EQ(writtenExtents(general), writtenExtents(fast));
        }
    }
}

}  // namespace ansiloom::testing
