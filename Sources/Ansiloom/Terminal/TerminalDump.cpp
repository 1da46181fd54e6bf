/*
 * Renders a terminal's state as plain text: its rows, its individual cells, its modes or its
 * history. The row views share one line format, built by turning each line's cells into UTF-8,
 * while the cell view also spells out colours and styles. Both paths ask the terminal to expand a
 * cell's code, because a code may stand for a whole cluster in that terminal's table. Each view
 * builds its string in a fixed order, so dumps of two equal states compare equal line by line.
 */
#include "Ansiloom/Terminal/TerminalDump.h"

#include <cstdio>

#include "Ansiloom/Parser/EscapedText.h"
#include "Ansiloom/Terminal/Terminal.h"

namespace ansiloom {

namespace {

// Pads to at least four digits and lets longer values grow: 0x41 gives 0041 and 0x1F600 gives
// 1F600. A 32-bit value needs at most eight digits, so the buffer holds it with its terminator.
std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// A palette colour comes out as a bare decimal number and a true colour with a leading #, so the
// two can't be confused: code 12 gives 12, while red 255, green 128, blue 0 gives #ff8000.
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
    return "?";
}

// Names come out in table order, whatever order the bits were set in, so italic plus bold gives
// "bold,italic". No bits set gives an empty string, which is why dumpCells tests for none before
// writing its label.
std::string styleText(CharacterStyle style) {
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

// Both prefixes are two characters wide, so the text of wrapped and unwrapped lines starts in the
// same column. The bar marks where the text begins, which keeps leading spaces visible.
void appendRow(std::string& out, const Terminal& terminal, const BufferLine& line) {
    out += line.isWrapped() ? "+|" : " |";
    out += lineText(terminal, line);
    out += '\n';
}

}  // namespace

// The line must belong to this terminal, since cluster codes index the terminal's own table.
std::string lineText(const Terminal& terminal, const BufferLine& line) {
    std::string text;
    // Length of the text up to the last cell with a character. Blank cells add a space without
    // moving it, so the final resize drops only trailing blanks: a, blank, b, blank, blank gives
    // "a b". A space the program wrote has a code of its own and is kept.
    std::size_t keep = 0;
    for (const CharData& cell : line.cells()) {
        // A zero-width cell adds no column of its own, so a space here would push the rest of the
        // row right.
        if (cell.width() == 0) continue;
        if (cell.code() == 0) {
            text += ' ';
            continue;
        }
        for (char32_t s : terminal.character(cell.code())) appendUtf8(text, s);
        keep = text.size();
    }
    text.resize(keep);
    return text;
}

// The cursor is written x first, unlike dumpCells, which puts the row first. A row for which
// getLine returns null is left out without a placeholder.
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
        // Counts cells, zero-width ones included, so it must advance on the skipping path too or
        // later positions would be wrong.
        int col = 0;
        for (const CharData& cell : line->cells()) {
            const Attribute attr = cell.attribute();
            const bool plain = attr.fg().kind == Attribute::Color::Kind::defaultColor &&
                               attr.bg().kind == Attribute::Color::Kind::defaultColor &&
                               attr.style() == CharacterStyle::none && attr.underlineStyle() == UnderlineStyle::none;
            // Untouched blanks are left out to keep the dump short. A blank with, say, a
            // background colour is still listed, as U+0000 w1.
            if (cell.code() == 0 && cell.width() == 1 && plain) {
                ++col;
                continue;
            }
            out += std::to_string(row) + "," + std::to_string(col) + " ";
            if (cell.width() == 0 && cell.code() == 0) {
                out += "fill";
            } else {
                const std::u32string ch = terminal.character(cell.code());
                // A freed cluster slot expands to empty text, so the first scalar can't be read
                // unchecked. A cluster of e and a combining acute gives U+0065+0301.
                out += "U+" + hex(ch.empty() ? 0 : ch[0]);
                for (std::size_t i = 1; i < ch.size(); ++i) out += "+" + hex(ch[i]);
                out += " w" + std::to_string(cell.width());
            }
            out += " fg=" + colorText(attr.fg()) + " bg=" + colorText(attr.bg());
            if (attr.style() != CharacterStyle::none) out += " style=" + styleText(attr.style());
            if (attr.underlineStyle() != UnderlineStyle::none)
                out += " underline=" + std::to_string(static_cast<int>(attr.underlineStyle()));
            if (auto color = attr.underlineColor()) out += " underlineColor=" + colorText(*color);
            if (cell.protection() != 0) out += " protected=" + std::to_string(cell.protection());
            out += '\n';
            ++col;
        }
    }
    return out;
}

