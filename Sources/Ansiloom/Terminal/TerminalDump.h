#pragma once
// Plain-text views of a terminal's state for tools and golden tests: the
// screen rows with the cursor and buffer positions, the cells with their
// codes, widths, colours and styles, and the scrollback rows.

#include <string>

namespace ansiloom {

class Terminal;
class BufferLine;

// The text of one line, fillers of wide characters skipped, trailing blanks trimmed.
std::string lineText(const Terminal& terminal, const BufferLine& line);

// A header "cursor X,Y alt yes|no yBase N yDisp N linesTop N" then one line per
// screen row: "+|" for a row that continues the row above after a wrap, " |"
// otherwise, followed by the row's text.
std::string dumpScreen(Terminal& terminal);

// One line per cell that is not a default blank: "row,col U+XXXX wN" with the
// extra scalars of a cluster as "+XXXX", then "fg=", "bg=" and, when set,
// "style=", "underline=" and "underlineColor=". Fillers of wide characters read "fill".
std::string dumpCells(Terminal& terminal);

// One "name value" line per mode, in a fixed order: keyboard and cursor
// modes, mouse, screen geometry modes, synchronized output, conformance and
// reply introducers, protection, keyboard flags of both screens and the
// titles with their stack depths.
std::string dumpModes(Terminal& terminal);

// "history N" then the scrollback rows, oldest first, marked as in dumpScreen.
std::string dumpHistory(Terminal& terminal);

}  // namespace ansiloom
