#pragma once
// The terminal view of every terminal pane. On top of the plain terminal it
// follows who holds the keyboard (the shell, a program, a password prompt),
// keeps a checked copy of the line being typed, records the commands run,
// keeps recent output in a ring and tells the pane (TerminalViewCallbacks.h)
// about its foreground program, folder and long commands. While a kept
// session replays, its output is drawn but nothing in it acts.
//
// Its definitions are split by concern into SuggestingTerminalView*.cpp;
// its parts and what only they share are in SuggestingTerminalViewPrivate.h,
// the typed line's copy in TypedLineMirrorLink.h. Features attach through
// Feature/TerminalFeature.h: each feature's folder registers it, the view
// attaches every one and is their host, and raises its events on them
// (Feature/TerminalFeatures.h) without naming any. Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <QAction>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"
#include "Tarnwick/Core/TypedLine/ForegroundWatch.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"
#include "Tarnwick/UI/Terminal/TerminalViewCallbacks.h"
#include "Tarnwick/UI/Terminal/TypedLineMirrorLink.h"

class QKeyEvent;
class QInputMethodEvent;
class QResizeEvent;
class QMouseEvent;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QWheelEvent;

namespace tarnwick {

class AgentPaneRuntime;
class OutputRing;
class PaneRecorder;
class InjectTarget;
struct SuggestingTerminalViewPrivate;

class SuggestingTerminalView : public ansiloom::view::LocalProcessTerminalView {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    explicit SuggestingTerminalView(QWidget* parent = nullptr);
    ~SuggestingTerminalView() override;

    TerminalViewCallbacks& callbacks();

    // --- State other subsystems read
    const std::optional<std::string>& paneCwd() const;
    void setPaneCwd(std::string folder);
    // A typed key revokes the agent's ownership, unless an injection types it.
    bool agentOwned() const;
    void setAgentOwned(bool owned);
    void setAgentInjecting(bool on);
    void setAgentRuntime(std::weak_ptr<AgentPaneRuntime> runtime);
    // Raised by each new stream into the terminal and by each typed input:
    // what was prepared for an older one is void.
    std::int64_t ptyGeneration() const;
    void beginNewPtyStream();
    std::int64_t userInputGeneration() const;
    // Held by a multi-step injection (draft stash, agent exit); every
    // injection path refuses meanwhile.
    bool injectionHeld() const;
    void setInjectionHold(bool on);
    std::chrono::system_clock::time_point lastOutputAt() const;
    void setLastOutputAt(std::chrono::system_clock::time_point at);
    Clock::time_point lastUserKeyAt() const;
    PaneRecorder* paneRecorder() const;  // the pane's, while it records
    void setPaneRecorder(PaneRecorder* recorder);
    CommandOutcomeRecorder& outcomeRecorder();
    const PromptMarks& promptMarks() const;
    const OutputGuard& activity() const;
    const ForegroundWatch& foregroundWatch() const;
    const PtySnapshot& ptySnapshot() const;
    OutputRing* outputRing() const;
    OutputRing* ensureOutputRing();
    bool isShellForeground() const;
    bool hasRunningChild() const;
    bool isSecretInput() const;
    // The shell's folder and the foreground program, now.
    void sampleForegroundNow();

    // --- Keys and input
    bool hasKeyMonitor() const;
    // The key pre-handler: true when a feature of the view took the key.
    bool handleKey(QKeyEvent* event);
    void testFeedKey(QKeyEvent* event);  // as if typed
    // Bytes for the program past the key path (an injector's, an answer's):
    // the input checks apply, as to a paste.
    void sendInput(std::span<const std::uint8_t> data);
    void insertText(const QString& text, bool isPaste) override;
    // While a keeper starts the shell, typed input waits (bounded) and goes
    // to the shell once it runs, so keys typed into a new pane are kept.
    void awaitProcess();
    void processStarted();
    // What the agent injector types through; it lives as long as the view,
    // so a delayed Enter never outlives its target.
    InjectTarget& injectTarget();
    // Typed as a paste through the injector (the command palette's insert).
    void insertFromPalette(const std::string& text);

    // --- Output, keeper replay and playback
    bool keeperReplayActive() const;
    void beginKeeperReplay();
    void noteKeeperReplayEnded();  // the end fence passed: state is read afresh
    void endKeeperReplay();        // the session ended or broke off
    // Output is drawn, every key goes to the playback controls, none to a process.
    void beginPlayback();
    void noteInputGuard(std::chrono::milliseconds by);
    void terminalBell() override;
    void terminalNotify(const std::string& title, const std::string& body) override;
    void handleProgressReport(const ansiloom::ProgressReport& report) override;
    void terminalPromptMarker(const ansiloom::PromptEvent& event) override;

    // The copy of the line being typed, checked against the grid.
    TypedLineMirrorLink& typedLine();

    // --- One cell's size; 0 height before the view has one.
    double cellWidth() const;
    double cellHeight() const;

    // A feature attached to the view (Features/<Name>/).
    template <class Feature>
    Feature& feature() {
        return *featuresOf(*this).find<Feature>();
    }
    bool quickLook(QPointF point) override;
    void selectionChanged() override;
    int scrollFollowUpsRun() const;

    // A "[tag] message" line to the debug log when it is on; the tag is the
    // terminal device's base name ("?" when none).
    void gdlog(const std::string& message);

    void setClockForTesting(std::function<Clock::time_point()> clock);
    Clock::time_point now() const;

public Q_SLOTS:
    // The Edit menu's commands, reached by name.
    void copy() { LocalProcessTerminalView::copy(); }
    void paste() override;  // a clipboard without text pastes its image or file
    void selectAll() { LocalProcessTerminalView::selectAll(); }
    void jumpToPreviousPrompt();
    void jumpToNextPrompt();
    void copyLastCommandOutput();
    void toggleQuickSelect();
    void performFindPanelAction(int tag);  // Find, Find Next, Find Previous: 1, 2, 3
    // The context menu's rerun item: its string data is typed at the prompt
    // without Return; any other item does nothing.
    void rerunCommandFromMenu(QAction* item);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void terminalScrolled(int yDisp, bool scrolledBack) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend struct SuggestingTerminalViewPrivate;
    friend class TypedLineMirrorLink;
    friend TerminalFeatures& featuresOf(SuggestingTerminalView& view);

    // The key path while an input method composes (Features/Ime/).
    bool handleKeyWhileComposing(QKeyEvent* event);

    // Read by the view's files in the feature folders, which do not reach its private part.
    std::weak_ptr<AgentPaneRuntime> agentRuntime_;
    Clock::time_point lastImeActivityAt_{};
    // Its parts, its bookkeeping and the state behind the readers above.
    std::unique_ptr<SuggestingTerminalViewPrivate> d_;
};

}  // namespace tarnwick
