#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Recording/OutputRing.h"
#include "Tarnwick/Core/Suggest/FailureAdvice.h"
#include "Tarnwick/UI/Terminal/EngineViewOf.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalViewPrivate.h"
#include "Tarnwick/UI/Terminal/ViewInjectTarget.h"
#include "Tarnwick/UI/Window/MainMenu.h"

namespace tarnwick {

SuggestingTerminalViewPrivate::SuggestingTerminalViewPrivate(SuggestingTerminalView& view)
    : q(view), typedLine(view, outcomeRecorder) {}

SuggestingTerminalView::SuggestingTerminalView(QWidget* parent)
    : LocalProcessTerminalView(parent), d_(std::make_unique<SuggestingTerminalViewPrivate>(*this)) {
    notifyUpdateChanges = true;
    // The connection hands each chunk here directly, never through the
    // engine's view.
    takeOutput([this](std::vector<std::uint8_t> bytes, std::function<void()> onConsumed) {
        d_->acceptOutput(std::move(bytes), std::move(onConsumed));
    });
    d_->attachEngineDelegate();
    d_->attachFeatures();
    // Files dropped on the view are typed as paths.
    setAcceptDrops(true);
    // The application's one monitor matches each key to the view's window at
    // the time of the key, so a move between windows needs nothing new.
    d_->installKeyMonitor();
}

SuggestingTerminalView::~SuggestingTerminalView() {
    d_->removeKeyMonitor();
    // The engine's view outlives the delegate: its own answers from here on.
    setViewDelegate(nullptr);
}

TerminalViewCallbacks& SuggestingTerminalView::callbacks() { return d_->callbacks; }
TypedLineMirrorLink& SuggestingTerminalView::typedLine() { return d_->typedLine; }
CommandOutcomeRecorder& SuggestingTerminalView::outcomeRecorder() { return d_->outcomeRecorder; }
const OutputGuard& SuggestingTerminalView::activity() const { return d_->activity; }
const ForegroundWatch& SuggestingTerminalView::foregroundWatch() const { return d_->foreground; }
const PtySnapshot& SuggestingTerminalView::ptySnapshot() const { return d_->ptyProbe.current(); }
OutputRing* SuggestingTerminalView::outputRing() const { return d_->outputRing.get(); }
bool SuggestingTerminalView::keeperReplayActive() const { return d_->keeperReplayActive; }
const std::optional<std::string>& SuggestingTerminalView::paneCwd() const { return d_->paneCwd; }
void SuggestingTerminalView::setPaneCwd(std::string folder) { d_->paneCwd = std::move(folder); }
bool SuggestingTerminalView::agentOwned() const { return d_->agentOwned; }
void SuggestingTerminalView::setAgentOwned(bool owned) { d_->agentOwned = owned; }
void SuggestingTerminalView::setAgentInjecting(bool on) { d_->agentInjecting = on; }
void SuggestingTerminalView::setAgentRuntime(std::weak_ptr<AgentPaneRuntime> runtime) {
    agentRuntime_ = std::move(runtime);
}
std::int64_t SuggestingTerminalView::ptyGeneration() const { return d_->ptyGeneration; }
void SuggestingTerminalView::beginNewPtyStream() { ++d_->ptyGeneration; }
std::int64_t SuggestingTerminalView::userInputGeneration() const { return d_->userInputGeneration; }
bool SuggestingTerminalView::injectionHeld() const { return d_->injectionHold; }
void SuggestingTerminalView::setInjectionHold(bool on) { d_->injectionHold = on; }
std::chrono::system_clock::time_point SuggestingTerminalView::lastOutputAt() const { return d_->lastOutputAt; }
void SuggestingTerminalView::setLastOutputAt(std::chrono::system_clock::time_point at) { d_->lastOutputAt = at; }
SuggestingTerminalView::Clock::time_point SuggestingTerminalView::lastUserKeyAt() const { return d_->lastUserKeyAt; }
PaneRecorder* SuggestingTerminalView::paneRecorder() const { return d_->paneRecorder; }
void SuggestingTerminalView::setPaneRecorder(PaneRecorder* recorder) { d_->paneRecorder = recorder; }
void SuggestingTerminalView::setClockForTesting(std::function<Clock::time_point()> clock) {
    d_->clockForTesting = std::move(clock);
}
SuggestingTerminalView::Clock::time_point SuggestingTerminalView::now() const {
    return d_->clockForTesting ? d_->clockForTesting() : Clock::now();
}

ansiloom::view::LocalProcessTerminalView* engineView(SuggestingTerminalView* view) { return view; }
const ansiloom::view::LocalProcessTerminalView* engineView(const SuggestingTerminalView* view) { return view; }

InjectTarget& SuggestingTerminalView::injectTarget() {
    if (!d_->injectTarget) d_->injectTarget = std::make_unique<ViewInjectTarget>(*this);
    return *d_->injectTarget;
}

std::string SuggestingTerminalViewPrivate::debugTag() {
    if (cachedDebugTag) return *cachedDebugTag;
    const int fd = q.connection().masterFD();
    if (fd < 0) return "?";
    // The slave's name: a master's own name is "/dev/ptmx" for every pane.
    char name[128];
    if (::ptsname_r(fd, name, sizeof name) != 0) return "?";
    std::string path(name);
    const auto slash = path.rfind('/');
    cachedDebugTag = slash == std::string::npos ? path : path.substr(slash + 1);
    return *cachedDebugTag;
}

void SuggestingTerminalView::gdlog(const std::string& message) {
    if (!TWDebugLog::enabled()) return;
    TWDebugLog::log("[" + d_->debugTag() + "] " + message);
}

bool SuggestingTerminalView::event(QEvent* event) {
    // The view takes every chord for the program (it accepts the shortcut
    // override), so the window's own chords are run from here, on the key
    // press, and never reach the program.
    // A chord of the window's menu runs the menu's action on the key press
    // (the base view would take it for the program, and the keyboard may
    // report a shifted symbol in a form the shortcut map misses).
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Find is the view's own (the saved-conversation archive may take
        // it): the key press reaches the key path.
        if (d_->features.keepsShortcut(*key)) {
            d_->pendingMenuAction = nullptr;
            event->accept();
            return true;
        }
        if (const MainMenu* menu = MainMenu::of(window())) {
            if (QAction* action = menu->actionForKey(key->keyCombination())) {
                d_->pendingMenuAction = action;
                d_->pendingShortcut = nullptr;
                event->accept();
                return true;
            }
        }
        d_->pendingMenuAction = nullptr;
    }
    if (event->type() == QEvent::KeyPress && d_->takePendingChord(static_cast<QKeyEvent*>(event))) return true;
    if (event->type() == QEvent::KeyPress && d_->pendingMenuAction) {
        QPointer<QAction> action = d_->pendingMenuAction;
        d_->pendingMenuAction = nullptr;
        if (action && action->isEnabled()) action->trigger();
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride && d_->callbacks.windowShortcut) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (auto action = d_->callbacks.windowShortcut(key->keyCombination())) {
            d_->pendingShortcut = std::move(action);
            event->accept();
            return true;
        }
        d_->pendingShortcut = nullptr;
    }
    if (event->type() == QEvent::KeyPress && d_->pendingShortcut) {
        auto action = std::move(d_->pendingShortcut);
        d_->pendingShortcut = nullptr;
        // Queued: the action may close this view's pane.
        QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
        return true;
    }
    if (event->type() == QEvent::ParentChange) d_->features.parentChanged();
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        // A view moved into a window runs the one-shot window callback.
        const bool inWindow = window() != this;
        if (inWindow && d_->callbacks.onWindowAvailable) {
            auto run = std::move(d_->callbacks.onWindowAvailable);
            d_->callbacks.onWindowAvailable = nullptr;
            QPointer<SuggestingTerminalView> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, run = std::move(run)] {
                    if (self) run();
                },
                Qt::QueuedConnection);
        }
    }
    return LocalProcessTerminalView::event(event);
}

