#pragma once
// Which feature of the assisted view a key press belongs to, and what it does
// to the typed-line mirror, decided from the key alone and a few facts about
// the view: a pure table the view's key path runs. Keys are named by the
// platform-independent virtual key codes the test driver and remote viewers
// use; modifiers by their flag bits. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QtCore/qnamespace.h>
#include <QString>

namespace tarnwick {

namespace keycode {
inline constexpr int returnKey = 36;
inline constexpr int keypadEnter = 76;
inline constexpr int tab = 48;
inline constexpr int deleteKey = 51;
inline constexpr int forwardDelete = 117;
inline constexpr int escape = 53;
inline constexpr int home = 115;
inline constexpr int end = 119;
inline constexpr int pageUp = 116;
inline constexpr int pageDown = 121;
inline constexpr int left = 123;
inline constexpr int right = 124;
inline constexpr int down = 125;
inline constexpr int up = 126;
}  // namespace keycode

namespace keymod {
inline constexpr std::uint32_t capsLock = 0x10000;
inline constexpr std::uint32_t shift = 0x20000;
inline constexpr std::uint32_t control = 0x40000;
inline constexpr std::uint32_t option = 0x80000;
inline constexpr std::uint32_t command = 0x100000;
inline constexpr std::uint32_t numericPad = 0x200000;
inline constexpr std::uint32_t function = 0x800000;
// Drops the device bits and the keypad and function flags navigation keys
// carry; Caps Lock stays, so a key typed with it counts as modified.
inline constexpr std::uint32_t compareMask = 0xff5f0000;
}  // namespace keymod

// The Qt key a virtual key code stands for; keys with text are known by it.
int qtKeyForCode(long long code, const QString& chars);
// The virtual key code of a Qt key, or none for keys known by their text.
std::optional<int> codeForQtKey(int qtKey);
// Control, Shift, Alt, Super, AltGr and the like pressed alone: Qt delivers
// them as key presses, yet they type nothing and start no command.
bool isModifierOnlyKey(int qtKey);
// The flag bits of Qt's modifiers: Ctrl+Shift is Command (Shift then does
// not count), Ctrl alone Control, Alt Option.
std::uint32_t flagsForQtModifiers(Qt::KeyboardModifiers mods, bool capsLock);

// What the view knows when a key arrives.
struct KeyContext {
    bool menuShown = false;             // the completion menu with more than one item
    bool ghostShown = false;            // an inline suggestion is drawn
    bool normalScreen = true;           // not the alternate buffer
    bool secretInput = false;           // a password is being typed at the shell
    bool promptMarkAboveCursor = true;  // no mark, or the last one above the cursor row
    bool rowBelowCursorBlank = true;
    int approvalChips = 0;  // chips shown
    bool pasteboardHasText = false;
    bool pasteboardHasLineFeed = false;
    bool confirmPaste = true;
};

// What the view does with a key. The mirror effect runs after `send`.
struct KeyDecision {
    enum class Mirror { keep, reset, empty, dropLast, enterCapture, lineClear };
    enum class Ghost { none, accept, acceptWord, hide };
    bool consumed = false;
    std::string send;  // bytes written to the program
    Mirror mirror = Mirror::keep;
    Ghost ghost = Ghost::none;
    bool shiftEnterNewline = false;
    bool notePromptEnd = false;  // before the mirror effect
    bool clearPendingNext = false;
    bool needsGhostRefresh = false;
    bool clearPastedCommand = false;
    bool cancelAgent = false;
    int menuStep = 0;  // +1 down, -1 up
    int pickChip = -1;
    bool logDelete = false;  // "key: BS/Del ..."
    bool logCommandShortcut = false;
    bool confirmPaste = false;
    bool operator==(const KeyDecision&) const = default;
};

// `rawFlags` are the event's flags; the table compares them masked.
KeyDecision routeKey(int code, std::uint32_t rawFlags, std::string_view chars, const KeyContext& context);

}  // namespace tarnwick
