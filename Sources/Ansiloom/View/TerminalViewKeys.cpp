// TerminalView keys: key presses and the view's own shortcuts, editing
// commands, focus, and the bytes the user sends to the program.

#include <QCursor>
#include <QKeyEvent>

#include "Ansiloom/Terminal/EscapeSequences.h"
#include "Ansiloom/View/EchoPaintPrimer.h"
#include "Ansiloom/View/KittyKeyMapping.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewInternal.h"
#include "Ansiloom/View/WindowPaintPacer.h"

namespace ansiloom::view {

namespace {

using detail::uptimeNs;

}  // namespace

// --- Keyboard and focus

bool TerminalView::event(QEvent* event) {
    // Every key goes to the program, including those a window would take as
    // shortcuts, except the view's own Ctrl+Shift commands.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyRecord record = KeyRecord::from(*key);
        if (viewShortcut(record) == ViewShortcut::none) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool) { return false; }

namespace {

// The key a press and its release share.
std::uint32_t keyIdentity(const KeyRecord& r) {
    return r.nativeScanCode != 0 ? r.nativeScanCode : static_cast<std::uint32_t>(r.key) | 0x8000'0000u;
}

// Option+Command here: Ctrl+Shift+Alt.
bool optionCommand(const KeyRecord& r) {
    const auto m = r.modifiers;
    return m.testFlag(Qt::AltModifier) && m.testFlag(Qt::ControlModifier) && m.testFlag(Qt::ShiftModifier);
}

}  // namespace

TerminalView::KeyModes TerminalView::keyModes() {
    if (eventModes_) return *eventModes_;
    return withTerminalState([&] {
        const Terminal& t = *terminal_;
        return KeyModes{t.keyboardEnhancementFlags(), t.modes.applicationCursor, t.modes.bracketedPasteMode};
    });
}

bool TerminalView::runViewShortcut(const KeyRecord& record) {
    switch (viewShortcut(record)) {
        case ViewShortcut::copy: copy(); return true;
        case ViewShortcut::paste: paste(); return true;
        case ViewShortcut::find: showFindBar(true); return true;
        case ViewShortcut::findNext: performFind(true); return true;
        case ViewShortcut::findPrevious: performFind(false); return true;
        case ViewShortcut::useSelectionForFind: useSelectionForFind(); return true;
        case ViewShortcut::selectAll: selectAll(); return true;
        case ViewShortcut::lookUp:
            // Whatever lies under the pointer, as a force click would.
            quickLook(mapFromGlobal(QCursor::pos()));
            return true;
        case ViewShortcut::none:
            break;
    }
    return false;
}

TerminalView::EncodedKey TerminalView::encodeKey(QKeyEvent* event) {
    EncodedKey key;
    const KeyRecord record = KeyRecord::from(*event);
    // Outside the capture: a paste sends as pastes do, and may ask first.
    if (runViewShortcut(record)) return key;
    eventModes_.reset();
    eventModes_ = keyModes();
    struct Reset {
        std::optional<KeyModes>& modes;
        EncodedKey*& captured;
        EncodedKey* outer;
        ~Reset() {
            modes.reset();
            captured = outer;
        }
    } reset{eventModes_, capturedKey_, std::exchange(capturedKey_, &key)};

    if (auto modifier = kittyModifierKey(record)) {
        // X repeats no modifier keys; a repeat here would be a second press.
        if (record.eventType == KittyKeyboardEventType::press) applyModifierKey(record, *modifier);
        return key;
    }
    keysDown_.insert(keyIdentity(record));
    key.reachedProgram = true;
    if (eventModes_->kittyFlags != 0)
        applyKittyKey(record, *eventModes_);
    else
        applyKey(record);
    return key;
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    const EncodedKey key = encodeKey(event);
    if (!key.bytes.empty()) send(std::span<const std::uint8_t>(key.bytes));
    if (key.reachedProgram) putSelectionAway();
}

void TerminalView::putSelectionAway() {
    // Queued behind the output already submitted, so the selection goes away
    // only after what the user has seen. After the key's bytes are on their
    // way: submitting can run the queue here, which was time in front of
    // every echo.
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak] {
        if (auto core = weak.lock(); core && core->selection) core->selection->setActive(false);
    });
}

