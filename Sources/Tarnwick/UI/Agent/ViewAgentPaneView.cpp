/*
 * Probes the descriptor and the terminal in one withTerminalState call; a lost view yields a
 * default snapshot.
 */
#include "Tarnwick/UI/Agent/ViewAgentPaneView.h"

namespace tarnwick {

PtySnapshot ViewAgentPaneView::probePty(int childfd) {
    if (!view_) return {};
    return view_->withTerminalState([&] { return PtySnapshot::probe(childfd, view_->getTerminal()); });
}

}  // namespace tarnwick
