#pragma once
// What a pane's terminal keeps of its own: the terminal view, its process
// events, the tie to a kept session (with the view's connection to it) and
// the repaint of a restored full-screen Codex. They live and die together,
// so the connection's references into them never dangle. The pane builds
// the view and answers for the terminal itself. Main thread.

#include <QPointer>

#include "Tarnwick/UI/Panes/KeptSessionBinding.h"
#include "Tarnwick/UI/Panes/RestoredCodexRepaint.h"
#include "Tarnwick/UI/Panes/TerminalPaneEvents.h"

namespace tarnwick {

class Pane;
class SuggestingTerminalView;

class TerminalPaneBody {
public:
    explicit TerminalPaneBody(Pane& pane) : events_(pane) {}
    TerminalPaneBody(const TerminalPaneBody&) = delete;
    TerminalPaneBody& operator=(const TerminalPaneBody&) = delete;

    // The view lives in the pane's card, which owns it as a widget; gone
    // with the card.
    SuggestingTerminalView* view() const;
    void setView(SuggestingTerminalView* view);
    TerminalPaneEvents& events() { return events_; }
    KeptSessionBinding& keptSession() { return keptSession_; }
    const KeptSessionBinding& keptSession() const { return keptSession_; }
    RestoredCodexRepaint& codexRepaint() { return codexRepaint_; }

private:
    QPointer<SuggestingTerminalView> view_;
    TerminalPaneEvents events_;
    KeptSessionBinding keptSession_;
    RestoredCodexRepaint codexRepaint_;
};

}  // namespace tarnwick
