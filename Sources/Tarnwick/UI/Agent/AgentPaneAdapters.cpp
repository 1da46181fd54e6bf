#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"

#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/TreePaneContent.h"
#include "Tarnwick/UI/Splits/PaneViews.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

PtySnapshot ViewAgentPaneView::probePty(int childfd) {
    if (!view_) return {};
    return view_->withTerminalState([&] { return PtySnapshot::probe(childfd, view_->getTerminal()); });
}

AppCLIPane::AppCLIPane(Pane& pane) : pane_(&pane) {}

std::string AppCLIPane::kind() const {
    switch (pane_->content()) {
        case PaneContent::terminal: return "terminal";
        case PaneContent::agentTree: return "agent-tree";
        case PaneContent::gitTree: return "git-tree";
        case PaneContent::browser: return "browser";
        case PaneContent::markdown: return "markdown";
        case PaneContent::codeEditor: return "code";
    }
    return "terminal";
}

std::optional<std::string> AppCLIPane::contentTitle() const {
    if (pane_->content() == PaneContent::terminal) return std::nullopt;
    return pane_->displayTitle();
}

std::optional<std::string> AppCLIPane::agentName() const {
    if (pane_->content() != PaneContent::terminal || !pane_->agent()) return std::nullopt;
    const auto& info = pane_->agent()->agentInfo();
    if (!info) return std::nullopt;
    return std::string(agentDisplayName(info->kind));
}

// A tree pane has no shell of its own: its folder is its source pane's, or
// the repository it draws.
std::optional<std::string> AppCLIPane::cwd() const {
    if (const auto* tree = agentTreeBodyOf(*pane_)) {
        const TreeSourcePane* source = tree->model() ? tree->model()->sourcePane() : nullptr;
        return source ? source->cwd() : std::nullopt;
    }
    if (const auto* git = gitTreeBodyOf(*pane_)) return git->repoRoot();
    return pane_->cwd();
}

// The view's own target: a delayed Enter must not outlive it.
InjectTarget* AppCLIPane::injectTarget() {
    SuggestingTerminalView* v = view();
    return v ? &v->injectTarget() : nullptr;
}

SuggestingTerminalView* AppCLIPane::view() const {
    if (!pane_ || pane_->content() != Pane::Content::terminal) return nullptr;
    return pane_->view();
}

PtySnapshot AppCLIPane::probePty() {
    SuggestingTerminalView* v = view();
    if (!v) return {};
    const int fd = v->process().childfd();
    return v->withTerminalState([&] { return PtySnapshot::probe(fd, v->getTerminal()); });
}

bool AppCLIPane::hasWindow() const { return pane_ && pane_->session() && TabHost::of(*pane_->session()); }

std::pair<double, double> AppCLIPane::splitPixels() const {
    if (!pane_) return {0, 0};
    const panes::Extent extent = pane_->splitPixels();
    return {extent.width, extent.height};
}

bool AppCLIPane::splitIsWide() const { return pane_ && pane_->splitIsWide(); }

bool AppCLIPane::visible() const { return pane_ && pane_->session() && pane_->session()->inWindow(); }

}  // namespace tarnwick