void TerminalView::keyReleaseEvent(QKeyEvent* event) {
    // X sends a held key as release/press pairs: the press stands for both.
    if (event->isAutoRepeat()) return;
    const KeyRecord record = KeyRecord::from(*event);
    eventModes_.reset();
    eventModes_ = keyModes();
    struct Reset {
        std::optional<KeyModes>& modes;
        ~Reset() { modes.reset(); }
    } reset{eventModes_};

    if (auto modifier = kittyModifierKey(record)) {
        applyModifierKey(record, *modifier);
        return;
    }
    // A key the view kept for itself (copy, paste) was never pressed as far
    // as the program knows: its release is not reported either.
    const auto down = keysDown_.find(keyIdentity(record));
    if (down == keysDown_.end()) return;
    keysDown_.erase(down);
    // The release carries the modifiers held now, as every kitty event does:
    // Ctrl let go before the letter reports the letter's release without
    // Ctrl, and decides by that whether the release is reported at all.
    // Programs that track modifiers follow the modifier keys' own events.
    const std::uint8_t flags = eventModes_->kittyFlags;
    if (!(flags & KittyKeyboardFlags::reportEvents)) return;
    const bool allKeys = flags & KittyKeyboardFlags::reportAllKeys;
    const bool meta = optionAsMetaKey && record.modifiers.testFlag(Qt::AltModifier);
    const bool control = record.modifiers.testFlag(Qt::ControlModifier);
    const auto functional = kittyFunctionalKey(record);
    if (!allKeys && !control && !meta && !functional) return;
    if (functional) {
        KittyKeyEvent e;
        e.key = KittyKey::functional(*functional);
        e.modifiers = kittyModifiers(record, optionAsMetaKey);
        e.eventType = KittyKeyboardEventType::release;
        e.composing = kittyIsComposing_;
        sendKittyEvent(e);
        return;
    }
    auto e = kittyTextEvent(record, KittyKeyboardEventType::release, std::nullopt, kittyIsComposing_, optionAsMetaKey);
    if (!e) return;
    const char32_t s = e->key.scalar;
    if (!allKeys && (s == 0x09 || s == 0x0D || s == 0x7F)) return;
    sendKittyEvent(*e);
}

void TerminalView::applyModifierKey(const KeyRecord& record, KittyFunctionalKey key) {
    const bool release = record.eventType == KittyKeyboardEventType::release;
    const std::uint8_t own = kittyModifierKeyBit(key);
    if (own == KittyKeyboardModifiers::ctrl) linkModifierChanged(!release);
    const std::uint8_t flags = keyModes().kittyFlags;
    if (!(flags & KittyKeyboardFlags::reportAllKeys) || kittyIsComposing_) return;
    if (release && !(flags & KittyKeyboardFlags::reportEvents)) return;
    KittyKeyEvent e;
    e.key = KittyKey::functional(key);
    // Alt counts for modifier keys whatever Option-as-Meta says; the key's
    // own bit is held on its press and gone on its release, whatever order
    // the platform updates its modifier state in.
    e.modifiers = kittyModifiers(record, true);
    if (release)
        e.modifiers &= static_cast<std::uint8_t>(~own);
    else
        e.modifiers |= own;
    e.eventType = release ? KittyKeyboardEventType::release : KittyKeyboardEventType::press;
    e.composing = kittyIsComposing_;
    sendKittyEvent(e);
}

void TerminalView::applyKittyKey(const KeyRecord& record, const KeyModes& modes) {
    pendingKittyKeyEvent_.reset();
    if (optionCommand(record)) {
        if (charactersIgnoringModifiers(record).compare(QLatin1String("o"), Qt::CaseInsensitive) == 0) {
            optionAsMetaKey = !optionAsMetaKey;
            return;
        }
    }
    using T = KittyKeyboardEventType;
    const bool repeat = record.eventType == T::repeatPress;
    const bool events = modes.kittyFlags & KittyKeyboardFlags::reportEvents;
    const bool allKeys = modes.kittyFlags & KittyKeyboardFlags::reportAllKeys;
    const T immediate = repeat && events ? T::repeatPress : T::press;
    const T pending = repeat && events && allKeys ? T::repeatPress : T::press;

    if (auto functional = kittyFunctionalKey(record)) {
        KittyKeyEvent e;
        e.key = KittyKey::functional(*functional);
        e.modifiers = kittyModifiers(record, optionAsMetaKey);
        e.eventType = immediate;
        e.text = kittyTextForFunctionalKey(*functional, record);
        e.composing = kittyIsComposing_;
        if (sendKittyEvent(e)) return;
    }
    const bool meta = optionAsMetaKey && record.modifiers.testFlag(Qt::AltModifier);
    if (record.modifiers.testFlag(Qt::ControlModifier) || meta) {
        if (auto e = kittyTextEvent(record, immediate, std::nullopt, kittyIsComposing_, optionAsMetaKey))
            if (sendKittyEvent(*e)) return;
    }
    pendingKittyKeyEvent_ = PendingKittyKeyEvent{record, pending};
    interpret(record);
}

bool TerminalView::sendKittyEvent(const KittyKeyEvent& event) {
    const KeyModes modes = keyModes();
    const KittyKeyboardEncoder encoder{modes.kittyFlags, modes.applicationCursor, backspaceSendsControlH};
    const auto bytes = encoder.encode(event);
    if (!bytes) return false;
    send(std::span<const std::uint8_t>(*bytes));
    return true;
}

