/*
 * Keeps per-pane pointing state and ranks the agent panes a browser pane can send to. The state
 * hangs off the pane as a child object, made on first write access and merely looked up by the
 * const accessor, which may return null.
 */
#include "Tarnwick/UI/BrowserPointing.h"

#include <algorithm>

#include "Tarnwick/Core/Panes/PaneButtonRules.h"
#include "Tarnwick/UI/PaneAgentPresenter.h"

namespace tarnwick {

using Pane = TerminalWindowController::Pane;

BrowserPointingFields& pointingFields(Pane& pane) {
    if (auto* fields = pane.findChild<BrowserPointingFields*>(QString(), Qt::FindDirectChildrenOnly)) return *fields;
    return *new BrowserPointingFields(&pane);
}

const BrowserPointingFields* pointingFieldsOf(const Pane& pane) {
    return pane.findChild<BrowserPointingFields*>(QString(), Qt::FindDirectChildrenOnly);
}

int pointingRank(const Pane& browser, const Pane& candidate) {
    const BrowserPointingFields* fields = pointingFieldsOf(browser);
    // Without any state each candidate gets the same rank, so the list stays in window order.
    if (!fields) return 3;
    return panes::pointingRank({fields->pointingOriginID, fields->browserOwner, fields->pointingChoiceID},
                               candidate.dragID(), candidate.paneToken);
}

std::vector<PointingCandidate> pointingCandidates(const TerminalWindowController& window, const Pane& browser) {
    std::vector<PointingCandidate> out;
    for (const auto& s : window.sessions())
        for (const auto& p : s->panes) {
            // Only live terminal panes whose agent has reported its info qualify.
            if (p->content != Pane::Content::terminal || p->isShutDown || !p->agent()) continue;
            if (const auto& info = p->agent()->agentInfo()) out.push_back({p.get(), info->kind});
        }
    // Lower ranks come first; the stable sort keeps session and pane order among equals.
    std::stable_sort(out.begin(), out.end(), [&](const PointingCandidate& a, const PointingCandidate& b) {
        return pointingRank(browser, *a.pane) < pointingRank(browser, *b.pane);
    });
    return out;
}

}  // namespace tarnwick
