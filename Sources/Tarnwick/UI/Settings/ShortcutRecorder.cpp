/*
 * Translates Qt key presses into shortcut chords and stores the result as an override for the menu
 * item being recorded. While a recording runs, the application-wide filter passes each press to
 * handle(), which has interpret() classify it, acts on the outcome and ends the recording.
 * interpret() touches no recorder state, so it can be called without a recording. The recording
 * ID, the callback and the installed flag are set by start() and cleared together by stop().
 */
#include "Tarnwick/UI/Settings/ShortcutRecorder.h"

#include <QApplication>
#include <QKeyEvent>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"

namespace tarnwick {

namespace {

std::optional<char32_t> namedKey(int key) {
    switch (key) {
        case Qt::Key_Up: return KeyChord::upArrow;
        case Qt::Key_Down: return KeyChord::downArrow;
        case Qt::Key_Left: return KeyChord::leftArrow;
        case Qt::Key_Right: return KeyChord::rightArrow;
        case Qt::Key_Home: return KeyChord::home;
        case Qt::Key_End: return KeyChord::end;
        case Qt::Key_PageUp: return KeyChord::pageUp;
        case Qt::Key_PageDown: return KeyChord::pageDown;
        case Qt::Key_Delete: return ShortcutRecorder::forwardDelete;
        default: break;
    }
    // Relies on both ranges being contiguous: F5 is four past Key_F1 and becomes `f1` + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return KeyChord::f1 + static_cast<char32_t>(key - Qt::Key_F1);
    return std::nullopt;
}

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock: return true;
        default: return false;
    }
}

// The character a key stands for, lower case; nothing for keys without one.
std::optional<char32_t> characterKey(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return U'\r';
    // Qt reports Shift+Tab as Key_Backtab. Both map to a tab, and Shift is still carried by the
    // modifiers.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return U'\t';
    // In this range Qt's key codes equal the Latin-1 characters, with letters in upper case: Key_K
    // is 0x4B and gives 'k'. Special keys lie far above 0xFF and yield nothing.
    if (key >= 0x20 && key <= 0xFF && key != 0x7F) return QChar(key).toLower().unicode();
    return std::nullopt;
}

}  // namespace

ShortcutRecorder::Outcome ShortcutRecorder::interpret(int qtKey, Qt::KeyboardModifiers modifiers) {
    // Before any look at the modifiers: these two clear or cancel whatever is held.
    if (qtKey == Qt::Key_Backspace) return Clear{};
    if (qtKey == Qt::Key_Escape) return Cancel{};
    // Holding Ctrl for a chord arrives as a key press of its own; without this, it would be
    // refused before the real key came.
    if (isModifierKey(qtKey)) return Ignore{};
    std::uint32_t mods = 0;
    if (modifiers & Qt::ShiftModifier) mods |= KeyChord::shift;
    if (modifiers & Qt::ControlModifier) mods |= KeyChord::ctrl;
    if (modifiers & Qt::AltModifier) mods |= KeyChord::alt;
    if (modifiers & Qt::MetaModifier) mods |= KeyChord::super;
    // Named keys are tried before the modifier test, so F5 alone is a valid chord. Ctrl+Shift+K
    // gives 'k' with two modifiers, while Shift+K is refused below.
    if (const auto named = namedKey(qtKey)) return KeyChord{KeyChord::fromScalar(*named), mods, 1};
    const auto c = characterKey(qtKey);
    // Shift alone never makes a character key a shortcut.
    if (!c || !(mods & (KeyChord::ctrl | KeyChord::alt | KeyChord::super))) return Refuse{};
    return KeyChord{KeyChord::fromScalar(*c), mods, 1};
}

ShortcutRecorder::ShortcutRecorder(QObject* parent) : QObject(parent) {}

ShortcutRecorder::~ShortcutRecorder() { stop(); }

void ShortcutRecorder::start(const std::string& id, std::function<void()> onDone) {
    // Ends a running recording first. Its callback is dropped without being run, and listeners get
    // a change signal for the end as well as for the new start.
    stop();
    recordingID_ = id;
    onDone_ = std::move(onDone);
    if (qApp) {
        qApp->installEventFilter(this);
        installed_ = true;
    }
    Q_EMIT recordingChanged();
}

void ShortcutRecorder::stop() {
    if (installed_ && qApp) qApp->removeEventFilter(this);
    installed_ = false;
    // Safe to repeat: without a recording no signal goes out. The state is cleared before the
    // signal, so listeners already see no recording.
    onDone_ = nullptr;
    if (!recordingID_) return;
    recordingID_.reset();
    Q_EMIT recordingChanged();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!recordingID_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed, so no menu or window shortcut fires; the press follows.
            event->accept();
            return true;
        case QEvent::KeyPress: handle(*static_cast<QKeyEvent*>(event)); return true;
        case QEvent::KeyRelease: return true;
        default: return QObject::eventFilter(watched, event);
    }
}

// Every outcome except Ignore ends the recording, a refused key included. Cancel leaves the
// binding as it was.
void ShortcutRecorder::handle(const QKeyEvent& key) {
    const Outcome outcome = interpret(key.key(), key.modifiers());
    if (std::holds_alternative<Ignore>(outcome)) return;
    const std::string id = *recordingID_;
    if (const auto* chord = std::get_if<KeyChord>(&outcome)) {
        TWDebugLog::log("keybind: " + id + " = " + chord->display());
        KeyBindings::setOverride(id, *chord);
    } else if (std::holds_alternative<Clear>(outcome)) {
        TWDebugLog::log("keybind: " + id + " cleared");
        KeyBindings::setOverride(id, KeyChord{"", 0, 1});
    } else if (std::holds_alternative<Refuse>(outcome)) {
        TWDebugLog::log("keybind: " + id + " refused a key");
        QApplication::beep();
        Q_EMIT refused();
    }
    // Taken out first because stop() clears the member. It runs last so that it can start another
    // recording, which a later stop() would end.
    std::function<void()> done = std::move(onDone_);
    stop();
    if (done) done();
}

}  // namespace tarnwick
