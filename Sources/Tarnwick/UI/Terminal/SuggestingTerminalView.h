#pragma once
// The terminal view of every terminal pane. On top of the plain terminal it
// follows who holds the keyboard (the shell, a program, a password prompt),
// keeps a checked copy of the line being typed, records the commands the
// user runs, keeps recent output in a ring and tells the pane about its
// foreground program, folder and long commands. While a kept session
// replays, its output is drawn but nothing in it acts and typed keys are
// dropped.
//
// The definitions are split by concern into SuggestingTerminalView*.cpp
// files, here and in the feature folders; what only they share is in
// SuggestingTerminalViewPrivate.h. Features with classes of their own attach
// through Feature/TerminalFeature.h: each feature's folder registers it, in
// key order (Feature/TerminalFeatureRegistry.h), the view attaches every one
// and is their host (SuggestingTerminalViewFeatureHost.cpp), and it raises
// its events on them (Feature/TerminalFeatures.h) without naming any. Main
// thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QKeySequence>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/AgentState/AgentActivity.h"
#include "Tarnwick/Core/Keys/KeyRoute.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"
#include "Tarnwick/Core/TypedLine/ForegroundWatch.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"
#include "Tarnwick/UI/Terminal/Feature/TerminalFeatures.h"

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
class KeyMonitor;
class InjectTarget;
class ViewInjectTarget;
struct SuggestingTerminalViewPrivate;
class TerminalFeatureHost;

class SuggestingTerminalView : public ansiloom::view::LocalProcessTerminalView {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    explicit SuggestingTerminalView(QWidget* parent = nullptr);
    ~SuggestingTerminalView() override;

    // --- Callbacks the pane sets. Main thread.
    std::function<void()> onFirstLayoutInWindow;  // once, first layout in a window with width
    std::function<void()> onWindowAvailable;      // once, after moving into a window
    std::function<void()> onFocusChanged;
    // The foreground program's name; absent when the shell is in front again.
    std::function<void(const std::optional<std::string>&)> onForegroundProcessChanged;
    std::function<void(const std::string&)> onCwdChanged;
    std::function<void(double seconds)> onCommandFinished;  // a command held the terminal 3 s or more
    std::function<void(const std::string&)> onCommandExecuted;
    std::function<void(std::span<const std::uint8_t>)> onUserInput;
    std::function<void()> onAgentOwnershipRevoked;
    std::function<void(const std::string& title, const std::string& body)> onOscNotification;
    std::function<void()> onBellReceived;
    std::function<void(std::span<const std::uint8_t>)> onRemotePTY;
    // The window's action for a chord, or an empty function: the chord then
    // goes to the program.
    std::function<std::function<void()>(QKeyCombination)> windowShortcut;

    // --- State other subsystems read.
    std::optional<std::string> paneCwd;
    bool agentOwned = false;
    bool agentInjecting = false;
    std::int64_t ptyGeneration = 0;
    std::int64_t userInputGeneration = 0;
    std::weak_ptr<AgentPaneRuntime> agentRuntime;
    // Held by a multi-step injection (draft stash, agent exit); every
    // injection path refuses meanwhile.
    bool injectionHold = false;
    std::chrono::system_clock::time_point lastOutputAt{};
    PaneRecorder* paneRecorder = nullptr;  // the pane's, while it records
    CommandOutcomeRecorder outcomeRecorder;
    const PromptMarks& promptMarks() const;
    Clock::time_point lastUserKeyAt{};

    const std::optional<std::string>& mirror() const { return mirror_.mirror; }
    // The typed line's check against the grid is waiting for output to settle.
    bool mirrorVerifyPending() const;
    int mirrorVerifiesRun() const;
    const CommandLineMirror& mirrorState() const { return mirror_; }
    const OutputGuard& activity() const { return activity_; }
    const ForegroundWatch& foregroundWatch() const { return foreground_; }
    const PtySnapshot& ptySnapshot() const { return ptyProbe_.current(); }
    OutputRing* outputRing() const { return outputRing_.get(); }

