#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"

#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

using Pane = TerminalWindowController::Pane;

PtySnapshot ViewAgentPaneView::probePty(int childfd) {
    if (!view_) return {};
    return view_->withTerminalState([&] { return PtySnapshot::probe(childfd, view_->getTerminal()); });
}

bool ViewInjectTarget::agentShowsApproval() {
    return view_ && view_->agentStateDecision(std::chrono::system_clock::now()).activity == SessionActivity::approval;
}

PtySnapshot ViewInjectTarget::cachedProbe() const {
    PtySnapshot snapshot = view_->ptySnapshot();
    // The probe is refreshed by output, at most every 200 ms: an agent that
    // turns bracketed paste on and then waits for input may have written its
    // last bytes between probes. The mode is the terminal's own, read now.
    snapshot.bracketedPaste = view_->withTerminalState([&] { return view_->getTerminal().modes.bracketedPasteMode; });
    return snapshot;
}

PtySnapshot ViewInjectTarget::probeNow() {
    const int fd = view_->process().childfd();
    return view_->withTerminalState([&] { return PtySnapshot::probe(fd, view_->getTerminal()); });
}

ScreenLines ViewInjectTarget::promptBoxLines() {
    return view_->withTerminalState([&] { return GridText::promptBoxLines(view_->getTerminal()); });
}

ScreenLines ViewInjectTarget::visibleLines() {
    return view_->withTerminalState([&] { return GridText::visibleLines(view_->getTerminal()); });
}

void ViewInjectTarget::send(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    view_->send(*view_, std::span<const std::uint8_t>(data, bytes.size()));
}

AppCLIPane::AppCLIPane(Pane& pane) : pane_(&pane) {}

// The view's own target: a delayed Enter must not outlive it.
InjectTarget* AppCLIPane::injectTarget() {
    SuggestingTerminalView* v = view();
    return v ? &v->injectTarget() : nullptr;
}

SuggestingTerminalView* AppCLIPane::view() const {
    if (!pane_ || pane_->content != Pane::Content::terminal) return nullptr;
    return pane_->view();
}

PtySnapshot AppCLIPane::probePty() {
    SuggestingTerminalView* v = view();
    if (!v) return {};
    const int fd = v->process().childfd();
    return v->withTerminalState([&] { return PtySnapshot::probe(fd, v->getTerminal()); });
}

bool AppCLIPane::hasWindow() const { return pane_ && pane_->session && pane_->session->controller; }

std::pair<double, double> AppCLIPane::splitPixels() const {
    if (!pane_) return {0, 0};
    const panes::Extent extent = pane_->splitPixels();
    return {extent.width, extent.height};
}

bool AppCLIPane::splitIsWide() const { return pane_ && pane_->splitIsWide(); }

bool AppCLIPane::visible() const { return pane_ && pane_->session && pane_->session->inWindow(); }

}  // namespace tarnwick
