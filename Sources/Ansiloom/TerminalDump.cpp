/*
 * Renders terminal state as plain text, as the screen, the individual cells or the history. The
 * screen and history dumps share the same row format, built from each line's text without its
 * trailing blanks. The cell dump instead writes one record per cell and leaves out blank cells
 * with default looks, which keeps its output short.
 */
#include "Ansiloom/TerminalDump.h"

#include <cstdio>

#include "Ansiloom/Terminal.h"

namespace ansiloom {

namespace {

// Pads to at least four digits and grows when needed: 0x41 gives 0041 and 0x1F600 gives 1F600.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

std::string colorText(const Attribute::Color& c) {
    using Kind = Attribute::Color::Kind;
    switch (c.kind) {
        case Kind::ansi256: return std::to_string(c.code);
        case Kind::trueColor: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.red, c.green, c.blue);
            return buf;
        }
        case Kind::defaultColor: return "default";
        case Kind::defaultInvertedColor: return "inverted";
    }
    // Reached only if kind holds a value outside the cases above.
    return "?";
}

std::string styleText(CharacterStyle style) {
    // The order here is the order in the output, whatever order the styles were set in: italic and
    // bold together give bold,italic.
    static constexpr std::pair<CharacterStyle, const char*> names[] = {
        {CharacterStyle::bold, "bold"},         {CharacterStyle::underline, "underline"},
        {CharacterStyle::blink, "blink"},       {CharacterStyle::inverse, "inverse"},
        {CharacterStyle::invisible, "invisible"}, {CharacterStyle::dim, "dim"},
        {CharacterStyle::italic, "italic"},     {CharacterStyle::crossedOut, "crossedOut"},
    };
    std::string s;
    for (auto [bit, name] : names) {
        if (!contains(style, bit)) continue;
        if (!s.empty()) s += ',';
        s += name;
    }
    return s;
}

void appendRow(std::string& out, const Terminal& terminal, const BufferLine& line) {
    // Both prefixes are two characters wide, so the text of wrapped and unwrapped rows lines up.
    out += line.isWrapped() ? "+|" : " |";
    out += lineText(terminal, line);
    out += '\n';
}

}  // namespace

// Blank cells become spaces, and keep remembers the length after the last cell that had a
// character. Cells of a, blank, b, blank, blank build five characters with keep at 3, so the
// result is "a b".
std::string lineText(const Terminal& terminal, const BufferLine& line) {
    std::string text;
    std::size_t keep = 0;
    for (const CharData& cell : line.cells()) {
        // A cell of width 0 occupies no column of its own, and a space for it would shift the rest
        // of the row.
        if (cell.width() == 0) continue;
        if (cell.code() == 0) {
            text += ' ';
            continue;
        }
        for (char32_t s : terminal.character(cell.code())) appendUtf8(text, s);
        keep = text.size();
    }
    // keep never exceeds the current size, so this only cuts; an entirely blank row becomes an
    // empty string.
    text.resize(keep);
    return text;
}

std::string dumpScreen(Terminal& terminal) {
    const Buffer& b = terminal.buffer();
    std::string out = "cursor " + std::to_string(b.x()) + "," + std::to_string(b.y()) + " alt " +
                      (terminal.isCurrentBufferAlternate() ? "yes" : "no") + " yBase " + std::to_string(b.yBase()) +
                      " yDisp " + std::to_string(b.yDisp()) + " linesTop " + std::to_string(b.linesTop) + "\n";
    for (int row = 0; row < terminal.rows(); ++row)
        if (const BufferLine* line = terminal.getLine(row)) appendRow(out, terminal, *line);
    return out;
}

std::string dumpCells(Terminal& terminal) {
    std::string out;
    for (int row = 0; row < terminal.rows(); ++row) {
        const BufferLine* line = terminal.getLine(row);
        if (!line) continue;
        int col = 0;
        for (const CharData& cell : line->cells()) {
            const Attribute attr = cell.attribute();
            const bool plain = attr.fg().kind == Attribute::Color::Kind::defaultColor &&
                               attr.bg().kind == Attribute::Color::Kind::defaultColor &&
                               attr.style() == CharacterStyle::none && attr.underlineStyle() == UnderlineStyle::none;
            if (cell.code() == 0 && cell.width() == 1 && plain) {
                // Skipped cells still count, otherwise the column numbers of later cells would be
                // wrong.
                ++col;
                continue;
            }
            out += std::to_string(row) + "," + std::to_string(col) + " ";
            // Both tests are needed: a cell of width 0 that does hold a character is printed with
            // its code points.
            if (cell.width() == 0 && cell.code() == 0) {
                out += "fill";
            } else {
                const std::u32string ch = terminal.character(cell.code());
                // A cell can hold several scalars. The first gets the U+ prefix and the rest are
                // joined to it, so e with U+0301 prints as U+0065+0301. An empty character prints
                // as U+0000.
                out += "U+" + hex(ch.empty() ? 0 : ch[0]);
                for (std::size_t i = 1; i < ch.size(); ++i) out += "+" + hex(ch[i]);
                out += " w" + std::to_string(cell.width());
            }
            out += " fg=" + colorText(attr.fg()) + " bg=" + colorText(attr.bg());
            if (attr.style() != CharacterStyle::none) out += " style=" + styleText(attr.style());
            if (attr.underlineStyle() != UnderlineStyle::none)
                out += " underline=" + std::to_string(static_cast<int>(attr.underlineStyle()));
            if (cell.protection() != 0) out += " protected=" + std::to_string(cell.protection());
            out += '\n';
            ++col;
        }
    }
    return out;
}

std::string dumpHistory(Terminal& terminal) {
    // Read once, so the header and the loop bound agree.
    const int count = terminal.historyLineCount();
    std::string out = "history " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
        if (const BufferLine* line = terminal.historyLine(i)) appendRow(out, terminal, *line);
    return out;
}

}  // namespace ansiloom
