#include "Tarnwick/UI/Panes/TerminalPaneBody.h"

#include <QTimer>

#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

SuggestingTerminalView* TerminalPaneBody::view() const { return view_; }

void TerminalPaneBody::setView(SuggestingTerminalView* view) { view_ = view; }

void TerminalPaneBody::stopLegacyCheckpoints() {
    if (legacyCheckpointTimer_) legacyCheckpointTimer_->deleteLater();
    legacyCheckpointTimer_ = nullptr;
}

}  // namespace tarnwick