void SuggestingTerminalView::resizeEvent(QResizeEvent* event) {
    if (event->size() != event->oldSize()) noteInputGuard(terminalview::resizeGuard);
    // Before the engine sees the size: a drag pins the grid first.
    d_->features.frameWillChange(event->oldSize(), event->size());
    LocalProcessTerminalView::resizeEvent(event);
    d_->features.laidOut();
    if (d_->callbacks.onFirstLayoutInWindow && window() != this && window()->isVisible() && event->size().width() > 0) {
        auto run = std::move(d_->callbacks.onFirstLayoutInWindow);
        d_->callbacks.onFirstLayoutInWindow = nullptr;
        run();
    }
}

void SuggestingTerminalViewPrivate::noteFocusChange() {
    q.noteInputGuard(terminalview::focusGuard);
    QPointer<SuggestingTerminalView> self(&q);
    QMetaObject::invokeMethod(
        &q,
        [self] {
            if (self && self->d_->callbacks.onFocusChanged) self->d_->callbacks.onFocusChanged();
        },
        Qt::QueuedConnection);
}

void SuggestingTerminalView::focusInEvent(QFocusEvent* event) {
    LocalProcessTerminalView::focusInEvent(event);
    d_->noteFocusChange();
}

void SuggestingTerminalView::focusOutEvent(QFocusEvent* event) {
    LocalProcessTerminalView::focusOutEvent(event);
    d_->features.focus(false);
    d_->noteFocusChange();
}

}  // namespace tarnwick
