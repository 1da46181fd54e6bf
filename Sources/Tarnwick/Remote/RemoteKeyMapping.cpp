/*
 * Translates remote input into what the host's terminal input needs: key strokes, modifier bits,
 * chords, text pieces and wheel reports. The functions keep no state and depend only on their
 * arguments. Modifiers are produced in two forms, eventFlags and qtModifiers, and chordStroke
 * follows the second in treating command like control.
 */
#include "Tarnwick/Remote/RemoteKeyMapping.h"

#include <algorithm>
#include <cstdlib>

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

namespace tarnwick::remoteinput {

using remotekit::RemoteModifiers;
using remotekit::RemoteSpecialKey;

// Only enter, tab, escape and backspace carry text; the other keys have an empty string. The
// switch has no default, so a compiler can warn about an unhandled key, and a value outside the
// enum yields an empty stroke.
KeyStroke mapping(RemoteSpecialKey key) {
    switch (key) {
        case RemoteSpecialKey::enter: return {36, U'\r', Qt::Key_Return, "\r"};
        case RemoteSpecialKey::tab: return {48, U'\t', Qt::Key_Tab, "\t"};
        case RemoteSpecialKey::escape: return {53, 0x1B, Qt::Key_Escape, "\x1b"};
        case RemoteSpecialKey::backspace: return {51, 0x7F, Qt::Key_Backspace, "\b"};
        case RemoteSpecialKey::del: return {117, 0xF728, Qt::Key_Delete, ""};
        case RemoteSpecialKey::up: return {126, 0xF700, Qt::Key_Up, ""};
        case RemoteSpecialKey::down: return {125, 0xF701, Qt::Key_Down, ""};
        case RemoteSpecialKey::left: return {123, 0xF702, Qt::Key_Left, ""};
        case RemoteSpecialKey::right: return {124, 0xF703, Qt::Key_Right, ""};
        case RemoteSpecialKey::home: return {115, 0xF729, Qt::Key_Home, ""};
        case RemoteSpecialKey::end: return {119, 0xF72B, Qt::Key_End, ""};
        case RemoteSpecialKey::pageUp: return {116, 0xF72C, Qt::Key_PageUp, ""};
        case RemoteSpecialKey::pageDown: return {121, 0xF72D, Qt::Key_PageDown, ""};
        case RemoteSpecialKey::f1: return {122, 0xF704, Qt::Key_F1, ""};
        case RemoteSpecialKey::f2: return {120, 0xF705, Qt::Key_F2, ""};
        case RemoteSpecialKey::f3: return {99, 0xF706, Qt::Key_F3, ""};
        case RemoteSpecialKey::f4: return {118, 0xF707, Qt::Key_F4, ""};
        case RemoteSpecialKey::f5: return {96, 0xF708, Qt::Key_F5, ""};
        case RemoteSpecialKey::f6: return {97, 0xF709, Qt::Key_F6, ""};
        case RemoteSpecialKey::f7: return {98, 0xF70A, Qt::Key_F7, ""};
        case RemoteSpecialKey::f8: return {100, 0xF70B, Qt::Key_F8, ""};
        case RemoteSpecialKey::f9: return {101, 0xF70C, Qt::Key_F9, ""};
        case RemoteSpecialKey::f10: return {109, 0xF70D, Qt::Key_F10, ""};
        case RemoteSpecialKey::f11: return {103, 0xF70E, Qt::Key_F11, ""};
        case RemoteSpecialKey::f12: return {111, 0xF70F, Qt::Key_F12, ""};
    }
    return {};
}

// Each modifier has its own bit, so combinations stay distinct: control with shift gives 0x40000 |
// 0x20000 = 0x60000.
std::uint64_t eventFlags(RemoteModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers.contains(RemoteModifiers::control)) flags |= 0x40000;
    if (modifiers.contains(RemoteModifiers::option)) flags |= 0x80000;
    if (modifiers.contains(RemoteModifiers::shift)) flags |= 0x20000;
    if (modifiers.contains(RemoteModifiers::command)) flags |= 0x100000;
    return flags;
}

int qtModifiers(RemoteModifiers modifiers) {
    int mods = Qt::NoModifier;
    if (modifiers.contains(RemoteModifiers::control)) mods |= Qt::ControlModifier;
    if (modifiers.contains(RemoteModifiers::option)) mods |= Qt::AltModifier;
    if (modifiers.contains(RemoteModifiers::shift)) mods |= Qt::ShiftModifier;
    // Command becomes Control+Shift, so here it cannot be told apart from those two held together;
    // eventFlags keeps them separate.
    if (modifiers.contains(RemoteModifiers::command)) mods |= Qt::ControlModifier | Qt::ShiftModifier;
    return mods;
}

