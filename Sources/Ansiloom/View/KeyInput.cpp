/*
 * Turns a Qt key event into a KeyRecord and works out what that key does in legacy mode.
 * KeyRecord::from comes first; legacyKeyDown then answers with bytes to send, a page scroll, or
 * the interpret route. For that route interpretKey names an editing command or gives text, and
 * legacyCommand turns the command's name into bytes that depend on the cursor and backspace modes
 * passed in. viewShortcut is a separate test on the key and its modifiers. The code here holds no
 * state apart from a constant command table built on first use.
 */
#include "Ansiloom/View/KeyInput.h"

#include <array>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Ansiloom/Terminal/EscapeSequences.h"
#include "Ansiloom/View/KeyboardLayout.h"

namespace ansiloom::view {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }
Bytes utf8Bytes(const QString& s) {
    const QByteArray u = s.toUtf8();
    return {u.begin(), u.end()};
}

constexpr Qt::KeyboardModifiers commandModifiers = Qt::ControlModifier | Qt::ShiftModifier;

// Both flags must be held: Ctrl+C fails the test and Ctrl+Shift+C passes. Extra modifiers do not
// matter, so callers test Alt themselves.
bool hasCommand(Qt::KeyboardModifiers m) { return (m & commandModifiers) == commandModifiers; }

// Works in code points, not UTF-16 units, so a surrogate pair comes back as one character. 0
// stands for no character.
char32_t firstScalar(const QString& s) {
    if (s.isEmpty()) return 0;
    const auto ucs = s.toUcs4();
    return ucs.isEmpty() ? 0 : ucs.front();
}

}  // namespace

KeyRecord KeyRecord::from(const QKeyEvent& event) {
    // Filled by position, so the order here has to follow the field order of KeyRecord. eventType,
    // capsLock and unshifted start from their defaults.
    KeyRecord r{event.key(),
                event.text(),
                event.modifiers(),
                event.nativeScanCode(),
                event.nativeVirtualKey(),
                event.modifiers().testFlag(Qt::KeypadModifier),
                event.isAutoRepeat()};
    // Release is tested before repeat: the release half of an auto-repeat pair is recorded as
    // release with autoRepeat true, the press half as repeatPress.
    if (event.type() == QEvent::KeyRelease)
        r.eventType = KittyKeyboardEventType::release;
    else if (event.isAutoRepeat())
        r.eventType = KittyKeyboardEventType::repeatPress;
    // X and Wayland both hand over the XKB modifier state; offscreen gives 0.
    constexpr std::uint32_t lockMask = 1u << 1;
    // Bit 1 of the X state is the Lock modifier, which Qt's own modifier flags leave out. A state
    // of 0x12 has it set.
    r.capsLock = (event.nativeModifiers() & lockMask) != 0;
    // The same native state carries the layout group in bits 13 and 14, so the lookup uses the
    // layout that was in effect for this event.
    r.unshifted = unshiftedCharacter(r.nativeScanCode, event.nativeModifiers());
    return r;
}

std::optional<char32_t> functionKeyScalar(int key) {
    switch (key) {
        case Qt::Key_Up: return 0xF700;
        case Qt::Key_Down: return 0xF701;
        case Qt::Key_Left: return 0xF702;
        case Qt::Key_Right: return 0xF703;
        case Qt::Key_Insert: return 0xF727;
        case Qt::Key_Delete: return 0xF728;
        case Qt::Key_Home: return 0xF729;
        case Qt::Key_End: return 0xF72B;
        case Qt::Key_PageUp: return 0xF72C;
        case Qt::Key_PageDown: return 0xF72D;
        case Qt::Key_Print: return 0xF72E;
        case Qt::Key_ScrollLock: return 0xF72F;
        case Qt::Key_Pause: return 0xF730;
        case Qt::Key_Menu: return 0xF735;
        default: break;
    }
    // F5 gives 0xF704 + 4 = 0xF708 and F35 gives 0xF726, one below Insert. This relies on Qt
    // numbering F1 to F35 without gaps.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<char32_t>(0xF704 + (key - Qt::Key_F1));
    return std::nullopt;
}

