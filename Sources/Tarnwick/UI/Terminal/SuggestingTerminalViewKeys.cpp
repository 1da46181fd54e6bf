// The key path: the application's key monitor, the view's key press that gives
// each key to the view's features or the engine, and the bytes on their way to
// the program.
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>

#include "Ansiloom/View/KeyInput.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/Core/Suggest/PasteRules.h"
#include "Tarnwick/UI/Terminal/Feature/KeyText.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"

namespace tarnwick {

namespace {

// Ctrl+Shift+V.
bool isPasteChord(const QKeyEvent& event) {
    const auto record = ansiloom::view::KeyRecord::from(event);
    return (flagsForQtModifiers(event.modifiers(), record.capsLock) & keymod::compareMask) == keymod::command &&
           keyCharacters(event) == "v";
}

}  // namespace

// One application event filter for every view: the ghost's typed run and its
// list see the keys and clicks of their window wherever they land, and a
// Ctrl+click on a link is taken before the terminal reports it. The view's
// own keys are its keyPressEvent's.
class KeyMonitor : public QObject {
public:
    static void enlist(SuggestingTerminalView* view) {
        if (!monitor_) monitor_ = new KeyMonitor;
        monitor_->views_.push_back(view);
    }
    static void leave(SuggestingTerminalView* view) {
        if (!monitor_) return;
        std::erase(monitor_->views_, view);
        if (monitor_->views_.empty()) {
            delete monitor_;
            monitor_ = nullptr;
        }
    }
    static bool enlisted(const SuggestingTerminalView* view) {
        return monitor_ && std::ranges::find(monitor_->views_, view) != monitor_->views_.end();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            // A copy: a click may close a pane, and its view leaves the list.
            const std::vector<SuggestingTerminalView*> views = views_;
            for (SuggestingTerminalView* view : views) featuresOf(*view).windowClick(watched, event);
            // A Ctrl+click that opened something never reaches the terminal.
            if (auto* view = enlistedView(watched)) return featuresOf(*view).mouse(*static_cast<QMouseEvent*>(event));
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        // The typed run sees every key of the window once, at its first receiver.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        QWidget* window = widget->window();
        QWidget* focus = window->focusWidget();
        if (widget != (focus ? focus : window)) return false;
        for (SuggestingTerminalView* view : views_)
            if (view->window() == window) featuresOf(*view).windowKey(*static_cast<QKeyEvent*>(event));
        return false;
    }

private:
    KeyMonitor() { qApp->installEventFilter(this); }
    ~KeyMonitor() override {
        if (qApp) qApp->removeEventFilter(this);
    }
    SuggestingTerminalView* enlistedView(QObject* watched) const {
        const auto it = std::ranges::find(views_, watched);
        return it == views_.end() ? nullptr : *it;
    }

