#pragma once
// The terminal pane's body: the terminal view, its process events, the tie
// to a kept session (with the view's connection to it), the repaint of a
// restored full-screen Codex, wide mode, the placeholder left while the view
// is lent out and the timer of a byte-mode session's checkpoints. They live
// and die together, so the connection's references into them never dangle.
// The pane builds the view into its card and answers for the terminal's
// title and lending. Every pane has one: the other kinds keep its view
// hidden, since much of the window reads a pane's view without asking its
// kind. Main thread.

#include <QPointer>

#include "Tarnwick/UI/Panes/KeptSessionBinding.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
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

class TerminalPaneBody final : public PaneBody {
public:
    explicit TerminalPaneBody(Pane& pane) : pane_(pane), events_(pane) {}
    TerminalPaneBody(const TerminalPaneBody&) = delete;
    TerminalPaneBody& operator=(const TerminalPaneBody&) = delete;

    // The view; the pane lays it out itself (wide mode, lending).
    QWidget* widget() override;
    // The code flip's editor while it is shown, else the view.
    QWidget* focusView() override;
    std::string title() const override;
    void shutdown() override;
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override;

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
    void setLegacyCheckpointTimer(QTimer* timer);
    void stopLegacyCheckpoints();

private:
    Pane& pane_;
    QPointer<SuggestingTerminalView> view_;
    TerminalPaneEvents events_;
    KeptSessionBinding keptSession_;
    RestoredCodexRepaint codexRepaint_;
    TerminalWideMode wide_;
    QPointer<QWidget> lentPlaceholder_;
    QPointer<QTimer> legacyCheckpointTimer_;
};

}  // namespace tarnwick