    // --- Foreground, folder and secret input (Foreground.cpp)
    bool isShellForeground() const;
    bool hasRunningChild() const;
    bool isSecretInput() const;
    // The shell's folder and the foreground program, now.
    void sampleForegroundNow();
    void watchForegroundTransition();

    // --- Keys (Keys.cpp)
    void installKeyMonitor();
    void removeKeyMonitor();
    bool hasKeyMonitor() const;
    // The key pre-handler: true when a feature of the view took the key.
    bool handleKey(QKeyEvent* event);
    // Ctrl+Shift+V, the paste chord.
    static bool isPasteChord(const QKeyEvent& event);
    // A synthesised key, as if typed.
    void testFeedKey(QKeyEvent* event);
    // Bytes for the program past the key path (an injector's, an answer's):
    // the input checks apply, as to a paste.
    void sendInput(std::span<const std::uint8_t> data);
    void insertText(const QString& text, bool isPaste) override;
    void sendShiftEnterNewline();
    // While a keeper starts the shell, typed input waits here (bounded) and
    // goes to the shell once it runs, so keys typed into a new pane are kept.
    void awaitProcess();
    void processStarted();

    // --- Output and keeper replay (Output.cpp)
    bool keeperReplayActive() const { return keeperReplayActive_; }
    void beginKeeperReplay();
    // The replay's end fence passed: the terminal's state is read afresh.
    void noteKeeperReplayEnded();
    // The session ended or broke off during or after a replay.
    void endKeeperReplay();
    OutputRing* ensureOutputRing();
    // A recording plays here (Playback.cpp): output is drawn, every key goes
    // to `playbackControls` as its first character and none to a process.
    void beginPlayback();
    std::function<void(char32_t)> playbackControls;
    void noteInputGuard(std::chrono::milliseconds by);
    void terminalBell() override;
    void terminalNotify(const std::string& title, const std::string& body) override;

    // --- The agent in front
    // Set by the pane: its detected agent kind and its key for the Codex
    // state bridge.
    std::function<std::optional<AgentKind>()> foregroundAgentKind;
    std::function<std::optional<std::string>()> paneIdentityForCodex;
    // What the agent injector types through; it lives as long as the view,
    // so a delayed Enter never outlives its target.
    InjectTarget& injectTarget();
    void handleProgressReport(const ansiloom::ProgressReport& report) override;

    // --- Mirror (Mirror.cpp)
    void notePastedString(const std::string& text);
    void noteInjectedIntoShell(const std::string& text, bool endedWithEnter);
    void notePromptEndFromCursor();
    std::optional<std::string> gridLineFromPromptEnd(bool upToCursor);
    void tryRecoverFromPrompt();
    void tryRecoverMirrorFromGrid();
    void terminalPromptMarker(const ansiloom::PromptEvent& event) override;
    // The injector forgets the typed line after typing into an agent.
    void clearMirror() { mirror_.mirror.reset(); }

    // --- Grid reads for agents, each under the terminal's lock (AgentReads.cpp)
    std::string agentReadRecent(int lines);
    std::optional<std::string> agentReadLastCommand();
    bool agentPromptLooksEmpty();
    std::optional<int> thumbnailContentRows();
    // Typed as a paste through the injector (the command palette's insert).
    void insertFromPalette(const std::string& text);

    // --- Layout: width and height of one cell; 0 height before the view
    // has a cell size.
    double cellWidth() const;
    double cellHeight() const;

    // --- Features attached to the view, each in Features/<Name>/: the
    // ghost, prompt marks, the agent's turn and reply, quick select, links...
    // Every registered one is attached while the view is built. For other
    // rooms: the view's own files raise events on them and name none.
    template <class Feature>
    Feature& feature() {
        return *features_.find<Feature>();
    }
    bool quickLook(QPointF point) override;

    // --- Input-method composition (Ime.cpp)
    Clock::time_point lastImeActivityAt{};

    // --- Selection, scroll follow-ups (Selection.cpp)
    void selectionChanged() override;
    int scrollFollowUpsRun() const;