namespace {

const char* yesNo(bool on) { return on ? "yes" : "no"; }

// With no default case, a compiler's switch warnings can point out an enumerator that has no name
// here; the final return covers values outside the enum.
const char* mouseModeName(MouseMode m) {
    switch (m) {
        case MouseMode::off: return "off";
        case MouseMode::x10: return "x10";
        case MouseMode::vt200: return "vt200";
        case MouseMode::buttonEventTracking: return "buttonEventTracking";
        case MouseMode::anyEvent: return "anyEvent";
    }
    return "?";
}

const char* mouseProtocolName(MouseProtocolEncoding p) {
    switch (p) {
        case MouseProtocolEncoding::x10: return "x10";
        case MouseProtocolEncoding::utf8: return "utf8";
        case MouseProtocolEncoding::sgr: return "sgr";
        case MouseProtocolEncoding::urxvt: return "urxvt";
        case MouseProtocolEncoding::sgrPixel: return "sgrPixel";
    }
    return "?";
}

const char* conformanceName(TerminalConformance c) {
    switch (c) {
        case TerminalConformance::vt100: return "vt100";
        case TerminalConformance::vt200: return "vt200";
        case TerminalConformance::vt300: return "vt300";
        case TerminalConformance::vt400: return "vt400";
        case TerminalConformance::vt500: return "vt500";
    }
    return "?";
}

// Flags 5 over a stack of 1 and 3 gives "5 stack [1,3]"; an empty stack still prints its brackets.
std::string keyboardText(const KeyboardModeState& k) {
    std::string s = std::to_string(k.flags) + " stack [";
    for (std::size_t i = 0; i < k.stack.size(); ++i) s += (i ? "," : "") + std::to_string(k.stack[i]);
    return s + "]";
}

}  // namespace

std::string dumpModes(Terminal& t) {
    const Buffer& b = t.buffer();
    const ModeState& m = t.modes;
    std::string out;
    auto line = [&](const char* name, const std::string& value) { out += std::string(name) + " " + value + "\n"; };
    line("applicationCursor", yesNo(m.applicationCursor));
    line("applicationKeypad", yesNo(m.applicationKeypad));
    line("backarrowKeyMode", yesNo(m.backarrowKeyMode));
    line("keyboardActionMode", yesNo(m.keyboardActionMode));
    line("bracketedPasteMode", yesNo(m.bracketedPasteMode));
    line("sendFocus", yesNo(m.sendFocus));
    line("cursorHidden", yesNo(m.cursorHidden));
    line("cursorBlink", yesNo(m.cursorBlink));
    // The style in use comes from the options, the default from the mode state, so the two can
    // differ.
    line("cursorStyle", std::string(cursorStyleName(t.options().cursorStyle)) + " default " +
                            std::string(cursorStyleName(m.defaultCursorStyle)));
    line("mouseMode", mouseModeName(m.mouseMode));
    line("mouseProtocol", mouseProtocolName(m.mouseProtocol));
    line("alternateScreen", yesNo(t.isCurrentBufferAlternate()));
    line("originMode", yesNo(m.originMode));
    line("wraparound", yesNo(m.wraparound));
    line("reverseWraparound", yesNo(m.reverseWraparound));
    line("insertMode", yesNo(m.insertMode));
    line("lineFeedMode", yesNo(m.lineFeedMode));
    line("sendReceiveMode", yesNo(m.sendReceiveMode));
    line("marginMode", yesNo(m.marginMode));
    // Scroll region and margins are read from the current buffer, so they describe whichever
    // screen is showing.
    line("scrollRegion", std::to_string(b.scrollTop()) + ".." + std::to_string(b.scrollBottom()));
    line("margins", std::to_string(b.marginLeft()) + ".." + std::to_string(b.marginRight()));
    line("smoothScroll", yesNo(m.smoothScroll));
    line("allow80To132", yesNo(m.allow80To132));
    line("deccolmMode", yesNo(m.deccolmMode));
    line("size", std::to_string(t.cols()) + "x" + std::to_string(t.rows()));
    line("synchronizedOutput", yesNo(m.synchronizedOutputActive));
    line("conformance", conformanceName(m.conformance));
    line("send8bit", yesNo(t.cc.send8bit));
    line("charProtection", std::to_string(t.currentCharProtection));
    // Each screen keeps its own keyboard state, and both are printed whichever is active.
    line("keyboardFlagsNormal", keyboardText(m.keyboardModeNormal));
    line("keyboardFlagsAlt", keyboardText(m.keyboardModeAlt));
    // The first operand must be a std::string, because two const char pointers can't be added.
    line("titleModes", std::string(yesNo(m.xtermTitleSetHex)) + "," + yesNo(m.xtermTitleQueryHex) + "," +
                           yesNo(m.xtermTitleSetUtf) + "," + yesNo(m.xtermTitleQueryUtf));
    line("title", escapedText(t.terminalTitle));
    line("iconTitle", escapedText(t.iconTitle));
    // Only the depths are given, not the saved titles.
    line("titleStacks", std::to_string(m.titleStack.size()) + "," + std::to_string(m.iconTitleStack.size()) + "," +
                            std::to_string(m.terminalTitleStack.size()) + "," +
                            std::to_string(m.terminalIconStack.size()));
    return out;
}

// The header gives the terminal's count, while null lines are skipped, so fewer rows than that may
// follow.
std::string dumpHistory(Terminal& terminal) {
    const int count = terminal.historyLineCount();
    std::string out = "history " + std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
        if (const BufferLine* line = terminal.historyLine(i)) appendRow(out, terminal, *line);
    return out;
}

}  // namespace ansiloom
