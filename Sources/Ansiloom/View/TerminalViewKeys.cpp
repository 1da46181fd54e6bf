// TerminalView keys: key presses and the view's own shortcuts, editing
// commands, focus, and the bytes the user sends to the program.

#include <QKeyEvent>

#include "Ansiloom/Terminal/EscapeSequences.h"
#include "Ansiloom/View/TerminalView.h"
#include "Ansiloom/View/TerminalViewInternal.h"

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

void TerminalView::keyPressEvent(QKeyEvent* event) {
    const KeyRecord record = KeyRecord::from(*event);
    switch (viewShortcut(record)) {
        case ViewShortcut::copy:
            copy();
            return;
        case ViewShortcut::paste:
            paste();
            return;
        case ViewShortcut::none:
            break;
    }
    // Queued behind the output already submitted, so the selection goes away
    // only after what the user has seen.
    std::weak_ptr<TerminalViewCore> weak = core_;
    host_->submitUser([weak] {
        if (auto core = weak.lock(); core && core->selection) core->selection->setActive(false);
    });
    applyKey(record);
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
    const Interpretation meaning = interpretKey(record);
    if (!meaning.selector.empty())
        doCommand(meaning.selector);
    else if (!meaning.text.isEmpty())
        insertText(meaning.text, false);
}

void TerminalView::doCommand(const std::string& selector) {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    const CommandResult result = legacyCommand(selector, app, backspaceSendsControlH);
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
    {
        std::lock_guard lock(userInputLock_);
        lastUserInputUptimeNs_ = uptimeNs();
    }
    ensureCaretIsVisible();
    if (terminalDelegate) terminalDelegate->send(*this, data);
}

void TerminalView::send(const std::string& text) {
    send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TerminalView::sendKeyUp() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveUpApp : EscapeSequences::moveUpNormal);
}
void TerminalView::sendKeyDown() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveDownApp : EscapeSequences::moveDownNormal);
}
void TerminalView::sendKeyRight() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveRightApp : EscapeSequences::moveRightNormal);
}
void TerminalView::sendKeyLeft() {
    const bool app = withTerminalState([&] { return terminal_->applicationCursor; });
    send(app ? EscapeSequences::moveLeftApp : EscapeSequences::moveLeftNormal);
}

}  // namespace ansiloom::view
