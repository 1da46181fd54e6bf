#include "Tarnwick/UI/Panes/TerminalPaneBody.h"

#include <cstdlib>

#include <QTimer>

#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/PaneCodeFlip.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

namespace {

std::string terminalLeafHome() {
    const char* home = std::getenv("HOME");
    return home ? home : "/";
}

}  // namespace

SuggestingTerminalView* TerminalPaneBody::view() const { return view_; }

void TerminalPaneBody::setView(SuggestingTerminalView* view) { view_ = view; }

QWidget* TerminalPaneBody::widget() { return view_; }

QWidget* TerminalPaneBody::focusView() {
    if (pane_.codeFlipped())
        if (QWidget* flipped = flipFocusView(pane_)) return flipped;
    return view_;
}

std::string TerminalPaneBody::title() const { return pane_.displayTitle(); }

// The pane ends the process and the kept session itself.
void TerminalPaneBody::shutdown() { stopLegacyCheckpoints(); }

void TerminalPaneBody::saveLeaf(panes::SavedLayout::Pane& leaf) const {
    const Pane& p = pane_;
    leaf.cwd = p.cwd();
    leaf.name = p.customName();
    leaf.keeper = p.keeperID();
    if (p.agentOwned() || p.agentRecovered()) leaf.agent = true;
    leaf.token = p.paneToken();
    leaf.origin = p.originPaneToken();
    if (p.contentWideMode()) leaf.wide = true;
    saveCodeFlip(p, leaf);
    // A shell started without a folder runs at home: saying so keeps
    // a pane that has not reported one rebuildable.
    if (!leaf.cwd && !leaf.name && !leaf.keeper) leaf.cwd = terminalLeafHome();
}

void TerminalPaneBody::setLegacyCheckpointTimer(QTimer* timer) { legacyCheckpointTimer_ = timer; }

void TerminalPaneBody::stopLegacyCheckpoints() {
    if (legacyCheckpointTimer_) legacyCheckpointTimer_->deleteLater();
    legacyCheckpointTimer_ = nullptr;
}

}  // namespace tarnwick