    static inline KeyMonitor* monitor_ = nullptr;
    std::vector<SuggestingTerminalView*> views_;
};

void SuggestingTerminalViewPrivate::installKeyMonitor() {
    if (!KeyMonitor::enlisted(&q)) KeyMonitor::enlist(&q);
}

void SuggestingTerminalViewPrivate::removeKeyMonitor() { KeyMonitor::leave(&q); }

bool SuggestingTerminalView::hasKeyMonitor() const { return KeyMonitor::enlisted(this); }

// The paste chord, when the window or its menu claimed the chord first:
// true when the paste took it.
bool SuggestingTerminalViewPrivate::takePendingChord(QKeyEvent* event) {
    // A window chord already claimed at the shortcut override runs in the
    // view; the paste chord asks first when the text has several lines.
    if (!pendingShortcut && !pendingMenuAction) return false;
    if (!isPasteChord(*event) || !q.handleKey(event)) return false;
    pendingMenuAction = nullptr;
    pendingShortcut = nullptr;
    return true;
}

void SuggestingTerminalView::keyPressEvent(QKeyEvent* event) {
    noteInputGuard(terminalview::keyGuard);
    d_->lastUserKeyAt = now();
    if (!handleKey(event)) d_->typeKey(event);
}

// A key no feature took: encoded by the engine, followed, checked, written.
void SuggestingTerminalViewPrivate::typeKey(QKeyEvent* event) {
    // The engine encodes the key once; what it typed is followed here, and
    // its bytes pass the input checks on their way to the connection.
    SuggestingTerminalView::EncodedKey key = q.encodeKey(event);
    const bool typed = !key.typed.isEmpty() && noteTyped(key.typed);
    if (!key.typed.isEmpty() && !typed) key.bytes.clear();
    if (!key.bytes.empty() && !admitInput(key.bytes)) key.bytes.clear();
    q.writeKey(key);
    if (typed) afterTyped();
}

KeyContext SuggestingTerminalViewPrivate::keyContext() {
    KeyContext cx;
    cx.normalScreen = !q.withTerminalState([&] { return q.getTerminal().isCurrentBufferAlternate(); });
    cx.secretInput = q.isSecretInput();
    features.keyContext(cx);
    return cx;
}

bool SuggestingTerminalView::handleKey(QKeyEvent* event) {
    // Keys typed during a recording's playback never reach a shell; during a
    // keeper's replay they wait for its end.
    if (d_->keeperReplayActive) {
        if (d_->callbacks.playbackControls) return d_->handOverToPlayback(*event);
        if (d_->heldReplayKeys.size() < terminalview::heldReplayKeysLimit)
            d_->heldReplayKeys.emplace_back(event->clone());
        return true;
    }
    if (d_->features.keyBeforeRouting(*event)) return true;
    // Composition in progress: the input method has the key.
    if (hasMarkedText()) return handleKeyWhileComposing(event);
    // A modifier pressed on its own leaves the typed line, the pasted command
    // and the ghost as they are; the chord it starts is routed with its key.
    if (isModifierOnlyKey(event->key())) return false;
    // The approval chips' digits, the AI bar's Escape, the find chords, then
    // Return on a row picked in the completion list.
    if (d_->features.keyAfterComposition(*event)) return true;
    const auto record = ansiloom::view::KeyRecord::from(*event);
    const int code = codeForQtKey(event->key()).value_or(-1);
    const std::uint32_t flags = flagsForQtModifiers(event->modifiers(), record.capsLock);
    const std::string chars = keyCharacters(*event);
    // Escape and Ctrl-C may cancel the agent's turn; an open list takes Escape first.
    const bool escape = event->key() == Qt::Key_Escape;
    if (escape || (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier) &&
                   !(event->modifiers() & Qt::ShiftModifier))) {
        KeyContext shown;
        d_->features.keyContext(shown);
        if (!escape || !shown.menuShown) d_->features.cancelRequested();
    }
    KeyContext context = d_->keyContext();
    // Only the paste chord looks at the clipboard and its setting: asking X
    // for the one cost a round trip to the server on every key, before the
    // key was sent, and the other a settings file opened.
    if (chars == "v" || chars == "V") {
        context.confirmPaste = AppSettings::confirmPaste();
        const QString clip = QApplication::clipboard()->text();
        context.pasteboardHasText = !clip.isEmpty();
        context.pasteboardHasLineFeed = paste::hasLineBreak(clip.toStdString());
    }
    const KeyDecision d = routeKey(code, flags, chars, context);
    if (d.logDelete)
        gdlog("key: BS/Del mods=" + std::to_string(flags & keymod::compareMask) +
              " repeat=" + (event->isAutoRepeat() ? "true" : "false") + " srcPid=-1");
    if (d.logCommandShortcut)
        TWDebugLog::log("key: cmd shortcut " + (chars.empty() ? std::string("?") : chars) + " — mirror keep");
    d_->applyKeyDecision(d);
    // A clipboard without text: its image or file, if any, is pasted here.
    if (!d.consumed && isPasteChord(*event) && QApplication::clipboard()->text().isEmpty())
        return d_->features.pasteWithoutText();
    return d.consumed;
}

