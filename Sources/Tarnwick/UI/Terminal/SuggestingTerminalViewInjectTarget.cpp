// The view as the agent injector's target (ViewInjectTarget.h).
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/UI/Terminal/ViewFeatureOf.h"
#include "Tarnwick/UI/Terminal/ViewInjectTarget.h"

namespace tarnwick {

// Lets the agent injector work on a view through a narrow interface, keeping no state beyond the
// view's pointer. Facts about keys, processes and the typed line are forwarded, and screen text is
// copied out under the terminal's lock. Bytes go back through the view's sendInput, so they meet
// the same input checks as pastes and routed keys.
ViewInjectTarget::ViewInjectTarget(SuggestingTerminalView& view) : view_(&view) {}

InjectTarget* injectTargetOf(SuggestingTerminalView* view) { return view ? &view->injectTarget() : nullptr; }

QObject* ViewInjectTarget::lifetime() { return view_; }
bool ViewInjectTarget::injectionHold() const { return view_->injectionHeld(); }
void ViewInjectTarget::setInjectionHold(bool on) { view_->setInjectionHold(on); }
// The view's input check treats bytes sent while an agent is injecting differently: they neither
// revoke the agent's ownership nor count as user input.
void ViewInjectTarget::setAgentInjecting(bool on) { view_->setAgentInjecting(on); }
// An absent value means the typed line is unknown, which is not the same as an empty line.
const std::optional<std::string>& ViewInjectTarget::mirror() const { return view_->typedLine().mirror(); }
void ViewInjectTarget::clearMirror() { view_->typedLine().clear(); }
void ViewInjectTarget::noteInjectedIntoShell(const std::string& text, bool endedWithEnter) {
    view_->typedLine().noteInjectedIntoShell(text, endedWithEnter);
}
InjectTarget::Clock::time_point ViewInjectTarget::now() const { return view_->now(); }
InjectTarget::Clock::time_point ViewInjectTarget::lastUserKeyAt() const { return view_->lastUserKeyAt(); }
bool ViewInjectTarget::hasMarkedText() const { return view_->hasMarkedText(); }
bool ViewInjectTarget::keeperReplayActive() const { return view_->keeperReplayActive(); }
// Grows with input that is neither injected nor a terminal reply, so two equal readings mean no
// user input was counted in between.
std::int64_t ViewInjectTarget::userInputGeneration() const { return view_->userInputGeneration(); }
std::int64_t ViewInjectTarget::ptyGeneration() const { return view_->ptyGeneration(); }
int ViewInjectTarget::childfd() const { return view_->connection().masterFD(); }
pid_t ViewInjectTarget::shellPid() const { return view_->connection().programPid(); }
bool ViewInjectTarget::isShellForeground() const { return view_->isShellForeground(); }
bool ViewInjectTarget::isSecretInput() const { return view_->isSecretInput(); }
bool ViewInjectTarget::agentPromptLooksEmpty() { return view_->typedLine().promptLooksEmpty(); }

bool ViewInjectTarget::agentShowsApproval() {
    if (!view_) return false;
    const std::optional<AgentDecision> decision = featuresOf(*view_).agentDecision();
    // No decision at all counts as no approval showing.
    return decision && decision->activity == SessionActivity::approval;
}

PtySnapshot ViewInjectTarget::cachedProbe() const {
    // A copy, so the fresh mode written below leaves the view's own probe unchanged.
    PtySnapshot snapshot = view_->ptySnapshot();
    // The probe is refreshed by output, at most every 200 ms: an agent that
    // turns bracketed paste on and then waits for input may have written its
    // last bytes between probes. The mode is the terminal's own, read now.
    snapshot.bracketedPaste = view_->withTerminalState([&] { return view_->getTerminal().modes.bracketedPasteMode; });
    return snapshot;
}

// Probes every field anew under the lock, where cachedProbe refreshes just the paste mode.
PtySnapshot ViewInjectTarget::probeNow() {
    const int fd = view_->connection().masterFD();
    return view_->withTerminalState([&] { return PtySnapshot::probe(fd, view_->getTerminal()); });
}

// The lines are returned by value, so they can be examined after the lock is released and will not
// follow later output.
ScreenLines ViewInjectTarget::promptBoxLines() {
    return view_->withTerminalState([&] { return GridText::promptBoxLines(view_->getTerminal()); });
}

ScreenLines ViewInjectTarget::visibleLines() {
    return view_->withTerminalState([&] { return GridText::visibleLines(view_->getTerminal()); });
}

void ViewInjectTarget::send(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The span borrows the string's bytes for this call. The input check drops them during a
    // replay, and holds them up to a limit while the shell has yet to start.
    view_->sendInput(std::span<const std::uint8_t>(data, bytes.size()));
}

}  // namespace tarnwick
