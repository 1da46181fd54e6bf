// Keys typed into the view as Qt events reach the program as the legacy
// encodings.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "Ansiloom/View/KeyInput.h"
#include "ViewTestSupport.h"

namespace ansiloom::view {
namespace {

using test::RecordingOwner;

// Drives a view with key presses and compares the bytes its delegate records with the legacy
// sequences expected, then tests two underlying functions without a view. The fixture's type()
// clears the record, delivers one press and returns what was recorded by then, so one row's output
// can't leak into the next. Modes and settings stay on the view until changed back, while each
// fixture test starts with a new view.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::string sent;
};

class KeyInputTest : public ::testing::Test {
protected:
    KeyInputTest() : view(nullptr, test::inlineOptions()) {
        view.terminalDelegate = &owner;
        view.resize(640, 400);
        view.show();
        view.setFocus();
    }
    // Sends the press without a release. sendEvent() runs the view's handler before it returns, so
    // the bytes can be read straight away and the event can live on the stack.
    std::string type(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        owner.sent.clear();
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&view, &press);
        return owner.sent;
    }
    // Declared before the view, so it is destroyed after it and the delegate pointer stays good
    // for the view's whole life.
    RecordingOwner owner;
    TerminalView view;
};

TEST_F(KeyInputTest, LegacyEncodings) {
    const auto none = Qt::NoModifier;
    // Some literals are written oddly for the sake of C++. "\x1b" "b" must not be joined, since b
    // is a hex digit and would become part of the escape. The zero byte is built with
    // std::string(1, '\0'), as a plain "\0" literal would convert to an empty string and look like
    // a key that sends nothing.
    const KeyCase cases[] = {
        {"letter", Qt::Key_A, none, "a", "a"},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {"return", Qt::Key_Return, none, "\r", "\r"},
        {"tab", Qt::Key_Tab, none, "\t", "\t"},
        {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z"},
        {"backspace", Qt::Key_Backspace, none, "\b", "\x7f"},
        {"escape", Qt::Key_Escape, none, "\x1b", "\x1b"},
        {"control c", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {"control space", Qt::Key_Space, Qt::ControlModifier, " ", std::string(1, '\0')},
        {"control 6", Qt::Key_6, Qt::ControlModifier, "6", "\x1e"},
        {"control bracket", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "\x1b"},
        {"control right", Qt::Key_Right, Qt::ControlModifier, "", "\x1b[1;5C"},
        {"control left", Qt::Key_Left, Qt::ControlModifier, "", "\x1b[1;5D"},
        {"control e acute sends nothing", 0xE9, Qt::ControlModifier, QString::fromUtf8("\u00e9"), ""},
        {"alt x is meta", Qt::Key_X, Qt::AltModifier, "x", "\x1b" "x"},
        {"alt left is word back", Qt::Key_Left, Qt::AltModifier, "", "\x1b" "b"},
        {"alt right is word forward", Qt::Key_Right, Qt::AltModifier, "", "\x1b" "f"},
        {"up", Qt::Key_Up, none, "", "\x1b[A"},
        {"down", Qt::Key_Down, none, "", "\x1b[B"},
        {"left", Qt::Key_Left, none, "", "\x1b[D"},
        {"home", Qt::Key_Home, none, "", "\x1b[H"},
        {"end", Qt::Key_End, none, "", "\x1b[F"},
        {"forward delete", Qt::Key_Delete, none, "", "\x1b[3~"},
        {"f1", Qt::Key_F1, none, "", "\x1bOP"},
        {"f5", Qt::Key_F5, none, "", "\x1b[15~"},
        {"f12", Qt::Key_F12, none, "", "\x1b[24~"},
        {"f13 has no legacy bytes", Qt::Key_F13, none, "", ""},
        {"page up scrolls the normal screen", Qt::Key_PageUp, none, "", ""},
        {"multi-byte text", 0xE9, none, QString::fromUtf8("\u00e9"), "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(type(c.key, c.modifiers, c.text), c.sent);
    }
}

TEST_F(KeyInputTest, ModesAndSettingsChangeTheBytes) {
    // Sets the mode straight on the terminal state, so no escape sequence has to be parsed first.
    // Up then changes from \x1b[A to \x1bOA.
    view.withTerminalState([&] { view.getTerminal().modes.applicationCursor = true; });
    EXPECT_EQ(type(Qt::Key_Up, Qt::NoModifier, ""), "\x1bOA");
    EXPECT_EQ(type(Qt::Key_Home, Qt::NoModifier, ""), "\x1bOH");
    EXPECT_EQ(type(Qt::Key_PageUp, Qt::NoModifier, ""), "");  // the function-key path scrolls
    view.withTerminalState([&] { view.getTerminal().modes.applicationCursor = false; });

    view.backspaceSendsControlH = true;
    EXPECT_EQ(type(Qt::Key_Backspace, Qt::NoModifier, "\b"), "\b");
    view.backspaceSendsControlH = false;

    // Option+Command+O turns meta off: Alt+x then goes through as its text.
    type(Qt::Key_O, Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier, "o");
    EXPECT_FALSE(view.optionAsMetaKey);
    // U+2248 goes out as its three UTF-8 bytes with no escape in front, whereas Alt+x with meta on
    // gives \x1b followed by x.
    EXPECT_EQ(type(Qt::Key_X, Qt::AltModifier, QString::fromUtf8("\u2248")), "\xe2\x89\x88");
}

TEST_F(KeyInputTest, PageKeysOnTheAlternateScreenGoToTheProgram) {
    // On the normal screen the same Page Up press sends nothing, because the view scrolls instead.
    view.withTerminalState([&] { view.getTerminal().activateAltBuffer(std::nullopt); });
    EXPECT_EQ(type(Qt::Key_PageUp, Qt::NoModifier, ""), "\x1b[5~");
    EXPECT_EQ(type(Qt::Key_PageDown, Qt::NoModifier, ""), "\x1b[6~");
}

TEST(KeyInput, ControlBytesOfCharacters) {
    struct Case {
        const char* name;
        QString characters;
        // Empty means the text has no control byte, which differs from {0}, the single zero byte
        // of space. Letters keep their low five bits, so c (0x63) and C (0x43) both give 3. The
        // digit 6 gives 30 like the caret (0x5e), while the digit 1 gives nothing.
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"lower c", "c", {3}},  {"upper C", "C", {3}}, {"bracket", "[", {27}}, {"backslash", "\\", {28}},
        {"six", "6", {30}},     {"caret", "^", {30}},  {"space", " ", {0}},    {"underscore", "_", {31}},
        {"digit one", "1", {}}, {"e acute", QString::fromUtf8("\u00e9"), {}}, {"two letters", "ab", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyControlToEventCharacters(c.characters), c.bytes);
    }
}

TEST(KeyInput, CommandsInLegacyMode) {
    struct Case {
        // Matched with its trailing colon: moveUp without it is unhandled.
        const char* selector;
        // Does more than change \x1b[ to \x1bO: it turns scrollPageUp: from a scroll into sent
        // bytes, and pageDownAndModifySelection: from sent bytes into unhandled.
        bool appCursor;
        CommandResult::Kind kind;
        std::string bytes;
        bool controlH = false;
    } cases[] = {
        {"scrollPageUp:", false, CommandResult::Kind::pageUp, ""},
        {"scrollPageUp:", true, CommandResult::Kind::send, "\x1b[5~"},
        {"pageDown:", false, CommandResult::Kind::pageDown, ""},
        {"pageDownAndModifySelection:", false, CommandResult::Kind::send, "\x1b[6~"},
        {"pageDownAndModifySelection:", true, CommandResult::Kind::unhandled, ""},
        {"moveToLeftEndOfLine:", false, CommandResult::Kind::send, "\x1b" "b"},
        {"moveToRightEndOfLine:", false, CommandResult::Kind::send, "\x1b" "f"},
        {"insertNewline:", false, CommandResult::Kind::send, "\r"},
        {"cancelOperation:", false, CommandResult::Kind::send, "\x1b"},
        {"insertTab:", false, CommandResult::Kind::send, "\t"},
        {"insertBacktab:", false, CommandResult::Kind::send, "\x1b[Z"},
        {"deleteBackward:", false, CommandResult::Kind::send, "\x7f"},
        {"deleteBackward:", false, CommandResult::Kind::send, "\b", true},
        {"moveUp:", true, CommandResult::Kind::send, "\x1bOA"},
        {"moveToBeginningOfLine:", false, CommandResult::Kind::send, "\x1b[H"},
        {"scrollToBeginningOfDocument:", false, CommandResult::Kind::send, "\x1b[H"},
        {"scrollToEndOfDocument:", true, CommandResult::Kind::send, "\x1bOF"},
        {"moveUpAndModifySelection:", false, CommandResult::Kind::unhandled, ""},
        {"moveUp", false, CommandResult::Kind::unhandled, ""},
        {"", false, CommandResult::Kind::unhandled, ""},
    };
    for (const auto& c : cases) {
        // Some selectors appear in two rows, so the flags are added to tell them apart in a
        // failure.
        SCOPED_TRACE(std::string(c.selector) + (c.appCursor ? " app" : "") + (c.controlH ? " ^H" : ""));
        const CommandResult r = legacyCommand(c.selector, c.appCursor, c.controlH);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), c.bytes);
    }
}

}  // namespace
}  // namespace ansiloom::view