void SuggestingTerminalViewPrivate::applyKeyDecision(const KeyDecision& d) {
    using Mirror = KeyDecision::Mirror;
    CommandLineMirror& line = typedLine.state();
    if (d.clearPastedCommand) line.pastedLogicalCmd.reset();
    if (d.clearPendingNext) line.pendingNext.reset();
    if (d.shiftEnterNewline) sendShiftEnterNewline();
    if (!d.send.empty()) q.TerminalView::send(d.send);
    if (d.notePromptEnd) typedLine.notePromptEndFromCursor();
    // The paste question, the ghost and its list act on the decision.
    features.keyRouted(d);
    if (d.mirror != Mirror::keep) features.lineEdited();
    switch (d.mirror) {
        case Mirror::keep: break;
        case Mirror::reset: line.resetMirror("handleKey(_:)"); break;
        case Mirror::empty: line.mirror = std::string(); break;
        case Mirror::dropLast: line.dropLast(); break;
        case Mirror::enterCapture: line.enterCapture(); break;
        case Mirror::lineClear: line.lineClear(); break;
    }
}

void SuggestingTerminalView::testFeedKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) gdlog("testFeedKey: BS/Del (synthetic)");
    noteInputGuard(terminalview::keyGuard);
    d_->lastUserKeyAt = now();
    d_->features.windowKey(*event);
    if (!handleKey(event)) d_->typeKey(event);
}

void SuggestingTerminalViewPrivate::sendShiftEnterNewline() {
    const bool kitty = q.withTerminalState([&] { return q.getTerminal().keyboardEnhancementFlags() != 0; });
    q.TerminalView::send(kitty ? std::string("\x1b[13;2u") : std::string("\x1b\r"));
}

void SuggestingTerminalView::insertText(const QString& text, bool isPaste) {
    if (!isPaste && !d_->noteTyped(text)) return;
    // During a replay send() drops the text, so the mirror must not keep it.
    if (isPaste && !d_->keeperReplayActive) {
        d_->features.lineEdited();
        d_->typedLine.notePastedString(text.toStdString());
    }
    LocalProcessTerminalView::insertText(text, isPaste);
    if (!isPaste) d_->afterTyped();
}

// Typed text followed by the mirror and the ghost; false when a feature
// took it instead of the program.
bool SuggestingTerminalViewPrivate::noteTyped(const QString& text) {
    // During a replay the text is dropped on its way, so nothing follows it.
    if (keeperReplayActive) return true;
    if (features.typing(text)) return false;
    // The first character typed at a fresh prompt: the cursor still sits
    // where the prompt ends (zsh's marks give no command start).
    CommandLineMirror& line = typedLine.state();
    if (!line.promptEndCol && line.mirror && line.mirror->empty()) typedLine.notePromptEndFromCursor();
    line.trackInsert(text.toStdString());
    features.textTyped();
    return true;
}

void SuggestingTerminalViewPrivate::afterTyped() {
    if (!keeperReplayActive && !q.hasMarkedText()) features.lineChanged();
}

// The checks every byte for the program passes; false when it is dropped
// or held until the shell runs.
bool SuggestingTerminalViewPrivate::admitInput(std::span<const std::uint8_t> data) {
    // The shell saw the replayed queries long ago: neither stale answers nor
    // keys typed meanwhile may reach it.
    if (keeperReplayActive) return false;
    if (agentOwned && !agentInjecting && callbacks.onAgentOwnershipRevoked) callbacks.onAgentOwnershipRevoked();
    if (!q.isForwardingTerminalResponse() && !agentInjecting) {
        ++userInputGeneration;
        if (callbacks.onUserInput) callbacks.onUserInput(data);
        const bool line = std::find(data.begin(), data.end(), '\r') != data.end() ||
                          std::find(data.begin(), data.end(), '\n') != data.end();
        if (line)
            features.lineSubmitted(q.isShellForeground(),
                                   callbacks.foregroundAgentKind && callbacks.foregroundAgentKind());
    }
    if (awaitingProcess) {
        if (pendingInput.size() + data.size() <= terminalview::pendingInputLimit)
            pendingInput.insert(pendingInput.end(), data.begin(), data.end());
        else  // the size only: typed text may be a secret
            q.gdlog("input: " + std::to_string(data.size()) + " bytes dropped before the shell started, " +
                    std::to_string(pendingInput.size()) + " held");
        return false;
    }
    return true;
}

void SuggestingTerminalView::awaitProcess() { d_->awaitingProcess = true; }

void SuggestingTerminalView::processStarted() {
    d_->awaitingProcess = false;
    std::vector<std::uint8_t> pending;
    pending.swap(d_->pendingInput);
    if (!pending.empty()) connection().write(pending);
}

}  // namespace tarnwick
