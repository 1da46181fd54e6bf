/*
 * Translates key records and editing command names into the keys, modifiers and events of the
 * kitty keyboard protocol. kittyFunctionalKey and kittyModifierKey recognise keys that have their
 * own code, preferring the X keysym and falling back to Qt's key when there is none.
 * kittyTextEvent builds a whole event for a character key from the unshifted character, the US
 * layout position and kittyModifiers. kittyCommand takes the other way in, from a command name as
 * interpretKey produces it. Apart from constant tables nothing is kept between calls.
 */
#include "Ansiloom/View/KittyKeyMapping.h"

#include <array>
#include <utility>

namespace ansiloom::view {

namespace {

using K = KittyFunctionalKey;
using M = KittyKeyboardModifiers;

// The keysym separates the two roles of a keypad key: with Num Lock on the 4 key arrives as 0xffb4
// and gives keypad0 + 4, with it off as 0xff96 and gives keypadLeft. The digit arithmetic needs
// keypad0 to keypad9 to be consecutive enumerators.
std::optional<K> keypadByKeysym(std::uint32_t keysym) {
    if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<K>(static_cast<int>(K::keypad0) + (keysym - 0xffb0));
    switch (keysym) {
        case 0xffae: return K::keypadDecimal;    // KP_Decimal
        case 0xffaf: return K::keypadDivide;     // KP_Divide
        case 0xffaa: return K::keypadMultiply;   // KP_Multiply
        case 0xffad: return K::keypadSubtract;   // KP_Subtract
        case 0xffab: return K::keypadAdd;        // KP_Add
        case 0xff8d: return K::keypadEnter;      // KP_Enter
        case 0xffbd: return K::keypadEqual;      // KP_Equal
        case 0xffac: return K::keypadSeparator;  // KP_Separator
        case 0xff96: return K::keypadLeft;       // KP_Left
        case 0xff98: return K::keypadRight;      // KP_Right
        case 0xff97: return K::keypadUp;         // KP_Up
        case 0xff99: return K::keypadDown;       // KP_Down
        case 0xff9a: return K::keypadPageUp;     // KP_Prior
        case 0xff9b: return K::keypadPageDown;   // KP_Next
        case 0xff95: return K::keypadHome;       // KP_Home
        case 0xff9c: return K::keypadEnd;        // KP_End
        case 0xff9e: return K::keypadInsert;     // KP_Insert
        case 0xff9f: return K::keypadDelete;     // KP_Delete
        case 0xff9d: return K::keypadBegin;      // KP_Begin (the Clear key)
        default: return std::nullopt;
    }
}

// Without X only Qt's keypad flag tells keypad keys apart.
std::optional<K> keypadByQtKey(int key) {
    // Key_5 gives keypad0 + 5. The caller has to check the keypad flag first, because the digits
    // of the main row carry the same Qt keys.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<K>(static_cast<int>(K::keypad0) + (key - Qt::Key_0));
    switch (key) {
        case Qt::Key_Period: return K::keypadDecimal;
        case Qt::Key_Comma: return K::keypadSeparator;
        case Qt::Key_Slash: return K::keypadDivide;
        case Qt::Key_Asterisk: return K::keypadMultiply;
        case Qt::Key_Minus: return K::keypadSubtract;
        case Qt::Key_Plus: return K::keypadAdd;
        case Qt::Key_Enter: return K::keypadEnter;
        case Qt::Key_Equal: return K::keypadEqual;
        case Qt::Key_Clear: return K::keypadBegin;
        case Qt::Key_Left: return K::keypadLeft;
        case Qt::Key_Right: return K::keypadRight;
        case Qt::Key_Up: return K::keypadUp;
        case Qt::Key_Down: return K::keypadDown;
        case Qt::Key_PageUp: return K::keypadPageUp;
        case Qt::Key_PageDown: return K::keypadPageDown;
        case Qt::Key_Home: return K::keypadHome;
        case Qt::Key_End: return K::keypadEnd;
        case Qt::Key_Insert: return K::keypadInsert;
        case Qt::Key_Delete: return K::keypadDelete;
        default: return std::nullopt;
    }
}

// Takes the scalars that functionKeyScalar hands out, so a key added there needs a case here too,
// or it yields nothing.
std::optional<K> functionalByScalar(char32_t s) {
    if (s >= 0xF700 && s <= 0xF703) {
        // The order follows the scalars: U+F700 up, U+F701 down, U+F702 left, U+F703 right.
        constexpr std::array<K, 4> arrows{K::up, K::down, K::left, K::right};
        return arrows[s - 0xF700];
    }
    // Covers F1 to F35: F13 is 0xF710, an offset of 12 from f1. The enumerators must be
    // consecutive for this to hold.
    if (s >= 0xF704 && s <= 0xF726) return static_cast<K>(static_cast<int>(K::f1) + (s - 0xF704));
    switch (s) {
        case 0xF727: return K::insert;
        case 0xF728: return K::delete_;
        case 0xF729: return K::home;
        case 0xF72B: return K::end;
        case 0xF72C: return K::pageUp;
        case 0xF72D: return K::pageDown;
        case 0xF72E: return K::printScreen;
        case 0xF72F: return K::scrollLock;
        case 0xF730: return K::pause;
        case 0xF735: return K::menu;
        default: return std::nullopt;
    }
}

char32_t firstScalar(const QString& s) {
    const auto ucs = s.toUcs4();
    return ucs.isEmpty() ? 0 : ucs.front();
}

// Goes through QString so that letters beyond ASCII are covered, as "Ä" to "ä". Lower-casing can
// give more than one code point; the first is kept. Characters without a lower case come back
// unchanged.
char32_t lowerScalar(char32_t c) {
    const QString lower = QString::fromUcs4(&c, 1).toLower();
    const char32_t l = firstScalar(lower);
    return l ? l : c;
}

// Leaves out the C0 controls, DEL and the C1 range up to 0x9F. 0 fails as well, which is how an
// unknown unshifted character is passed over in kittyTextEvent.
bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c < 0x110000; }

// What the key types with Shift: Qt's key is the shifted symbol of a
// printable key, the text otherwise.
std::optional<char32_t> shiftedCharacter(const KeyRecord& r) {
    // Shift+1 on a US layout has the key "!", 0x21, and that is the answer. Qt's special keys lie
    // above the bound and go on to the text.
    if (r.key >= 0x20 && r.key < 0x110000 && r.key != Qt::Key_unknown) return static_cast<char32_t>(r.key);
    if (const char32_t t = firstScalar(r.text)) return t;
    if (const char32_t c = firstScalar(charactersIgnoringModifiers(r))) return c;
    return std::nullopt;
}

}  // namespace

