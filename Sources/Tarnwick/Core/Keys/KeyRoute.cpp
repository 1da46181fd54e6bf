/*
 * Translates between Qt keys and the driver's key codes, and decides what a key press means for
 * the terminal's prompt helpers. routeKey acts on nothing itself: it fills a KeyDecision from the
 * key, the flags and the context, and the caller carries it out. Its branches run in order of
 * precedence: approval chips first, then the named keys, then letters with modifiers. Where
 * consumed stays false, the decision only notes side effects of the key.
 */
#include "Tarnwick/Core/Keys/KeyRoute.h"

#include <array>
#include <charconv>
#include <utility>

namespace tarnwick {

namespace {

// One table both ways: the driver's key codes to Qt keys and back.
constexpr std::array<std::pair<int, int>, 14> codeTable{{
    {keycode::returnKey, Qt::Key_Return},
    {keycode::keypadEnter, Qt::Key_Enter},
    {keycode::tab, Qt::Key_Tab},
    {keycode::deleteKey, Qt::Key_Backspace},
    {keycode::forwardDelete, Qt::Key_Delete},
    {keycode::escape, Qt::Key_Escape},
    {keycode::left, Qt::Key_Left},
    {keycode::right, Qt::Key_Right},
    {keycode::down, Qt::Key_Down},
    {keycode::up, Qt::Key_Up},
    {keycode::home, Qt::Key_Home},
    {keycode::end, Qt::Key_End},
    {keycode::pageUp, Qt::Key_PageUp},
    {keycode::pageDown, Qt::Key_PageDown},
}};

// Keeps the low five bits, as a terminal does for Ctrl with a letter: 'u' (0x75) gives 0x15.
constexpr char ctrl(char letter) { return static_cast<char>(letter & 0x1f); }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

int qtKeyForCode(long long code, const QString& chars) {
    for (const auto& [c, key] : codeTable)
        if (c == code) return key;
    // Qt names letter keys by their upper-case code, so "d" gives 0x44, which is Qt::Key_D.
    if (chars.size() == 1 && chars[0].isLetterOrNumber()) return chars[0].toUpper().unicode();
    return chars.isEmpty() ? 0 : chars[0].unicode();
}

// Empty for keys outside the table, letters among them.
std::optional<int> codeForQtKey(int qtKey) {
    for (const auto& [code, key] : codeTable)
        if (key == qtKey) return code;
    return std::nullopt;
}

bool isModifierOnlyKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock: return true;
        default: return false;
    }
}

std::uint32_t flagsForQtModifiers(Qt::KeyboardModifiers mods, bool capsLock) {
    std::uint32_t flags = capsLock ? keymod::capsLock : 0;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    // Both together must be tested first: they become command in place of control and shift, which
    // is how Ctrl+Shift+V reaches the paste branch of routeKey. Meta adds no flag.
    if (ctrl && shift)
        flags |= keymod::command;
    else if (ctrl)
        flags |= keymod::control;
    else if (shift)
        flags |= keymod::shift;
    if (mods & Qt::AltModifier) flags |= keymod::option;
    if (mods & Qt::KeypadModifier) flags |= keymod::numericPad;
    return flags;
}