void TerminalView::applyKey(const KeyRecord& record) {
    const LegacyKeyStep step = legacyKeyDown(record, optionAsMetaKey);
    if (step.toggleOptionAsMeta) optionAsMetaKey = !optionAsMetaKey;
    switch (step.route) {
        case LegacyKeyStep::Route::send:
            send(std::span<const std::uint8_t>(step.bytes));
            return;
        case LegacyKeyStep::Route::pageUp:
            pageUp();
            return;
        case LegacyKeyStep::Route::pageDown:
            pageDown();
            return;
        case LegacyKeyStep::Route::nothing:
            return;
        case LegacyKeyStep::Route::interpret:
            break;
    }
    interpret(record);
}

void TerminalView::interpret(const KeyRecord& record) {
    const Interpretation meaning = interpretKey(record);
    if (!meaning.selector.empty()) {
        doCommand(meaning.selector);
    } else if (!meaning.text.isEmpty()) {
        // The owner follows the typed text from the encoded key, so the base
        // encodes it here, with no call back up.
        if (capturedKey_) {
            capturedKey_->typed += meaning.text;
            TerminalView::insertText(meaning.text, false);
        } else {
            insertText(meaning.text, false);
        }
    }
}

void TerminalView::doCommand(const std::string& selector) {
    const KeyModes modes = keyModes();
    if (modes.kittyFlags != 0) {
        const KittyCommand command = kittyCommand(selector, modes.applicationCursor);
        switch (command.kind) {
            case KittyCommand::Kind::pageUp:
                pageUp();
                return;
            case KittyCommand::Kind::pageDown:
                pageDown();
                return;
            case KittyCommand::Kind::key: {
                KittyKeyEvent e;
                e.key = KittyKey::functional(command.key);
                if (pendingKittyKeyEvent_) e.modifiers = kittyModifiers(pendingKittyKeyEvent_->record, optionAsMetaKey);
                if (command.addShift) e.modifiers |= KittyKeyboardModifiers::shift;
                e.composing = kittyIsComposing_;
                if (sendKittyEvent(e)) return;
                break;
            }
            case KittyCommand::Kind::none:
                break;
        }
    }
    const CommandResult result = legacyCommand(selector, modes.applicationCursor, backspaceSendsControlH);
    switch (result.kind) {
        case CommandResult::Kind::send:
            send(std::span<const std::uint8_t>(result.bytes));
            return;
        case CommandResult::Kind::pageUp:
            pageUp();
            return;
        case CommandResult::Kind::pageDown:
            pageDown();
            return;
        case CommandResult::Kind::unhandled:
            TARNWICK_LOG(LogCategory::terminal, "Unhandle selector ", selector);
            return;
    }
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    setHasFocus(true);
    caretView_->updateCursorStyle();
    if (reportsWidgetFocus) reportFocus(true);
}

void TerminalView::reportFocus(bool focused) {
    std::weak_ptr<TerminalHost> weakHost = host_;
    host_->submitUser([weakHost, focused] {
        if (auto h = weakHost.lock(); h && h->terminalRef) h->terminalRef->setTerminalFocus(focused);
    });
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    caretView_->updateAnimation(false);
    setHasFocus(false);
    if (reportsWidgetFocus) reportFocus(false);
}

// --- Sending

void TerminalView::send(std::span<const std::uint8_t> data) {
    if (capturedKey_) {
        capturedKey_->bytes.insert(capturedKey_->bytes.end(), data.begin(), data.end());
        return;
    }
    inputWillSend();
    if (terminalDelegate) terminalDelegate->send(*this, data);
    inputSent();
}

void TerminalView::inputWillSend() {
    {
        std::lock_guard lock(userInputLock_);
        lastUserInputUptimeNs_ = uptimeNs();
    }
    WindowPaintPacer::noteInput(*this);
    ensureCaretIsVisible();
}

void TerminalView::inputSent() {
    // The echo redraws the caret's row and the one below it.
    if (!glSurface_ && caretView_ && caretView_->isVisible())
        primeBackingStoreForEcho(*this, QRect(0, caretView_->y(), width(), 2 * caretView_->height()));
}

void TerminalView::send(const std::string& text) {
    send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TerminalView::sendKeyUp() {
    const bool app = withTerminalState([&] { return terminal_->modes.applicationCursor; });
    send(app ? EscapeSequences::moveUpApp : EscapeSequences::moveUpNormal);
}
void TerminalView::sendKeyDown() {
    const bool app = withTerminalState([&] { return terminal_->modes.applicationCursor; });
    send(app ? EscapeSequences::moveDownApp : EscapeSequences::moveDownNormal);
}
void TerminalView::sendKeyRight() {
    const bool app = withTerminalState([&] { return terminal_->modes.applicationCursor; });
    send(app ? EscapeSequences::moveRightApp : EscapeSequences::moveRightNormal);
}
void TerminalView::sendKeyLeft() {
    const bool app = withTerminalState([&] { return terminal_->modes.applicationCursor; });
    send(app ? EscapeSequences::moveLeftApp : EscapeSequences::moveLeftNormal);
}

}  // namespace ansiloom::view