    // The base name of the terminal device, for log lines ("?" when none).
    std::string debugTag();
    // "[tag] message" to the debug log when it is on.
    void gdlog(const std::string& message);

    // Tests move time by hand.
    std::function<Clock::time_point()> clockForTesting;
    Clock::time_point now() const { return clockForTesting ? clockForTesting() : Clock::now(); }

public Q_SLOTS:
    // The Edit menu's commands, reached by name.
    void copy() { LocalProcessTerminalView::copy(); }
    // A clipboard without text pastes its image or file.
    void paste() override;
    void selectAll() { LocalProcessTerminalView::selectAll(); }
    void jumpToPreviousPrompt();
    void jumpToNextPrompt();
    void copyLastCommandOutput();
    void toggleQuickSelect();
    // Find, Find Next and Find Previous from the menus (tags 1, 2, 3).
    void performFindPanelAction(int tag);
    // The context menu's rerun item: its data, a string, is typed at the
    // prompt without Return; any other item does nothing.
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
    // The view's own adapters, which reach its features.
    friend class KeyMonitor;
    friend class ViewInjectTarget;
    // Built in this order by the constructor; the host outlives the
    // features that hold it (FeatureHost.cpp).
    class FeatureHost;
    void attachFeatures();
    // What the engine's view tells goes to an object of the view's own
    // (EngineDelegate.cpp), made first so it hears from the start.
    class EngineDelegate;
    void attachEngineDelegate();

    // Gives a key to `playbackControls`; always true (taken).
    bool handOverToPlayback(const QKeyEvent& event);
    // The paste chord, when the window or its menu claimed the chord first:
    // true when the paste took it.
    bool takePendingChord(QKeyEvent* event);
    // A key no feature took: encoded by the engine, followed, checked, written.
    void typeKey(QKeyEvent* event);
    // Typed text followed by the mirror and the ghost; false when a feature
    // took it instead of the program.
    bool noteTyped(const QString& text);
    void afterTyped();
    // The checks every byte for the program passes; false when it is dropped
    // or held until the shell runs.
    bool admitInput(std::span<const std::uint8_t> data);
    bool handleKeyWhileComposing(QKeyEvent* event);
    CommandLineMirror::Host mirrorHost();
    void noteFocusChange();
    void applyKeyDecision(const KeyDecision& decision);
    KeyContext keyContext();
    // Each chunk from the connection, before the engine parses it: the ring,
    // the recorder, the outcome recorder and the features see it first.
    void acceptOutput(std::vector<std::uint8_t> bytes, std::function<void()> onConsumed);
    void postHooks(const std::vector<std::uint8_t>& bytes);
    void secretInputBegan();
    void probeSecretNow();
    void armMirrorVerify(int delayMs);
    void runMirrorVerify(std::int64_t generation);
    bool shellForegroundCached();
    bool cursorRowEndsInPrompt();
    // The engine's view scrolled: the features hear, and the follow-up is queued.
    void scrollNoticed(ansiloom::view::TerminalView& source);
    void scrollFollowUp();

    CommandLineMirror mirror_;
    PtyStateProbe ptyProbe_;
    ForegroundWatch foreground_;
    OutputGuard activity_;
    bool keeperReplayActive_ = false;
    std::unique_ptr<OutputRing> outputRing_;
    // The timers' and caches' bookkeeping (SuggestingTerminalViewPrivate.h).
    std::unique_ptr<SuggestingTerminalViewPrivate> d_;
    std::unique_ptr<ViewInjectTarget> injectTarget_;
    std::unique_ptr<FeatureHost, void (*)(FeatureHost*)> featureHost_{nullptr, nullptr};
    std::unique_ptr<EngineDelegate, void (*)(EngineDelegate*)> engineDelegate_{nullptr, nullptr};
    TerminalFeatures features_;
};

// The name of a process from /proc/<pid>/comm; nullopt when it is gone.
std::optional<std::string> processName(pid_t pid);
// The folder of /proc/<pid>/cwd.
std::optional<std::string> processCwd(pid_t pid);

}  // namespace tarnwick