KeyDecision routeKey(int code, std::uint32_t rawFlags, std::string_view chars, const KeyContext& cx) {
    using Mirror = KeyDecision::Mirror;
    using Ghost = KeyDecision::Ghost;
    // The masked value serves exact comparisons; the bit tests near the end use rawFlags, as they
    // ask only whether a modifier is among those held.
    const std::uint32_t mods = rawFlags & keymod::compareMask;
    const bool editable = cx.normalScreen && !cx.secretInput;
    KeyDecision d;
    const bool isReturn = code == keycode::returnKey || code == keycode::keypadEnter;
    // Set up front, so it holds for the early returns below as well.
    if (!isReturn) d.clearPastedCommand = true;

    // Control with a digit picks a chip, counted from 0 in the result: "2" gives 1. The whole text
    // must be the number, and "3" with two chips showing goes on to the ordinary routing.
    if (mods == keymod::control && cx.approvalChips > 0) {
        int n = 0;
        const auto [ptr, ec] = std::from_chars(chars.data(), chars.data() + chars.size(), n);
        if (ec == std::errc{} && ptr == chars.data() + chars.size() && n >= 1 && n <= 3 && n <= cx.approvalChips) {
            d.pickChip = n - 1;
            d.consumed = true;
            return d;
        }
    }

    switch (code) {
        case keycode::returnKey:
        case keycode::keypadEnter:
            // Shift alone makes a newline; Return with any other modifiers, or none, is captured
            // as Enter and not consumed.
            if (mods == keymod::shift) {
                d.shiftEnterNewline = true;
                d.mirror = Mirror::reset;
                d.consumed = true;
            } else {
                d.mirror = Mirror::enterCapture;
            }
            return d;
        case keycode::tab:
            // The menu comes before the ghost when both are shown. Tab with a modifier takes
            // neither branch and resets the mirror.
            if (cx.menuShown && mods == 0) {
                d.menuStep = 1;
                d.consumed = true;
            } else if (cx.ghostShown && mods == 0) {
                d.ghost = Ghost::accept;
                d.consumed = true;
            } else {
                d.notePromptEnd = true;
                d.mirror = Mirror::reset;
            }
            return d;
        case keycode::deleteKey:
        case keycode::forwardDelete:
            d.logDelete = true;
            d.clearPendingNext = true;
            // Sends 0x15 in place of the key. Where the line is not editable, the same chord falls
            // to the last branch and just resets the mirror.
            if (code == keycode::deleteKey && editable && mods == keymod::command) {
                d.send = std::string(1, ctrl('u'));
                d.mirror = Mirror::empty;
                d.ghost = Ghost::hide;
                d.consumed = true;
            } else if (mods == 0) {
                d.mirror = Mirror::dropLast;
                d.needsGhostRefresh = true;
            } else {
                d.mirror = Mirror::reset;
            }
            return d;
        case keycode::escape:
            // Modifiers are not looked at here. With a menu open, Escape closes it and leaves the
            // agent running.
            if (cx.menuShown) {
                d.ghost = Ghost::hide;
                d.consumed = true;
            } else {
                d.cancelAgent = true;
            }
            return d;
        case keycode::home:
        case keycode::end:
            if (editable && mods == 0) {
                // Home sends 0x01 and End 0x05, the line-start and line-end keys of Emacs-style
                // line editing.
                d.send = std::string(1, ctrl(code == keycode::home ? 'a' : 'e'));
                if (code == keycode::home) d.mirror = Mirror::reset;
                d.consumed = true;
            }
            return d;
        case keycode::left:
            // Command-Left and Command-Shift-Left move pane focus here.
            if (editable && mods == keymod::option) {
                // Two literals, because a hex escape takes every hex digit that follows: in one
                // literal the b would become part of the number.
                d.send =
                    "\x1b"
                    "b";
                d.consumed = true;
            }
            d.mirror = Mirror::reset;
            return d;
        case keycode::right:
            // Must return before the mirror reset below. Plain Right takes the whole ghost,
            // Control-Right one word.
            if (cx.ghostShown && (mods == 0 || mods == keymod::control)) {
                d.ghost = mods == 0 ? Ghost::accept : Ghost::acceptWord;
                d.consumed = true;
                return d;
            }
            if (editable && mods == keymod::option) {
                d.send =
                    "\x1b"
                    "f";
                d.consumed = true;
            }
            d.mirror = Mirror::reset;
            return d;
        case keycode::down:
        case keycode::up:
            if (cx.menuShown && mods == 0) {
                d.menuStep = code == keycode::down ? 1 : -1;
                d.consumed = true;
            } else {
                d.notePromptEnd = true;
                d.mirror = Mirror::reset;
            }
            return d;
        default: break;
    }

    // Lower case, so a "V" typed with Shift or Caps Lock still matches "v".
    const std::string key = lower(chars);
    if (mods == keymod::control) {
        // Without a ghost these two keys pass on to the reset at the end.
        if (cx.ghostShown && (key == "f" || key == "e")) {
            d.ghost = Ghost::accept;
            d.consumed = true;
            return d;
        }
        // Neither key is consumed; both clear the mirrored line, and only C also cancels the
        // agent.
        if (key == "c" || key == "u") {
            d.cancelAgent = key == "c";
            d.mirror = Mirror::lineClear;
            return d;
        }
    }
    if (mods == keymod::command && key == "v" && cx.pasteboardHasText) {
        // Text without a line feed returns with nothing to confirm and the mirror untouched. With
        // one, the paste is held back only if confirmation is on.
        if (cx.pasteboardHasLineFeed) {
            if (cx.confirmPaste) {
                d.confirmPaste = true;
                d.consumed = true;
            } else {
                d.mirror = Mirror::reset;
            }
        }
        return d;
    }
    // Also reached by Command-V when the clipboard holds no text. The mirror stays as it is.
    if (rawFlags & keymod::command) {
        d.logCommandShortcut = true;
        return d;
    }
    // What remains of Control and Option resets the mirror; a plain character passes through with
    // only clearPastedCommand set.
    if (rawFlags & (keymod::control | keymod::option)) {
        d.notePromptEnd = true;
        d.mirror = Mirror::reset;
    }
    return d;
}

}  // namespace tarnwick