std::optional<KittyFunctionalKey> kittyFunctionalKey(const KeyRecord& r) {
    // The keypad is tried first because its arrows share Qt::Key_Left and the like with the main
    // block and would otherwise come out as plain arrows. A keysym that names no keypad key still
    // goes on to the function-key lookup, and Qt's keypad flag is then not consulted.
    if (r.nativeKeysym != 0) {
        if (auto key = keypadByKeysym(r.nativeKeysym)) return key;
    } else if (r.keypad) {
        if (auto key = keypadByQtKey(r.key)) return key;
    }
    // Return, Tab, Backspace and Escape have no function-key scalar and give nothing here;
    // kittyCommand names them from their commands instead.
    if (auto scalar = functionKeyScalar(r.key)) return functionalByScalar(*scalar);
    return std::nullopt;
}

std::optional<std::string> kittyTextForFunctionalKey(KittyFunctionalKey key, const KeyRecord& r) {
    // The range test relies on the enumerators from keypad0 to keypadAdd being the digits and
    // operators, so reordering them changes which keys yield text.
    const bool keypadText = (key >= K::keypad0 && key <= K::keypadAdd) || key == K::keypadEqual ||
                            key == K::keypadSeparator;
    if (!keypadText) return std::nullopt;
    QString text = r.text;
    // An event may come without text; the key's own character then stands in, "5" for Key_5.
    if (text.isEmpty()) text = charactersIgnoringModifiers(r);
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// Answers for presses of the modifier keys themselves, not for modifiers held with another key,
// which kittyModifiers reports.
std::optional<KittyFunctionalKey> kittyModifierKey(const KeyRecord& r) {
    switch (r.nativeKeysym) {
        case 0xffe1: return K::leftShift;
        case 0xffe2: return K::rightShift;
        case 0xffe3: return K::leftControl;
        case 0xffe4: return K::rightControl;
        case 0xffe5: return K::capsLock;
        case 0xffe9: return K::leftAlt;
        case 0xffea: return K::rightAlt;
        case 0xffeb: return K::leftSuper;
        case 0xffec: return K::rightSuper;
        case 0xfe03: return K::rightAlt;  // ISO_Level3_Shift (AltGr)
        default: break;
    }
    // A keysym outside the list settles the matter: Qt's key is consulted only when no keysym is
    // known.
    if (r.nativeKeysym != 0) return std::nullopt;
    switch (r.key) {
        // Qt's key does not tell left from right for Shift, Control and Alt, so the left one is
        // reported.
        case Qt::Key_Shift: return K::leftShift;
        case Qt::Key_Control: return K::leftControl;
        case Qt::Key_Alt: return K::leftAlt;
        case Qt::Key_AltGr: return K::rightAlt;
        case Qt::Key_Meta:
        case Qt::Key_Super_L: return K::leftSuper;
        case Qt::Key_Super_R: return K::rightSuper;
        case Qt::Key_CapsLock: return K::capsLock;
        default: return std::nullopt;
    }
}

// Left and right keys share one bit, since the modifier mask does not tell sides apart. 0 means
// the key is not a modifier.
std::uint8_t kittyModifierKeyBit(KittyFunctionalKey key) {
    switch (key) {
        case K::leftShift:
        case K::rightShift: return M::shift;
        case K::leftControl:
        case K::rightControl: return M::ctrl;
        case K::leftAlt:
        case K::rightAlt: return M::alt;
        case K::leftSuper:
        case K::rightSuper: return M::super;
        case K::capsLock: return M::capsLock;
        default: return 0;
    }
}

// Goes by the key's position, not its label: on a French layout the key that types "a" has keycode
// 24 and gives 'q'.
std::optional<char32_t> kittyBaseLayoutKey(std::uint32_t keycode) {
    // X keycodes (evdev + 8) of the US layout's character keys.
    static constexpr std::pair<std::uint8_t, char> table[] = {
        {38, 'a'}, {39, 's'}, {40, 'd'}, {41, 'f'}, {43, 'h'}, {42, 'g'}, {52, 'z'}, {53, 'x'},
        {54, 'c'}, {55, 'v'}, {56, 'b'}, {24, 'q'}, {25, 'w'}, {26, 'e'}, {27, 'r'}, {29, 'y'},
        {28, 't'}, {10, '1'}, {11, '2'}, {12, '3'}, {13, '4'}, {15, '6'}, {14, '5'}, {21, '='},
        {18, '9'}, {16, '7'}, {20, '-'}, {17, '8'}, {19, '0'}, {35, ']'}, {32, 'o'}, {30, 'u'},
        {34, '['}, {31, 'i'}, {33, 'p'}, {46, 'l'}, {44, 'j'}, {48, '\''}, {45, 'k'}, {47, ';'},
        {51, '\\'}, {59, ','}, {61, '/'}, {57, 'n'}, {58, 'm'}, {60, '.'}, {65, ' '}, {49, '`'},
    };
    // Keycode 0, as without X, matches no entry and gives nothing.
    for (const auto& [code, c] : table)
        if (code == keycode) return static_cast<char32_t>(c);
    return std::nullopt;
}

std::uint8_t kittyModifiers(const KeyRecord& r, bool altAsMeta) {
    std::uint8_t m = 0;
    if (r.modifiers.testFlag(Qt::ShiftModifier)) m |= M::shift;
    // Alt is reported only when it acts as Meta; otherwise it is left out of the mask.
    if (altAsMeta && r.modifiers.testFlag(Qt::AltModifier)) m |= M::alt;
    if (r.modifiers.testFlag(Qt::ControlModifier)) m |= M::ctrl;
    if (r.modifiers.testFlag(Qt::MetaModifier)) m |= M::super;
    // Comes from the record, because Qt's modifier flags do not include Caps Lock.
    if (r.capsLock) m |= M::capsLock;
    return m;
}

// The event type is the caller's argument; r.eventType is not read. Gives nothing when the record
// has no character at all, as for a bare modifier.
std::optional<KittyKeyEvent> kittyTextEvent(const KeyRecord& r, KittyKeyboardEventType type,
                                            std::optional<std::string> text, bool composing, bool altAsMeta) {
    // The layout's own unshifted character where X tells it (Shift+1 is the
    // key "1"), else the key's characters lower-cased.
    char32_t scalar = printable(r.unshifted) ? r.unshifted : firstScalar(charactersIgnoringModifiers(r));
    if (scalar == 0) return std::nullopt;
    // The key is identified by its lower-case form, so Shift+A is still key 97, with 65 in
    // shiftedKey. This must come before the base-layout comparison, whose table holds lower-case
    // letters.
    scalar = lowerScalar(scalar);
    KittyKeyEvent e;
    e.key = KittyKey::unicode(scalar);
    if (r.modifiers.testFlag(Qt::ShiftModifier)) e.shiftedKey = shiftedCharacter(r);
    // Set only where it adds something: keycode 24 on a US layout has scalar 'q' equal to the base
    // and leaves it out, on a French one 'a' differs and 'q' is added.
    if (auto base = kittyBaseLayoutKey(r.nativeScanCode); base && *base != scalar) e.baseLayoutKey = base;
    e.modifiers = kittyModifiers(r, altAsMeta);
    e.eventType = type;
    e.text = std::move(text);
    e.composing = composing;
    return e;
}

KittyCommand kittyCommand(const std::string& selector, bool applicationCursor) {
    using Kind = KittyCommand::Kind;
    static const std::pair<std::string_view, K> keys[] = {
        {"insertNewline:", K::enter},
        {"cancelOperation:", K::escape},
        {"deleteBackward:", K::backspace},
        {"moveUp:", K::up},
        {"moveDown:", K::down},
        {"moveLeft:", K::left},
        {"moveRight:", K::right},
        {"insertTab:", K::tab},
        {"moveToBeginningOfLine:", K::home},
        {"scrollToBeginningOfDocument:", K::home},
        {"moveToEndOfLine:", K::end},
        {"scrollToEndOfDocument:", K::end},
    };
    // Names are compared whole, colon included, and listed names give the same key in either
    // cursor mode.
    for (const auto& [name, key] : keys)
        if (selector == name) return {Kind::key, key, false};
    // Back-tab has no key of its own; it is Tab with the last field true, which the other results
    // leave false.
    if (selector == "insertBacktab:") return {Kind::key, K::tab, true};
    // Same rule as pageUpCommand in the legacy path: the program gets the key in application
    // cursor mode, otherwise the view is asked to scroll.
    if (selector == "scrollPageUp:" || selector == "pageUp:")
        return applicationCursor ? KittyCommand{Kind::key, K::pageUp, false} : KittyCommand{Kind::pageUp};
    if (selector == "scrollPageDown:" || selector == "pageDown:")
        return applicationCursor ? KittyCommand{Kind::key, K::pageDown, false} : KittyCommand{Kind::pageDown};
    // Any other name, "noop:" among them, gives a default-built KittyCommand.
    return {};
}

bool isPlainPrintableText(const QString& text) {
    if (text.isEmpty()) return false;
    // Checked by code point, so a surrogate pair is judged as one character. A single control
    // character rejects the whole text: "ab" passes, "a" followed by a newline does not.
    for (char32_t c : text.toUcs4())
        if (!printable(c)) return false;
    return true;
}

}  // namespace ansiloom::view
