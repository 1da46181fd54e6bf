#pragma once
// A menu shortcut: one key and its modifiers. Stored as JSON
// {"key":"d","mods":393216,"v":1}; the bits name Linux keys: Shift 0x20000,
// Ctrl 0x40000, Alt 0x80000, Super 0x100000 (the "Command" of the menus is
// Ctrl+Shift, so plain Ctrl stays with the programs in the terminal).
//
// Keys are one character, lower case for letters; arrows and other named
// keys use the private-use characters U+F700 (up), U+F701 (down), U+F702
// (left), U+F703 (right), U+F704… (F1…), U+F729 (Home), U+F72B (End),
// U+F72C (Page Up), U+F72D (Page Down); "\r" is Return. An empty key means
// no shortcut.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct KeyChord {
    static constexpr std::uint32_t shift = 0x20000;
    static constexpr std::uint32_t ctrl = 0x40000;
    static constexpr std::uint32_t alt = 0x80000;
    static constexpr std::uint32_t super = 0x100000;
    static constexpr std::uint32_t command = ctrl | shift;
    // Only these bits are kept from a stored value.
    static constexpr std::uint32_t modifierMask = shift | ctrl | alt | super;

    // Private-use characters of the named keys (UTF-8 when stored).
    static constexpr char32_t upArrow = 0xF700, downArrow = 0xF701, leftArrow = 0xF702, rightArrow = 0xF703;
    static constexpr char32_t f1 = 0xF704, home = 0xF729, end = 0xF72B, pageUp = 0xF72C, pageDown = 0xF72D;

    std::string key;
    std::uint32_t mods = 0;
    int v = 1;

    bool operator==(const KeyChord&) const = default;

    std::string toJSON() const;
    // All three members are required and typed; anything else is nothing.
    static std::optional<KeyChord> fromJSON(std::string_view text);

    // "Ctrl+Alt+Shift+D"; empty for an unbound chord.
    std::string display() const;
    static std::string keyLabel(std::string_view key);
    // The first Unicode scalar of `key`, or 0.
    static char32_t firstScalar(std::string_view key);
    static std::string fromScalar(char32_t c);
};

}  // namespace tarnwick