QString charactersIgnoringModifiers(const KeyRecord& r) {
    if (auto scalar = functionKeyScalar(r.key)) return QString::fromUcs4(&*scalar, 1);
    switch (r.key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return QStringLiteral("\r");
        case Qt::Key_Tab: return QStringLiteral("\t");
        case Qt::Key_Backtab: return QString(QChar(0x19));
        case Qt::Key_Backspace: return QString(QChar(0x7F));
        case Qt::Key_Escape: return QString(QChar(0x1B));
        default: break;
    }
    // Qt reports Key_A for both cases of the letter, so Shift picks the case and Caps Lock has no
    // effect. Ctrl+C gives "c" here even when the event's text is a control character.
    if (r.key >= Qt::Key_A && r.key <= Qt::Key_Z) {
        const QChar letter(static_cast<char16_t>(r.key));
        return r.modifiers.testFlag(Qt::ShiftModifier) ? QString(letter) : QString(letter.toLower());
    }
    // Qt numbers printable keys by their Unicode value and its special keys from 0x01000000 up;
    // the upper bound sends the special ones on to r.text.
    if (r.key >= 0x20 && r.key < 0x110000 && r.key != Qt::Key_unknown) {
        const char32_t scalar = static_cast<char32_t>(r.key);
        return QString::fromUcs4(&scalar, 1);
    }
    return r.text;
}

// Looks at no modifier but Shift, so Ctrl and Alt have to be dealt with before this, as
// legacyKeyDown does.
Interpretation interpretKey(const KeyRecord& r) {
    const bool shift = r.modifiers.testFlag(Qt::ShiftModifier);
    auto command = [](const char* s) { return Interpretation{s, {}}; };
    switch (r.key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return command("insertNewline:");
        case Qt::Key_Tab: return command(shift ? "insertBacktab:" : "insertTab:");
        case Qt::Key_Backtab: return command("insertBacktab:");
        case Qt::Key_Backspace: return command("deleteBackward:");
        case Qt::Key_Escape: return command("cancelOperation:");
        case Qt::Key_Up: return command(shift ? "moveUpAndModifySelection:" : "moveUp:");
        case Qt::Key_Down: return command(shift ? "moveDownAndModifySelection:" : "moveDown:");
        case Qt::Key_Left: return command(shift ? "moveLeftAndModifySelection:" : "moveLeft:");
        case Qt::Key_Right: return command(shift ? "moveRightAndModifySelection:" : "moveRight:");
        // Despite the scroll names, legacyCommand answers the unshifted Home and End commands with
        // key sequences. The Shift variants are not in its table and come back unhandled.
        case Qt::Key_Home:
            return command(shift ? "moveToBeginningOfDocumentAndModifySelection:" : "scrollToBeginningOfDocument:");
        case Qt::Key_End: return command(shift ? "moveToEndOfDocumentAndModifySelection:" : "scrollToEndOfDocument:");
        case Qt::Key_PageUp: return command(shift ? "pageUpAndModifySelection:" : "scrollPageUp:");
        case Qt::Key_PageDown: return command(shift ? "pageDownAndModifySelection:" : "scrollPageDown:");
        case Qt::Key_Delete: return command("deleteForward:");
        default: break;
    }
    // Function keys without a command above, such as Insert or F13, end here so that their text is
    // not committed. legacyCommand reports "noop:" as unhandled.
    if (functionKeyScalar(r.key)) return command("noop:");
    return Interpretation{{}, r.text};
}

std::vector<std::uint8_t> applyControlToEventCharacters(const QString& characters) {
    const QByteArray utf8 = characters.toUtf8();
    // Counted in UTF-8 bytes: "é" takes two and gives nothing, like an empty string.
    if (utf8.size() != 1) return {};
    const auto c = static_cast<std::uint8_t>(utf8[0]);
    // 'C' is 67 and 67 - 64 = 3; 'c' is 99 and 99 - 96 = 3, so Shift makes no difference.
    if (c >= 'A' && c <= 'Z') return {static_cast<std::uint8_t>(c - 64)};
    if (c >= 'a' && c <= 'z') return {static_cast<std::uint8_t>(c - 96)};
    switch (c) {
        case '[': return {27};
        case '\\': return {28};
        case ']': return {29};
        case '^':
        case '6': return {30};
        case '_': return {31};
        // A vector holding one NUL byte, which is not the same as the empty result for "no control
        // byte".
        case ' ': return {0};
        default: return {};
    }
}

