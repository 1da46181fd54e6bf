#pragma once
// What a pane's terminal keeps of its own: the view's process events, the
// tie to a kept session (with the view's connection to it) and the repaint
// of a restored full-screen Codex. They live and die together, so the
// connection's references into them never dangle. The pane still holds the
// view and answers for the terminal itself. Main thread.

#include "Tarnwick/UI/Panes/KeptSessionBinding.h"
#include "Tarnwick/UI/Panes/RestoredCodexRepaint.h"
#include "Tarnwick/UI/Panes/TerminalPaneEvents.h"

namespace tarnwick {

class Pane;

class TerminalPaneBody {
public:
    explicit TerminalPaneBody(Pane& pane) : events_(pane) {}
    TerminalPaneBody(const TerminalPaneBody&) = delete;
    TerminalPaneBody& operator=(const TerminalPaneBody&) = delete;

    TerminalPaneEvents& events() { return events_; }
    KeptSessionBinding& keptSession() { return keptSession_; }
    const KeptSessionBinding& keptSession() const { return keptSession_; }
    RestoredCodexRepaint& codexRepaint() { return codexRepaint_; }

private:
    TerminalPaneEvents events_;
    KeptSessionBinding keptSession_;
    RestoredCodexRepaint codexRepaint_;
};

}  // namespace tarnwick
