#pragma once
// Where a link clicked in a markdown or code editor pane opens: in the
// user's own browser pane of the same tab (the first in layout order), in a
// new browser pane beside the document, or outside in the desktop's
// handler. Apart from the panes so the rule is testable without a display.

#include <span>

namespace tarnwick {

enum class LinkTarget { reuse, beside, outside };

// A pane of the document's tab, in layout order.
struct LinkTabPane {
    bool browser = false;
    bool agentOwned = false;
    // Its browser view exists (a pane being torn down has none).
    bool hasView = false;
};

struct LinkFacts {
    bool web = false;             // http or https: other schemes never reach a browser pane
    bool kindSetting = false;     // "markdownLinksInternal" or "codeLinksInternal"
    bool builtinBrowser = false;  // "builtinBrowser"
    bool inWindow = false;        // the document pane has a tab in a window
};

struct LinkDecision {
    LinkTarget target = LinkTarget::outside;
    int pane = -1;  // the reused pane's index
    bool operator==(const LinkDecision&) const = default;
};

LinkDecision linkTarget(const LinkFacts& facts, std::span<const LinkTabPane> tab);

}  // namespace tarnwick
