/*
 * Answers the command line's questions about a pane by following its links to content, agent,
 * session and terminal view. A missing link gives an empty value, and the view is looked up anew
 * for each question.
 */
#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"

#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Grid/GridText.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/TreePaneContent.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

AppCLIPane::AppCLIPane(Pane& pane) : pane_(&pane) {}

std::string AppCLIPane::kind() const { return std::string(paneKind(pane_->content()).cliName); }

std::optional<std::string> AppCLIPane::contentTitle() const {
    // A terminal's title is its program's, not a content's.
    if (pane_->terminal()) return std::nullopt;
    return pane_->displayTitle();
}

std::optional<std::string> AppCLIPane::agentName() const {
    // Both tests matter: only terminal content counts, and a presenter without a detected agent
    // still yields no name.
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
        // A tree whose source pane is gone has no folder at all; it does not fall through to the
        // pane's own cwd.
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
    TerminalPaneBody* terminal = pane_ ? pane_->terminal() : nullptr;
    return terminal ? terminal->view() : nullptr;
}

PtySnapshot AppCLIPane::probePty() {
    SuggestingTerminalView* v = view();
    if (!v) return {};
    const int fd = v->connection().masterFD();
    // The snapshot is taken inside withTerminalState, so the terminal is read only under that
    // call; the fd is fetched beforehand.
    return v->withTerminalState([&] { return PtySnapshot::probe(fd, v->getTerminal()); });
}

bool AppCLIPane::hasWindow() const { return pane_ && pane_->session() && TabHost::of(*pane_->session()); }

std::pair<double, double> AppCLIPane::splitPixels() const {
    // A vanished pane measures 0 by 0.
    if (!pane_) return {0, 0};
    const panes::Extent extent = pane_->splitPixels();
    return {extent.width, extent.height};
}

bool AppCLIPane::splitIsWide() const { return pane_ && panes::splitIsWide(pane_->splitPixels()); }

// Narrower than hasWindow(), which asks for a tab host: here the session itself must be in a
// window.
bool AppCLIPane::visible() const { return pane_ && pane_->session() && pane_->session()->inWindow(); }

}  // namespace tarnwick