// The first matching branch wins, so the order of the tests is part of the behaviour. Alt without
// optionAsMetaKey falls through and is then ignored.
LegacyKeyStep legacyKeyDown(const KeyRecord& r, bool optionAsMetaKey) {
    using Route = LegacyKeyStep::Route;
    const bool option = r.modifiers.testFlag(Qt::AltModifier);
    const bool control = r.modifiers.testFlag(Qt::ControlModifier);
    const QString characters = charactersIgnoringModifiers(r);
    const char32_t first = firstScalar(characters);

    // Has to precede the Meta and Control branches, which would otherwise turn these chords into
    // bytes. Shift is held here, so the letter arrives as "O" and the comparison ignores case.
    if (option && hasCommand(r.modifiers)) {
        LegacyKeyStep step{Route::interpret, {}, characters.compare(QLatin1String("o"), Qt::CaseInsensitive) == 0};
        return step;
    }
    if (optionAsMetaKey && option) {
        // A press of Alt alone has no characters and must not send a lone ESC.
        if (characters.isEmpty()) return {Route::nothing, {}, false};
        if (first == 0xF703) return {Route::send, bytesOf(EscapeSequences::emacsForward), false};
        if (first == 0xF702) return {Route::send, bytesOf(EscapeSequences::emacsBack), false};
        // Meta is an ESC prefix: Alt+x sends 1B 78. Control is not applied in this branch, so
        // Ctrl+Alt+c sends 1B 63.
        Bytes bytes{0x1B};
        const Bytes rest = utf8Bytes(characters);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return {Route::send, bytes, false};
    }
    // Ctrl+Shift without Alt also lands here and Ctrl+Shift+C yields byte 3, so a caller that
    // wants viewShortcut's keys has to ask it first.
    if (control) {
        if (characters.isEmpty()) return {Route::interpret, {}, false};
        if (first == 0xF703) return {Route::send, bytesOf(EscapeSequences::controlRight), false};
        if (first == 0xF702) return {Route::send, bytesOf(EscapeSequences::controlLeft), false};
        return {Route::send, applyControlToEventCharacters(characters), false};
    }
    if (functionKeyScalar(r.key)) {
        if (first == 0) return {Route::nothing, {}, false};
        // F1 to F12 take indexes 0 to 11 of cmdF. F13 and up go on to interpret.
        if (first >= 0xF704 && first <= 0xF70F)
            return {Route::send, bytesOf(EscapeSequences::cmdF[first - 0xF704]), false};
        // Sent from here because "deleteForward:" has no entry in legacyCommands.
        if (first == 0xF728) return {Route::send, bytesOf(EscapeSequences::cmdDelKey), false};
        if (first == 0xF72C) return {Route::pageUp, {}, false};
        if (first == 0xF72D) return {Route::pageDown, {}, false};
        // Arrows, Home and End depend on the cursor mode, which this function is not given;
        // legacyCommand is.
        return {Route::interpret, {}, false};
    }
    return {Route::interpret, {}, false};
}