// Works because Qt's key codes for ASCII letters and digits equal the uppercase character codes:
// "a" gives 65 and "7" gives 55. Anything else gives 0, including "é", an empty string and text
// longer than one UTF-16 unit.
int qtKeyForText(std::string_view grapheme) {
    const QString text = QString::fromUtf8(grapheme.data(), static_cast<qsizetype>(grapheme.size()));
    if (text.size() != 1) return 0;
    const QChar c = text.front();
    if (c.isDigit() && c.unicode() < 0x80) return c.unicode();
    if (c.isLetter() && c.unicode() < 0x80) return c.toUpper().unicode();
    return 0;
}

ChordStroke chordStroke(std::string_view character, RemoteModifiers modifiers) {
    const QString text = QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size()));
    const bool shift = modifiers.contains(RemoteModifiers::shift);
    // Shift only changes case, so shift with "1" stays "1"; the shifted symbol of a keyboard
    // layout is not looked up.
    ChordStroke stroke{.characters = shift ? text.toUpper().toStdString() : std::string(character),
                       .charactersIgnoringModifiers = text.toLower().toStdString()};
    stroke.qtKey = qtKeyForText(stroke.charactersIgnoringModifiers);
    // Covers single characters that qtKeyForText leaves out, such as "[" (91). Text of several
    // units keeps 0.
    if (stroke.qtKey == 0 && text.size() == 1) stroke.qtKey = text.front().toUpper().unicode();
    stroke.qtText = stroke.characters;
    // With control held, X sends the control character of a letter or of
    // @ [ \ ] ^ _ as the key's text, and the legacy encoder reads it so.
    const bool control = modifiers.contains(RemoteModifiers::control) || modifiers.contains(RemoteModifiers::command);
    if (control && text.size() == 1) {
        const char16_t upper = text.front().toUpper().unicode();
        // Subtracting 64 gives the control character: "c" becomes "C", 67, and then 3. For "@" the
        // result is 0, which is why the string is built with an explicit length of one. Characters
        // outside the range, such as digits, keep their normal text.
        if (upper >= u'@' && upper <= u'_') stroke.qtText = std::string(1, static_cast<char>(upper - u'@'));
    }
    return stroke;
}

// Counts code points, not bytes or UTF-16 units: an emoji of four UTF-8 bytes and two units counts
// as 1, an "e" with a combining accent as 2.
std::size_t scalarCount(std::string_view utf8) {
    return static_cast<std::size_t>(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4().size());
}

// Splits the text into user-visible characters, so an "e" and its combining accent stay in one
// piece. Empty input gives an empty list.
std::vector<std::string> graphemes(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::vector<std::string> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at 0, so its first stop is the end of the first piece; each end is the
    // next start.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.push_back(text.mid(start, end - start).toStdString());
        start = end;
    }
    return out;
}

int clampScrollLines(std::int64_t lines) {
    // Clamped while still 64 bits wide, since narrowing first could turn a huge count into an
    // unrelated small one.
    return static_cast<int>(std::clamp<std::int64_t>(lines, -maxScrollLines, maxScrollLines));
}

// Places the wheel event in the middle of the grid. With 80 by 24 cells in an 800 by 480 frame the
// cell is column 40, row 12, and the pixel is 40.5 * 10 = 405 by 12.5 * 20 = 250, the centre of
// that cell. Lines of -3 give button 5 with count 3; 0 gives button 5 with count 0.
WheelReport wheelReport(int lines, int requestedCols, int requestedRows, double frameWidth, double frameHeight) {
    WheelReport report{.button = lines > 0 ? 4 : 5, .count = std::abs(lines)};
    report.col = requestedCols / 2;
    report.row = requestedRows / 2;
    // A grid without columns or rows gets a cell size of 0, which avoids the division and puts
    // that pixel coordinate at 0.
    const double cellWidth = requestedCols < 1 ? 0 : frameWidth / requestedCols;
    const double cellHeight = requestedRows < 1 ? 0 : frameHeight / requestedRows;
    report.pixelX = static_cast<int>((report.col + 0.5) * cellWidth);
    report.pixelY = static_cast<int>((report.row + 0.5) * cellHeight);
    return report;
}

}  // namespace tarnwick::remoteinput
