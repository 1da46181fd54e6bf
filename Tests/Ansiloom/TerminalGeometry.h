#pragma once
// Terminals set up for the editing and rectangle tests: a size, a scroll
// region, margins, modes and cells printed under protection, applied before
// the case's bytes are fed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"
#include "Support/SizedTerminal.h"

namespace ansiloom::testing {

// Four rows of ten distinct letters, the cursor left at the pending-wrap
// position of the last row.
inline constexpr std::string_view filledScreen = "abcdefghij\r\nklmnopqrst\r\nuvwxyzABCD\r\nEFGHIJKLMN";
inline constexpr std::string_view filledRows = " |abcdefghij\n |klmnopqrst\n |uvwxyzABCD\n |EFGHIJKLMN\n";

struct Geometry {
    int cols = 10;
    int rows = 4;
    int scrollback = 10;
    int top = -1, bottom = -1;  // scroll region rows; -1 keeps the full screen
    int left = -1, right = -1;  // margins, applied with margin mode on
    bool originMode = false;
    bool reverseWrap = false;
    // Printed first, under DEC protection; the protection mode stays `dec`.
    std::string_view decProtected = {};
};

// The protected text and then `prefix` are printed before the region,
// margins and modes are applied, so they land as on a plain screen.
inline std::unique_ptr<Terminal> makeTerminal(TerminalDelegate& d, const Geometry& g,
                                              std::string_view prefix = {}) {
    auto t = makeTerminal(d, g.cols, g.rows, g.scrollback);
    if (!g.decProtected.empty()) {
        t->feed("\x1b[1\"q");
        t->feed(g.decProtected);
        t->feed("\x1b[0\"q");
    }
    t->feed(prefix);
    Buffer& b = t->buffer();
    if (g.top >= 0) b.setScrollTop(g.top);
    if (g.bottom >= 0) b.setScrollBottom(g.bottom);
    if (g.left >= 0) {
        t->setMarginMode(true);
        b.setMarginLeft(g.left);
        b.setMarginRight(g.right);
    }
    t->modes.originMode = g.originMode;
    t->modes.reverseWraparound = g.reverseWrap;
    return t;
}

// The screen rows without the header line.
inline std::string screenRows(Terminal& t) {
    std::string s = dumpScreen(t);
    return s.substr(s.find('\n') + 1);
}

}  // namespace ansiloom::testing
