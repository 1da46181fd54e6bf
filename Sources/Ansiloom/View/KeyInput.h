#pragma once
// Keyboard input: a neutral record of a key event, the characters and
// editing command the desktop's key model gives for it, and the bytes each
// command sends in the legacy encoding. Pure functions; the view runs them.

#include <QKeyEvent>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/KittyKeyboardEncoder.h"

namespace ansiloom::view {

// One key event as the view sees it, independent of the event class.
struct KeyRecord {
    int key = 0;                                       // Qt::Key
    QString text;                                      // the text the key types, modifiers applied
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;  // keypad flag included
    std::uint32_t nativeScanCode = 0;                  // X keycode; 0 without X
    std::uint32_t nativeKeysym = 0;                    // X keysym; 0 without X
    bool keypad = false;
    bool autoRepeat = false;
    // X delivers a held key as release/press pairs both marked auto-repeat;
    // the pair is one repeatPress.
    KittyKeyboardEventType eventType = KittyKeyboardEventType::press;
    bool capsLock = false;
    // The key's character at level 0 of the current layout; 0 when unknown
    // (no X) or not a character.
    char32_t unshifted = 0;

    static KeyRecord from(const QKeyEvent& event);
};

// The private-use scalar of a function key (arrows U+F700-U+F703, F1-F35
// from U+F704, insert U+F727, delete U+F728, home U+F729, end U+F72B, page
// up and down U+F72C and U+F72D, ...), or nothing for other keys.
std::optional<char32_t> functionKeyScalar(int qtKey);

// The key's characters with only Shift applied: the function-key scalar, the
// control character of Return, Tab, Backspace and Escape, the letter in lower
// case unless Shift is held, else the key's own character or its text.
QString charactersIgnoringModifiers(const KeyRecord& record);

// What the desktop's key interpretation makes of a key: an editing command
// ("insertNewline:", "moveUp:", ...) or committed text.
struct Interpretation {
    std::string selector;  // empty when text is set
    QString text;
};
Interpretation interpretKey(const KeyRecord& record);

// The control byte of a single-byte character ("a" and "A" give 1, "[" 27,
// "6" 30, space 0); empty for anything else.
std::vector<std::uint8_t> applyControlToEventCharacters(const QString& characters);

// The first step of a key press in legacy mode.
struct LegacyKeyStep {
    enum class Route { send, interpret, pageUp, pageDown, nothing };
    Route route = Route::nothing;
    std::vector<std::uint8_t> bytes;  // Route::send
    bool toggleOptionAsMeta = false;  // Option+Command+O
};
LegacyKeyStep legacyKeyDown(const KeyRecord& record, bool optionAsMetaKey);

// What an editing command sends in legacy mode.
struct CommandResult {
    enum class Kind { send, pageUp, pageDown, unhandled };
    Kind kind = Kind::unhandled;
    std::vector<std::uint8_t> bytes;
};
CommandResult legacyCommand(const std::string& selector, bool applicationCursor, bool backspaceSendsControlH);

// Command (here Ctrl+Shift) equivalents that the view handles itself.
enum class ViewShortcut { none, copy, paste, find, findNext, findPrevious, useSelectionForFind, selectAll, lookUp };
ViewShortcut viewShortcut(const KeyRecord& record);
// The same from a key and its modifiers alone, for a caller with no record.
ViewShortcut viewShortcut(int key, Qt::KeyboardModifiers modifiers);

}  // namespace ansiloom::view
