#pragma once
// A key event of the view as a key of the kitty keyboard protocol: its
// functional key, its modifier key, its character on the US base layout,
// the text event of a text key and the keys of editing commands.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "Ansiloom/Terminal/KittyKeyboardEncoder.h"
#include "Ansiloom/View/KeyInput.h"

namespace ansiloom::view {

// Keypad keys by X keysym (Qt's keypad flag and key without X); then the
// function, navigation and media-less special keys by Qt key. Escape,
// Return, Tab and Backspace are text keys here.
std::optional<KittyFunctionalKey> kittyFunctionalKey(const KeyRecord& record);

// The text of a keypad digit or operator key (not Enter); nothing for others.
std::optional<std::string> kittyTextForFunctionalKey(KittyFunctionalKey key, const KeyRecord& record);

// Shift, Control, Alt, Super and Caps Lock keys (AltGr as rightAlt).
std::optional<KittyFunctionalKey> kittyModifierKey(const KeyRecord& record);
// The modifier bit a modifier key itself sets.
std::uint8_t kittyModifierKeyBit(KittyFunctionalKey key);

// The character the key with this X keycode bears on the US layout.
std::optional<char32_t> kittyBaseLayoutKey(std::uint32_t keycode);

// shift, alt (only when Alt acts as Meta), ctrl, super (Qt's Meta) and Caps Lock.
std::uint8_t kittyModifiers(const KeyRecord& record, bool altAsMeta);

// The kitty event of a text key: the unshifted character, with the shifted
// one when Shift is held and the base-layout one when it differs.
std::optional<KittyKeyEvent> kittyTextEvent(const KeyRecord& record, KittyKeyboardEventType type,
                                            std::optional<std::string> text, bool composing, bool altAsMeta);

// The kitty key of an editing command.
struct KittyCommand {
    enum class Kind { key, pageUp, pageDown, none };
    Kind kind = Kind::none;
    KittyFunctionalKey key{};
    bool addShift = false;
};
KittyCommand kittyCommand(const std::string& selector, bool applicationCursor);

// Non-empty and free of C0, DEL and C1 controls.
bool isPlainPrintableText(const QString& text);

}  // namespace ansiloom::view
