#include "Tarnwick/UI/Panes/TerminalPaneBody.h"

#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"

namespace tarnwick {

SuggestingTerminalView* TerminalPaneBody::view() const { return view_; }

void TerminalPaneBody::setView(SuggestingTerminalView* view) { view_ = view; }

}  // namespace tarnwick
