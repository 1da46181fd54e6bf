/*
 * Turns a stored chord into Qt key sequences in steps: the first character of its key picks a Qt
 * key, the modifier bits are added, and a shifted symbol gains two alternative forms. A key Qt
 * cannot name gives an empty sequence, and then an empty list.
 */
#include "Tarnwick/UI/Controls/ChordKeys.h"

namespace tarnwick::chordkeys {

char unshifted(QChar c) {
    // The two strings pair up by position and must keep the same length and order: '+' is at index
    // 11 above, '=' at index 11 below.
    static const char shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
    static const char base[] = "1234567890-=[]\\;',./`";
    for (std::size_t i = 0; shifted[i]; ++i)
        if (c == QLatin1Char(shifted[i])) return base[i];
    return 0;
}

Qt::Key qtKeyFor(const std::string& key) {
    const char32_t c = KeyChord::firstScalar(key);
    // Control codes are settled here first, because the ASCII pass-through at the end would turn 9
    // or 27 into a raw code that is not Qt's Tab or Escape.
    switch (c) {
        case '\r':
        case 3: return Qt::Key_Return;
        case 8: return Qt::Key_Backspace;
        case 127:
        case 0xF728: return Qt::Key_Delete;  // forward delete, as the recorder stores it
        case 9: return Qt::Key_Tab;
        case 27: return Qt::Key_Escape;
        case ' ': return Qt::Key_Space;
        case KeyChord::upArrow: return Qt::Key_Up;
        case KeyChord::downArrow: return Qt::Key_Down;
        case KeyChord::leftArrow: return Qt::Key_Left;
        case KeyChord::rightArrow: return Qt::Key_Right;
        case KeyChord::home: return Qt::Key_Home;
        case KeyChord::end: return Qt::Key_End;
        case KeyChord::pageUp: return Qt::Key_PageUp;
        case KeyChord::pageDown: return Qt::Key_PageDown;
        default: break;
    }
    // Function keys are consecutive on both sides, F1 to F35: f1 + 4 gives Key_F5.
    if (c >= KeyChord::f1 && c <= KeyChord::f1 + 34) return static_cast<Qt::Key>(Qt::Key_F1 + (c - KeyChord::f1));
    // Qt numbers its letter keys by the capitals, so 'c' becomes Key_C; Shift is carried by the
    // modifiers alone.
    if (c >= 'a' && c <= 'z') return static_cast<Qt::Key>(Qt::Key_A + (c - 'a'));
    if (c > 0 && c < 0x80) return static_cast<Qt::Key>(c);  // Qt's keys are the ASCII codes
    return Qt::Key_unknown;
}

QKeySequence sequence(const KeyChord& chord) {
    if (chord.key.empty()) return {};
    const Qt::Key key = qtKeyFor(chord.key);
    if (key == Qt::Key_unknown) return {};
    Qt::KeyboardModifiers mods;
    if (chord.mods & KeyChord::shift) mods |= Qt::ShiftModifier;
    if (chord.mods & KeyChord::ctrl) mods |= Qt::ControlModifier;
    if (chord.mods & KeyChord::alt) mods |= Qt::AltModifier;
    if (chord.mods & KeyChord::super) mods |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(mods, key));
}

QList<QKeySequence> sequences(const KeyChord& chord) {
    QList<QKeySequence> out;
    const QKeySequence primary = sequence(chord);
    if (primary.isEmpty()) return out;
    out << primary;
    // A chord on a symbol that itself needs Shift ("+" is Shift+= here) is
    // reported by the keyboard as Ctrl+"+" or as Ctrl+Shift+"=": both forms
    // are listed, or the chord could never be typed.
    if (chord.key.size() == 1 && (chord.mods & KeyChord::shift))
        if (char base = unshifted(QLatin1Char(chord.key[0]))) {
            // Ctrl+Shift+"+" thus lists three sequences: itself, Ctrl+"+" and Ctrl+Shift+"=". A
            // letter has no entry in the table and keeps just the first.
            KeyChord withoutShift = chord;
            withoutShift.mods &= ~KeyChord::shift;
            out << sequence(withoutShift);
            KeyChord onBase = chord;
            onBase.key = std::string(1, base);
            out << sequence(onBase);
        }
    return out;
}

}  // namespace tarnwick::chordkeys
