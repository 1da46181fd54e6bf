#pragma once
// The terminal pane kind: its view, in the pane's card below the header, and
// what is the terminal's alone, each in a type of its own: starting its
// shell or command (TerminalShellStart), the tie to a kept session
// (TerminalKeeperSession, which holds the view's connection to it), the
// repaint of a restored full-screen Codex (RestoredCodexRepaint), wide mode
// (TerminalWideMode), recording and playback (TerminalRecording), lending
// the view to another window (TerminalLending) and the code editor shown in
// its place (TerminalCodeFlip); and the renderer and
// behaviour settings, the view's process events and its notices. They live
// and die together, so their references to each other never dangle. The
// rest of the application reaches them through `Pane::terminal()`.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

#include "Tarnwick/UI/Panes/PaneBody.h"

namespace tarnwick {

class AgentPaneRuntime;
class AgentPaneView;
class FrameCoalescer;
class Pane;
class PaneAgentPresenter;
class SuggestingTerminalView;
class TerminalCodeFlip;
class TerminalKeeperSession;
class TerminalLending;
class TerminalRecording;
class TerminalShellStart;
class TerminalWideMode;

class TerminalPaneBody final : public PaneBody {
public:
    // Builds the view as a child of the pane's card and wires it; the pane
    // places it (`placeIn`).
    explicit TerminalPaneBody(Pane& pane);
    ~TerminalPaneBody() override;
    TerminalPaneBody(const TerminalPaneBody&) = delete;
    TerminalPaneBody& operator=(const TerminalPaneBody&) = delete;

    // The view.
    QWidget* widget() override;
    // The code flip's editor while it is shown, else the view.
    QWidget* focusView() override;
    std::string title() const override;
    // The pane is closing: the start still waiting, the agent's runs, the
    // kept session (closed or kept) and the view's process end.
    void shutdown() override;
    void saveLeaf(panes::SavedLayout::Pane& leaf) const override;
    // The code flip's drafts.
    void flush() override;
    TerminalPaneBody* terminal() override { return this; }
    // The account bar, then the view in a holder of its own, inset from the
    // card's sides.
    void placeIn(QBoxLayout& column) override;
    // The view itself has the focus (a flipped pane's editor does not count).
    bool holdsFocus(const QWidget& focus, const QWidget& card) const override;
    // The header shows the agent: a restored Codex may now be repainted.
    void headerRefreshed() override;
    // A split shares the view's size.
    std::optional<panes::Extent> splitExtent() const override;
    // The coding agent in front and its presentation.
    PaneAgentPresenter* agent() const override;
    // An agent drives the pane through its command-line tool: its runs and
    // watchers go with the ownership.
    AgentPaneRuntime* agentRuntime() const override;
    void agentTookOver() override;
    void agentRevoked() override;

    Pane& pane() const { return pane_; }
    // The view lives in the pane's card (or, lent, in another window), which
    // owns it as a widget.
    SuggestingTerminalView* view() const;
    // The view of `pane`'s terminal; none for another kind of pane.
    static SuggestingTerminalView* viewOf(const Pane& pane);

    TerminalShellStart& shell() { return *shell_; }
    const TerminalShellStart& shell() const { return *shell_; }
    TerminalKeeperSession& keeper() { return *keeper_; }
    const TerminalKeeperSession& keeper() const { return *keeper_; }
    TerminalWideMode& wide() { return *wide_; }
    const TerminalWideMode& wide() const { return *wide_; }
    TerminalRecording& recording() { return *recording_; }
    TerminalLending& lending() { return *lending_; }
    const TerminalLending& lending() const { return *lending_; }
    TerminalCodeFlip& codeFlip() { return *codeFlip_; }
    const TerminalCodeFlip& codeFlip() const { return *codeFlip_; }
    // Takes the view out of the pane (to the notch or a remote viewer),
    // leaving a placeholder; with `reclaim` it offers "Take Back", which runs
    // it. Wide mode and the code flip step aside, and a restore's hold on
    // the grid ends.
    SuggestingTerminalView* lendView(const std::string& placeholderKey, std::function<void()> reclaim = {});
    // Puts a lent view back, in wide mode again if it was.
    void returnView();

    // The foreground program is not the shell.
    bool isBusy() const;
    // OpenGL (on the render thread when the renderer setting is the GPU) or
    // QPainter, as the settings ask (TerminalRenderer.cpp). A refused switch
    // is logged and leaves the view as it was; `reason` only goes to the log.
    void applyRendererSetting(const std::string& reason);
    // Alt as Meta, scrollback, indicator width and cursor style from the
    // settings, to the view's engine or the keeper (TerminalBehavior.cpp).
    void applyBehaviorSettings();
    // Each side's inset of the view, or of its wide viewport.
    void applyInset(int inset);
    // The command line last submitted at the prompt: the label of a finished
    // command when the shell names none.
    const std::optional<std::string>& lastTypedCommand() const { return lastTypedCommand_; }

    // The view's process, through its delegate: its grid size, title,
    // reported folder and end.
    void sizeChanged(int cols, int rows);
    void setTerminalTitle(const std::string& title);
    void hostCurrentDirectoryUpdate(const std::optional<std::string>& directory);
    void processTerminated();
    // A grid size change for the running recording and the output ring.
    void recordResize(int cols, int rows);

private:
    class ProcessEvents;
    void wireNotices();
    void followScreenColors();
    void foregroundProcessChanged(const std::optional<std::string>& name);
    void handleOscNotification(const std::string& title, const std::string& body);
    void handleBell();

    Pane& pane_;
    QPointer<SuggestingTerminalView> view_;
    std::unique_ptr<ProcessEvents> events_;
    // In the order they need each other; each holds the view weakly.
    std::unique_ptr<TerminalLending> lending_;
    std::unique_ptr<TerminalWideMode> wide_;
    std::unique_ptr<TerminalRecording> recording_;
    std::unique_ptr<TerminalKeeperSession> keeper_;
    std::unique_ptr<TerminalShellStart> shell_;
    std::unique_ptr<TerminalCodeFlip> codeFlip_;
    PaneAgentPresenter* agent_ = nullptr;  // a child QObject of the pane
    // What the agent runtime reads of the view (it holds it weakly).
    std::shared_ptr<AgentPaneView> agentView_;
    std::shared_ptr<AgentPaneRuntime> agentRuntime_;
    std::optional<std::string> lastTypedCommand_;
    QPointer<FrameCoalescer> titleUpdates_;
};

}  // namespace tarnwick