namespace {

using CommandFn = CommandResult (*)(bool appCursor, bool backspaceSendsControlH);
using E = EscapeSequences;

CommandResult sendBytes(std::span<const std::uint8_t> s) { return {CommandResult::Kind::send, bytesOf(s)}; }

// In application cursor mode the program gets the key; otherwise the result asks for a scroll and
// carries no bytes.
CommandResult pageUpCommand(bool appCursor, bool) {
    return appCursor ? sendBytes(E::cmdPageUp) : CommandResult{CommandResult::Kind::pageUp, {}};
}

CommandResult pageDownCommand(bool appCursor, bool) {
    return appCursor ? sendBytes(E::cmdPageDown) : CommandResult{CommandResult::Kind::pageDown, {}};
}

CommandResult homeCommand(bool appCursor, bool) { return sendBytes(appCursor ? E::moveHomeApp : E::moveHomeNormal); }
CommandResult endCommand(bool appCursor, bool) { return sendBytes(appCursor ? E::moveEndApp : E::moveEndNormal); }

// Editing command name to what it sends; names missing here are unhandled.
const std::unordered_map<std::string_view, CommandFn>& legacyCommands() {
    // The string_view keys point at string literals, which live as long as the program. A key
    // built from a temporary string would dangle.
    static const std::unordered_map<std::string_view, CommandFn> table{
        {"insertNewline:", [](bool, bool) { return sendBytes(E::cmdRet); }},
        {"cancelOperation:", [](bool, bool) { return sendBytes(E::cmdEsc); }},
        {"deleteBackward:",
         [](bool, bool controlH) {
             return CommandResult{CommandResult::Kind::send, {static_cast<std::uint8_t>(controlH ? 8 : 0x7F)}};
         }},
        {"moveUp:", [](bool app, bool) { return sendBytes(app ? E::moveUpApp : E::moveUpNormal); }},
        {"moveDown:", [](bool app, bool) { return sendBytes(app ? E::moveDownApp : E::moveDownNormal); }},
        {"moveLeft:", [](bool app, bool) { return sendBytes(app ? E::moveLeftApp : E::moveLeftNormal); }},
        {"moveRight:", [](bool app, bool) { return sendBytes(app ? E::moveRightApp : E::moveRightNormal); }},
        {"insertTab:", [](bool, bool) { return sendBytes(E::cmdTab); }},
        {"insertBacktab:", [](bool, bool) { return sendBytes(E::cmdBackTab); }},
        {"moveToBeginningOfLine:", homeCommand},
        {"scrollToBeginningOfDocument:", homeCommand},
        {"moveToEndOfLine:", endCommand},
        {"scrollToEndOfDocument:", endCommand},
        {"scrollPageUp:", pageUpCommand},
        {"pageUp:", pageUpCommand},
        {"scrollPageDown:", pageDownCommand},
        {"pageDown:", pageDownCommand},
        // Only outside application cursor mode.
        {"pageDownAndModifySelection:",
         [](bool app, bool) { return app ? CommandResult{} : sendBytes(E::cmdPageDown); }},
        {"moveToLeftEndOfLine:", [](bool, bool) { return sendBytes(E::emacsBack); }},
        {"moveToRightEndOfLine:", [](bool, bool) { return sendBytes(E::emacsForward); }},
    };
    return table;
}

}  // namespace

CommandResult legacyCommand(const std::string& selector, bool appCursor, bool backspaceSendsControlH) {
    const auto& table = legacyCommands();
    // Needs the full name with its trailing colon; "moveUp" would not match.
    const auto it = table.find(selector);
    if (it == table.end()) return {CommandResult::Kind::unhandled, {}};
    return it->second(appCursor, backspaceSendsControlH);
}

ViewShortcut viewShortcut(const KeyRecord& r) { return viewShortcut(r.key, r.modifiers); }

ViewShortcut viewShortcut(int key, Qt::KeyboardModifiers modifiers) {
    if (!hasCommand(modifiers)) return ViewShortcut::none;
    // Shift already belongs to the Command chord, so Alt is what tells findPrevious from findNext.
    // Other keys with Alt are left alone.
    if (modifiers.testFlag(Qt::AltModifier)) return key == Qt::Key_G ? ViewShortcut::findPrevious : ViewShortcut::none;
    switch (key) {
        case Qt::Key_F: return ViewShortcut::find;
        case Qt::Key_G: return ViewShortcut::findNext;
        case Qt::Key_E: return ViewShortcut::useSelectionForFind;
        case Qt::Key_A: return ViewShortcut::selectAll;
        case Qt::Key_L: return ViewShortcut::lookUp;
        case Qt::Key_C: return ViewShortcut::copy;
        case Qt::Key_V: return ViewShortcut::paste;
        default: return ViewShortcut::none;
    }
}

}  // namespace ansiloom::view
