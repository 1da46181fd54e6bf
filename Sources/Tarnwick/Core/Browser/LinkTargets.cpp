#include "Tarnwick/Core/Browser/LinkTargets.h"

namespace tarnwick {

LinkDecision linkTarget(const LinkFacts& facts, std::span<const LinkTabPane> tab) {
    if (!facts.web || !facts.kindSetting || !facts.builtinBrowser || !facts.inWindow) return {};
    for (int i = 0; i < static_cast<int>(tab.size()); ++i) {
        const LinkTabPane& p = tab[static_cast<std::size_t>(i)];
        // An agent's browser is never taken over for the user's links.
        if (!p.browser || p.agentOwned) continue;
        // The first of the user's browsers decides: one without its view
        // stops the walk.
        if (!p.hasView) break;
        return {.target = LinkTarget::reuse, .pane = i};
    }
    return {.target = LinkTarget::beside};
}

}  // namespace tarnwick
