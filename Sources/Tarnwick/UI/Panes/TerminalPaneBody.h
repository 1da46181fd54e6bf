#pragma once
// What a pane's terminal keeps of its own: the terminal view, its process
// events, the tie to a kept session (with the view's connection to it), the
// repaint of a restored full-screen Codex, wide mode, the placeholder left
// while the view is lent out and the timer of a byte-mode session's
// checkpoints. They live and die together, so the connection's references
// into them never dangle. The pane builds the view and answers for the
// terminal itself. Main thread.

#include <QPointer>

#include "Tarnwick/UI/Panes/KeptSessionBinding.h"
#include "Tarnwick/UI/Panes/RestoredCodexRepaint.h"
#include "Tarnwick/UI/Panes/TerminalPaneEvents.h"

class QTimer;
class QToolButton;
class QWidget;

namespace tarnwick {

class Pane;
class SuggestingTerminalView;
class WideTerminalScroll;

// Wide mode (PaneWide.cpp): the terminal keeps the screen's width and the
// pane scrolls it sideways; saved with the layout.
struct TerminalWideMode {
    bool on = false;
    QPointer<WideTerminalScroll> scroll;
    QPointer<QToolButton> button;
    // Lending takes the view out of its viewport; the mode returns with it.
    bool onBeforeLend = false;
};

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
    TerminalWideMode& wide() { return wide_; }
    const TerminalWideMode& wide() const { return wide_; }
    // Stands in the card while the view is lent out.
    QPointer<QWidget>& lentPlaceholder() { return lentPlaceholder_; }
    // The timer that writes the pane's own checkpoints of a byte-mode kept
    // session; a new one replaces none (stop the old first).
    void setLegacyCheckpointTimer(QTimer* timer) { legacyCheckpointTimer_ = timer; }
    void stopLegacyCheckpoints();

private:
    QPointer<SuggestingTerminalView> view_;
    TerminalPaneEvents events_;
    KeptSessionBinding keptSession_;
    RestoredCodexRepaint codexRepaint_;
    TerminalWideMode wide_;
    QPointer<QWidget> lentPlaceholder_;
    QPointer<QTimer> legacyCheckpointTimer_;
};

}  // namespace tarnwick
