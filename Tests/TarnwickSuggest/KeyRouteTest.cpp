// The key path's table: which keys a feature takes, what reaches the
// program, and what each does to the typed-line mirror.
#include "Tarnwick/Core/Keys/KeyRoute.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Mirror = KeyDecision::Mirror;
using Ghost = KeyDecision::Ghost;

constexpr std::uint32_t shift = keymod::shift;
constexpr std::uint32_t control = keymod::control;
constexpr std::uint32_t option = keymod::option;
constexpr std::uint32_t command = keymod::command;
constexpr std::uint32_t caps = keymod::capsLock;

// Each helper after this one changes a single field of the default context, so a row that differs
// from its prompt() twin shows the effect of that field alone. The default is the normal screen
// with no ghost, menu or secret input.
KeyContext prompt() { return {}; }
KeyContext withGhost() { return {.ghostShown = true}; }
KeyContext alternate() { return {.normalScreen = false}; }
KeyContext secret() { return {.secretInput = true}; }
KeyContext menu() { return {.menuShown = true}; }

struct Case {
    std::string_view name;
    // Rows with -1 carry no key code and are recognised by flags and chars instead.
    int code;
    std::uint32_t flags;
    std::string_view chars;
    KeyContext context;
    bool consumed;
    // Bytes to send in place of a consumed key. It is empty when the key passes through, and also
    // when a feature takes the key without typing anything.
    std::string_view send;
    Mirror mirror;
    // The default lets a row leave the ghost out and still assert that nothing happens to it.
    Ghost ghost = Ghost::none;
};

