/*
 * Passes the Codex answerer's questions and commands on to a terminal view through a weak pointer
 * that is tested before use. Screen text and terminal modes are read inside withTerminalState,
 * while process facts come from the view's connection. Once the view is gone, reads give empty
 * lines, false, -1, 0 or nullopt, and writes do nothing.
 */
#include "Tarnwick/UI/Agent/PaneCodexAnswer.h"

#include <unistd.h>

#include "Tarnwick/Core/Grid/GridText.h"

namespace tarnwick {

ViewCodexAnswerPane::ViewCodexAnswerPane(SuggestingTerminalView& view, QObject* parent)
    : CodexAnswerPane(parent), view_(&view) {}

ScreenLines ViewCodexAnswerPane::screenLines() {
    // Empty lines can therefore mean a lost view and not only a blank screen; hasProcess tells the
    // two apart.
    if (!view_) return {};
    return view_->withTerminalState([&] { return GridText::visibleLines(view_->getTerminal()); });
}

ScreenLines ViewCodexAnswerPane::promptBoxLines() {
    if (!view_) return {};
    return view_->withTerminalState([&] { return GridText::promptBoxLines(view_->getTerminal()); });
}

void ViewCodexAnswerPane::send(const std::string& bytes) {
    if (!view_) return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The span borrows the string's bytes and carries their count, so a zero byte or an escape
    // sequence inside goes through uncut.
    view_->sendInput(std::span<const std::uint8_t>(data, bytes.size()));
}

bool ViewCodexAnswerPane::hasProcess() const { return view_ && view_->connection().running(); }
int ViewCodexAnswerPane::childFd() const { return view_ ? view_->connection().masterFD() : -1; }
int ViewCodexAnswerPane::shellPid() const { return view_ ? view_->connection().programPid() : -1; }

int ViewCodexAnswerPane::foregroundProcessGroup() const {
    const int fd = childFd();
    // tcgetpgrp also returns -1 on failure, so callers get one value for no view, no descriptor
    // and a failed query.
    return fd < 0 ? -1 : static_cast<int>(::tcgetpgrp(fd));
}

std::uint64_t ViewCodexAnswerPane::ptyGeneration() const {
    return view_ ? static_cast<std::uint64_t>(view_->ptyGeneration()) : 0;
}
std::uint64_t ViewCodexAnswerPane::userInputGeneration() const {
    return view_ ? static_cast<std::uint64_t>(view_->userInputGeneration()) : 0;
}
bool ViewCodexAnswerPane::hasMarkedText() const { return view_ && view_->hasMarkedText(); }
bool ViewCodexAnswerPane::isSecretInput() const { return view_ && view_->isSecretInput(); }
bool ViewCodexAnswerPane::isShellForeground() const { return view_ && view_->isShellForeground(); }
bool ViewCodexAnswerPane::keeperReplayActive() const { return view_ && view_->keeperReplayActive(); }
// From the terminal itself: the probe's snapshot is refreshed by output, so
// after a program's last write it can still hold the mode from before it.
bool ViewCodexAnswerPane::bracketedPaste() const {
    return view_ && view_->withTerminalState([&] { return view_->getTerminal().modes.bracketedPasteMode; });
}

std::optional<CodexAnswerPane::Clock::time_point> ViewCodexAnswerPane::lastUserKeyAt() const {
    // A default time point means no key has been recorded; passing it on would look like a key
    // pressed at the clock's epoch.
    if (!view_ || view_->lastUserKeyAt() == Clock::time_point{}) return std::nullopt;
    return view_->lastUserKeyAt();
}

bool ViewCodexAnswerPane::injectionHold() const { return view_ && view_->injectionHeld(); }
void ViewCodexAnswerPane::setInjectionHold(bool on) {
    if (view_) view_->setInjectionHold(on);
}
void ViewCodexAnswerPane::setAgentInjecting(bool on) {
    if (view_) view_->setAgentInjecting(on);
}
void ViewCodexAnswerPane::clearMirror() {
    if (view_) view_->typedLine().clear();
}

}  // namespace tarnwick
