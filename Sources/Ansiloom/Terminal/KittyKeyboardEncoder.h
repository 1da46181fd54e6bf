#pragma once
// Key reports in the kitty keyboard protocol (CSI u and friends): one key
// event plus the active screen's flags in, the bytes for the program out.
// Pure values and functions; the view builds the events and sends the bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/ModeState.h"

namespace ansiloom {

// The protocol's non-text keys, in the protocol's order (the encoder's
// tables index by it).
enum class KittyFunctionalKey : std::uint8_t {
    escape, enter, tab, backspace,
    insert, delete_,
    up, down, left, right,
    home, end,
    pageUp, pageDown,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35,
    menu,
    capsLock, scrollLock, numLock, printScreen, pause,
    keypad0, keypad1, keypad2, keypad3, keypad4, keypad5, keypad6, keypad7, keypad8, keypad9,
    keypadDecimal, keypadDivide, keypadMultiply, keypadSubtract, keypadAdd, keypadEnter, keypadEqual,
    keypadSeparator, keypadLeft, keypadRight, keypadUp, keypadDown, keypadPageUp, keypadPageDown, keypadHome,
    keypadEnd, keypadInsert, keypadDelete, keypadBegin,
    mediaPlay, mediaPause, mediaPlayPause, mediaReverse, mediaStop, mediaFastForward, mediaRewind,
    mediaTrackNext, mediaTrackPrevious, mediaRecord, volumeDown, volumeUp, volumeMute,
    leftShift, leftControl, leftAlt, leftSuper, leftHyper, leftMeta,
    rightShift, rightControl, rightAlt, rightSuper, rightHyper, rightMeta,
    isoLevel3Shift, isoLevel5Shift,
};

inline constexpr int kittyFunctionalKeyCount = static_cast<int>(KittyFunctionalKey::isoLevel5Shift) + 1;

// The fourteen keys from leftShift on are modifier keys.
constexpr bool isKittyModifierKey(KittyFunctionalKey key) { return key >= KittyFunctionalKey::leftShift; }

// Modifier bits as the protocol numbers them; a report carries the value + 1.
struct KittyKeyboardModifiers {
    static constexpr std::uint8_t shift = 1;
    static constexpr std::uint8_t alt = 2;
    static constexpr std::uint8_t ctrl = 4;
    static constexpr std::uint8_t super = 8;
    static constexpr std::uint8_t hyper = 16;
    static constexpr std::uint8_t meta = 32;
    static constexpr std::uint8_t capsLock = 64;
    static constexpr std::uint8_t numLock = 128;
    static constexpr std::uint8_t locks = capsLock | numLock;
};

enum class KittyKeyboardEventType : std::uint8_t { press = 1, repeatPress = 2, release = 3 };
std::optional<KittyKeyboardEventType> kittyKeyboardEventType(int raw);

struct KittyKey {
    enum class Kind : std::uint8_t { unicode, functional, none };
    Kind kind = Kind::none;
    char32_t scalar = 0;                      // Kind::unicode
    KittyFunctionalKey functionalKey{};       // Kind::functional

    static KittyKey unicode(char32_t s) { return {Kind::unicode, s, {}}; }
    static KittyKey functional(KittyFunctionalKey k) { return {Kind::functional, 0, k}; }
    static KittyKey none() { return {}; }
    bool is(KittyFunctionalKey k) const { return kind == Kind::functional && functionalKey == k; }
    bool operator==(const KittyKey&) const = default;
};

struct KittyKeyEvent {
    KittyKey key;
    std::uint8_t modifiers = 0;  // KittyKeyboardModifiers bits, locks included
    KittyKeyboardEventType eventType = KittyKeyboardEventType::press;
    std::optional<std::string> text;  // UTF-8; empty counts as none
    std::optional<char32_t> shiftedKey;
    std::optional<char32_t> baseLayoutKey;
    bool composing = false;
    bool operator==(const KittyKeyEvent&) const = default;
};

// Made per key from the active screen's flags and the terminal's modes.
struct KittyKeyboardEncoder {
    std::uint8_t flags = 0;  // KittyKeyboardFlags bits
    bool applicationCursor = false;
    bool backspaceSendsControlH = false;

    // The bytes to send, or nothing when the event is declined (the caller
    // then falls back to its legacy handling for presses).
    std::optional<std::vector<std::uint8_t>> encode(const KittyKeyEvent& event) const;
};

// The legacy control byte of Ctrl with a printable key ('a' 1, '2' 0, '8' 127, ...).
std::optional<std::uint8_t> kittyLegacyControlMapping(char32_t scalar);

}  // namespace ansiloom