TEST(KeyRouteTest, DispatchTable) {
    // Tab shows the effect of context: it steps a menu, accepts a ghost, and otherwise passes and
    // resets the mirror. Caps Lock turns such bindings off, while the function and numericPad bits
    // do not. Command-Backspace acts at the prompt but passes on the alternate screen and at
    // secret input. Escape and its letter are separate literals because b and f are hex digits and
    // would be read as part of the \x1b escape.
    const Case cases[] = {
        {"Return captures the line", keycode::returnKey, 0, "\r", prompt(), false, "", Mirror::enterCapture},
        {"keypad Enter the same", keycode::keypadEnter, keymod::numericPad, "\r", prompt(), false, "",
         Mirror::enterCapture},
        {"Shift-Return is the newline", keycode::returnKey, shift, "\r", prompt(), true, "", Mirror::reset},
        {"Tab accepts the ghost", keycode::tab, 0, "\t", withGhost(), true, "", Mirror::keep, Ghost::accept},
        {"Tab with Caps Lock does not", keycode::tab, caps, "\t", withGhost(), false, "", Mirror::reset},
        {"Tab without ghost resets", keycode::tab, 0, "\t", prompt(), false, "", Mirror::reset},
        {"Tab steps the menu first", keycode::tab, 0, "\t", menu(), true, "", Mirror::keep},
        {"Backspace drops a character", keycode::deleteKey, 0, "\x7f", prompt(), false, "", Mirror::dropLast},
        {"Forward Delete the same", keycode::forwardDelete, keymod::function, "", prompt(), false, "",
         Mirror::dropLast},
        {"Command-Backspace clears the line", keycode::deleteKey, command, "", prompt(), true, "\x15", Mirror::empty,
         Ghost::hide},
        {"Command-Backspace in vim passes", keycode::deleteKey, command, "", alternate(), false, "", Mirror::reset},
        {"Command-Backspace at a password passes", keycode::deleteKey, command, "", secret(), false, "", Mirror::reset},
        {"Home goes to line start", keycode::home, keymod::function, "", prompt(), true, "\x01", Mirror::reset},
        {"Home with Caps Lock passes", keycode::home, caps, "", prompt(), false, "", Mirror::keep},
        {"End goes to line end", keycode::end, 0, "", prompt(), true, "\x05", Mirror::keep},
        {"End in vim passes", keycode::end, 0, "", alternate(), false, "", Mirror::keep},
        {"Option-Left is a word back", keycode::left, option | keymod::numericPad, "", prompt(), true,
         "\x1b"
         "b",
         Mirror::reset},
        {"Option-Right is a word on", keycode::right, option, "", prompt(), true,
         "\x1b"
         "f",
         Mirror::reset},
        {"Command-Left is left to the window", keycode::left, command, "", prompt(), false, "", Mirror::reset},
        {"plain Left resets", keycode::left, 0, "", prompt(), false, "", Mirror::reset},
        {"Right accepts the ghost", keycode::right, 0, "", withGhost(), true, "", Mirror::keep, Ghost::accept},
        {"Control-Right accepts a word", keycode::right, control, "", withGhost(), true, "", Mirror::keep,
         Ghost::acceptWord},
        {"Up leaves the line to history", keycode::up, 0, "", prompt(), false, "", Mirror::reset},
        {"Control-C clears", -1, control, "c", prompt(), false, "", Mirror::lineClear},
        {"Control-U clears", -1, control, "u", prompt(), false, "", Mirror::lineClear},
        {"Control-F accepts the ghost", -1, control, "f", withGhost(), true, "", Mirror::keep, Ghost::accept},
        {"Control-R resets", -1, control, "r", prompt(), false, "", Mirror::reset},
        {"Option-d resets", -1, option, "d", prompt(), false, "", Mirror::reset},
        {"a Command chord keeps the line", -1, command, "k", prompt(), false, "", Mirror::keep},
        {"a letter leaves it to typing", -1, 0, "x", prompt(), false, "", Mirror::keep},
        {"Escape hides the menu", keycode::escape, 0, "\x1b", menu(), true, "", Mirror::keep, Ghost::hide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chip picks and the pasted-command flag are not compared here; the next two tests hold
        // them.
        const KeyDecision d = routeKey(c.code, c.flags, c.chars, c.context);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_EQ(d.send, c.send);
        EXPECT_EQ(d.mirror, c.mirror);
        EXPECT_EQ(d.ghost, c.ghost);
    }
}

// The digits count from 1 and pickChip from 0, so with two chips Control-2 gives 1. Control-3 is
// past the count and gives -1, the value for no pick; 0 could not serve for that, since it is the
// first chip.
TEST(KeyRouteTest, ApprovalChipsTakeControlDigitsUpToTheirCount) {
    const KeyContext twoChips{.approvalChips = 2};
    EXPECT_EQ(routeKey(-1, control, "2", twoChips).pickChip, 1);
    EXPECT_TRUE(routeKey(-1, control, "2", twoChips).consumed);
    EXPECT_EQ(routeKey(-1, control, "3", twoChips).pickChip, -1);
    EXPECT_EQ(routeKey(-1, control, "1", prompt()).pickChip, -1);
}

// The flag is set even for keys that pass straight to the program, such as Left and a plain
// letter.
TEST(KeyRouteTest, OnlyReturnKeepsAPastedCommand) {
    EXPECT_FALSE(routeKey(keycode::returnKey, 0, "\r", prompt()).clearPastedCommand);
    EXPECT_TRUE(routeKey(keycode::left, 0, "", prompt()).clearPastedCommand);
    EXPECT_TRUE(routeKey(-1, 0, "x", prompt()).clearPastedCommand);
}

TEST(KeyRouteTest, QtKeysAndModifiersMapToOneTable) {
    // Each code must survive the trip to a Qt key and back, so the two mappings have to change
    // together.
    for (int code : {keycode::returnKey, keycode::tab, keycode::deleteKey, keycode::home, keycode::left, keycode::up,
                     keycode::pageDown}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(codeForQtKey(qtKeyForCode(code, {})), code);
    }
    // A letter's Qt key comes from its character, not from the code. The way back gives no code
    // for Key_A, so a letter has to be routed by its chars.
    EXPECT_EQ(qtKeyForCode(0, "a"), Qt::Key_A);
    EXPECT_EQ(codeForQtKey(Qt::Key_A), std::nullopt);
    // Control with Shift becomes command alone, and the shift bit is not reported beside it.
    // Control by itself stays control, which keeps chords such as Control-C apart from command
    // chords.
    EXPECT_EQ(flagsForQtModifiers(Qt::ControlModifier | Qt::ShiftModifier, false), command);
    EXPECT_EQ(flagsForQtModifiers(Qt::ControlModifier, false), control);
    EXPECT_EQ(flagsForQtModifiers(Qt::AltModifier | Qt::ShiftModifier, false), shift | option);
    // Caps Lock comes in as a separate argument because Qt's keyboard modifiers have no flag for
    // it.
    EXPECT_EQ(flagsForQtModifiers(Qt::NoModifier, true), caps);
}

}  // namespace
}  // namespace tarnwick
