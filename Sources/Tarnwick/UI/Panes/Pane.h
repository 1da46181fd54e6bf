#pragma once
// One pane of a tab: what every kind shares (identity, header, placement,
// lending, close rules) and its kind behind a `PaneBody`: a terminal (its
// view, shell or kept session, and agent) or another kind. Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QBoxLayout>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include "Tarnwick/Core/Appearance/TerminalTheme.h"
#include "Tarnwick/Core/Panes/GitBranchQuery.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/SessionPool.h"
#include "Tarnwick/Core/Panes/WideMode.h"
#include "Tarnwick/UI/Controls/HeaderChipView.h"
#include "Tarnwick/UI/Panes/KeptSessionBinding.h"
#include "Tarnwick/UI/Panes/PaneContent.h"

namespace tarnwick::keeperproto {
struct Size;
}

namespace tarnwick {

class AgentPaneRuntime;
class AgentPaneView;
class CastPlayer;
class CodeEditor;
class HookRoutePane;
class KeeperClient;
class PaneAgentPresenter;
class PaneBody;
class PaneContainerView;
class PaneHeaderTexts;
class PaneRecorder;
class Session;
class SuggestingTerminalView;
class TerminalPaneBody;
class WideTerminalScroll;
struct PaneMediaState;
struct RestoredCodexRepaint;

class Pane : public QObject, public PooledPane, public std::enable_shared_from_this<Pane> {
    Q_OBJECT
public:
    using Content = PaneContent;

    static constexpr int headerHeight = 28;
    // The deferred start runs at the first layout, or this long after asking.
    static constexpr int spawnFallbackMs = 1000;
    // The largest padding setting honoured, in points.
    static constexpr int maxTerminalPadding = 24;

    // Builds the views; starts nothing. Terminal panes register with the
    // session pool (call `registerInPool` once the shared pointer exists).
    static std::shared_ptr<Pane> make(QPointer<Session> session, Content content);
    ~Pane() override;

    const std::string& dragID() const override { return dragID_; }
    void setDragID(std::string id) { dragID_ = std::move(id); }

    Content content() const { return content_; }
    // A terminal pane; the other kinds sit behind a `PaneBody`.
    bool isTerminal() const { return content_ == Content::terminal; }
    // The tab the pane sits in; a split or a restored layout moves it.
    const QPointer<Session>& session() const { return session_; }
    void setSession(QPointer<Session> session) { session_ = std::move(session); }
    // The pane's kind: a terminal's `TerminalPaneBody`, or the body of
    // another kind (PaneContentRegistry.h), which takes the card's space
    // below the header; none while a placeholder waits for its source.
    PaneBody* body() const;
    void setBody(std::unique_ptr<PaneBody> newBody);
    PaneContainerView* container() const;
    SuggestingTerminalView* view() const;
    // What takes keyboard focus when the pane is focused.
    QWidget* focusTarget() const;

    const std::string& title() const { return title_; }
    const std::optional<std::string>& oscTitle() const { return oscTitle_; }
    // The name the user gave; nameChanged() shows it.
    const std::optional<std::string>& customName() const { return customName_; }
    void setCustomName(std::optional<std::string> name) { customName_ = std::move(name); }
    const std::optional<std::string>& foregroundProcess() const { return foregroundProcess_; }
    const std::optional<std::string>& lastCommand() const { return lastCommand_; }
    const std::optional<std::string>& cwd() const { return cwd_; }
    void setCwd(std::optional<std::string> path) { cwd_ = std::move(path); }
    // The folder's git branch and state, as the header and the git button show it.
    const panes::BranchState& branchState() const { return branchState_; }
    void setBranchState(panes::BranchState state) { branchState_ = std::move(state); }
    // The token the pane's agents name it by, the token of the pane that
    // asked for it, and its kept session's id.
    const std::optional<std::string>& paneToken() const { return paneToken_; }
    void setPaneToken(std::optional<std::string> token) { paneToken_ = std::move(token); }
    const std::optional<std::string>& originPaneToken() const { return originPaneToken_; }
    void setOriginPaneToken(std::optional<std::string> token) { originPaneToken_ = std::move(token); }
    const std::optional<std::string>& keeperID() const { return keeperID_; }
    bool agentOwned() const { return agentOwned_; }
    // Restored from a layout that marked it an agent's pane.
    bool agentRecovered() const { return agentRecovered_; }
    void setAgentRecovered(bool recovered) { agentRecovered_ = recovered; }
    // --- Agent ownership (PaneAgentOwnership.cpp). The id agents name the
    // pane by; the run and watcher state while an agent drives it.
    const std::optional<std::string>& cliID() const { return cliID_; }
    // Gives the pane an id agents can name it by, if it has none.
    void ensureCliID();
    AgentPaneRuntime* agentRuntime() const { return agentRuntime_.get(); }
    void markAgentOwned();
    void revokeAgentOwnership();
    // The pane is closing: waiting agents are told, the runtime goes.
    void dropAgentRuntime();
    bool isShutDown() const { return isShutDown_; }

    // Alt as Meta, scrollback, indicator width and cursor style from the
    // settings, to the view's engine or the keeper (PaneBehavior.cpp).
    void applyBehaviorSettings();
    // The kept session this terminal pane is bound to (PaneKeeper.cpp), and
    // its keeper client while attached.
    KeptSessionBinding& keptSession();
    const KeptSessionBinding& keptSession() const;
    std::shared_ptr<KeeperClient> keeperClient() const;
    // The view is lent out (to the notch or a remote viewer), and whether
    // to a remote viewer (marked by the remote bridge).
    bool viewLentOut() const { return viewLentOut_; }
    bool viewLentToRemote() const { return viewLentToRemote_; }
    void markViewLentToRemote() { viewLentToRemote_ = true; }

    void tryReleaseRestoreGrid(const std::string& reason);
    void forceReleaseRestoreGrid(const std::string& reason);
    // Writes the pane's own checkpoint of a byte-mode session when idle.
    void writeKeeperSnapshotIfEligible();
    // Takes the terminal view out of the pane, leaving a placeholder; with
    // `reclaim` the placeholder offers "Take Back", which runs it.
    SuggestingTerminalView* lendView(const std::string& placeholderKey, std::function<void()> reclaim = {});
    // Puts a lent view back.
    void returnView();

    std::string displayTitle() const;
    panes::TerminalSubtitle subtitle() const;

    // The code editor shown by a code pane (CodeEditorPaneContent.cpp).
    CodeEditor* codeEditorView() const;

    // Asks for the shell to start (deferred); a second request while one
    // waits is dropped.
    void startShell(std::optional<std::string> currentDirectory, std::optional<std::string> keeper = std::nullopt);
    bool spawnPending() const { return static_cast<bool>(pendingSpawn_); }
    // Why the last start found no shell or command running (also shown in
    // the pane and logged); empty once one starts.
    const std::optional<std::string>& startError() const { return startError_; }
    // Runs `argv` (argv[0] first) from `exe` instead of a shell, in `cwd` or
    // home, with the plain terminal environment.
    void startCommand(const std::string& exe, const std::vector<std::string>& argv,
                      std::optional<std::string> cwd = std::nullopt);
    void shutdown();

    void updateCwd(const std::string& path);
    void nameChanged();
    void refreshHeader();
    // The header's tint and title colour for a focused or plain pane.
    void applyFocusStyle(bool focused, const TerminalTheme& theme);
    // Each side's inset of the terminal view.
    void applyTerminalInset(int inset);
    void refreshBranch();
    // Terminal panes: OpenGL (on the render thread when the renderer setting
    // is the GPU) or QPainter, as the settings ask (PaneRenderer.cpp). A
    // refused switch is logged and leaves the view as it was; `reason` only
    // goes to the log.
    void applyRendererSetting(const std::string& reason);
    // The foreground program is not the shell.
    bool isBusy() const;
    // The pane's coding agent and its presentation (terminal panes only).
    PaneAgentPresenter* agent() const { return agentPresenter_; }
    // The pane as the hook router sees it; empty without a presenter.
    std::shared_ptr<HookRoutePane> hookRoute();

    // --- Wide mode (PaneWide.cpp): the terminal keeps the screen's width
    // and the pane scrolls it sideways; saved with the layout.
    bool contentWideMode() const;
    void setContentWide(bool on);
    // The header's wide button (and the row menu's "Wide Mode").
    void wideTapped();
    void updateWideButton();
    QToolButton* wideButton() const;
    WideTerminalScroll* wideScroll() const;
    // What a split from this pane shares, and whether that is wide.
    panes::Extent splitPixels() const;
    bool splitIsWide() const;

    // --- Floating buttons and the header's close and maximize
    // (PaneButtons.cpp); the code flip (PaneCodeFlip.cpp): a terminal pane
    // shows a code editor on its folder in place of the terminal.
    bool codeFlipped() const { return codeFlipped_; }
    // The flip's chrome records that it shows the editor.
    void markCodeFlipped(bool on) { codeFlipped_ = on; }
    void updateTreeButton();
    void updateGitButton();
    void updateCodeButton();
    void updateSVGButton();
    void updateFloatingButtonStack();
    void updateZoomButton();
    void treeTapped();
    void gitTapped();
    void codeFlipTapped();
    void svgTapped();
    void closeTapped();
    void zoomTapped();
    void setCodeFlip(bool on);
    struct FlipEntry {
        std::string path;
        std::optional<std::string> draftID;
    };
    void restoreCodeFlip(const std::string& root, const std::vector<FlipEntry>& entries,
                         const std::optional<std::string>& activePath, bool visible);
    std::string flipRootPath() const;
    // The editor of a code flip, shown or hidden; none before the first flip.
    CodeEditor* flipEditor() const;

    // --- Preview-server chip (PreviewChip.cpp)
    // The chip's trailing edge from the header's: clear of the wide and
    // close buttons.
    static constexpr int previewChipTrailing = 60;
    // The preview chip's gap to the broadcast chip on its right.
    static constexpr int previewChipGap = 6;
    const std::vector<std::uint16_t>& previewPorts() const { return previewPorts_; }
    // Shows, updates or (for no ports) removes the header's chip.
    void setPreviewServers(const std::vector<std::uint16_t>& ports);
    void updateHeaderChipLayout();
    // One port opens its preview; several offer a menu of them.
    void previewChipTapped();
    HeaderChipView* previewChip() const { return previewChip_; }
    QWidget* headerWidget() const;

    // --- Broadcast chip and general badge (PaneBroadcast.cpp)
    enum class BroadcastState { off, on, paused };
    BroadcastState broadcastState() const { return broadcastState_; }
    void setBroadcastState(BroadcastState state);
    HeaderChipView* broadcastBadge() const { return broadcastBadge_; }
    // Shows `text` in a badge at the header's start, or removes it.
    void setAuxBadge(const std::optional<std::string>& text, const QColor& color);
    QLabel* auxBadge() const { return auxBadge_; }

    // --- Recording, playback and output export (PaneRecording.cpp)
    void toggleRecording();
    PaneRecorder* recorder() const;
    // Plays `player` in this pane from now on (it never gets a process).
    void startPlayback(std::unique_ptr<CastPlayer> player, const std::string& name);
    CastPlayer* playbackPlayer() const;
    void dumpOutputRing();
    // A grid size change for the running recording and the output ring.
    void recordResize(int cols, int rows);

    // --- Attention (PaneAttention.cpp)
    struct Attention {
        bool hasUnseenOutput = false;
        std::optional<std::string> lastAttentionInfo;
        // The command line last submitted at the prompt: the label of a
        // finished command when `lastCommand` is not kept.
        std::optional<std::string> lastTypedCommand;
    };
    const Attention& attention() const { return attention_; }
    Attention& attention() { return attention_; }
    // The view's notification and bell callbacks.
    void handleOscNotification(const std::string& title, const std::string& body);
    void handleBell();
    // Hands the view's input, bell, notice and command callbacks to the tab.
    void wireAttentionAndBroadcast();

    // The view's local process (through TerminalPaneEvents): its grid size,
    // title, reported folder and end.
    void sizeChanged(int newCols, int newRows);
    void setTerminalTitle(const std::string& title);
    void hostCurrentDirectoryUpdate(const std::optional<std::string>& directory);
    void processTerminated(std::optional<std::int32_t> exitCode);
    // The kept session's stream ended (through TerminalPaneEvents): a broken
    // one is attached again; true when the view is to hear its program ended.
    bool keeperExited(std::optional<std::int32_t> code);
    // The kept session's replay is drawn (through TerminalPaneEvents): the
    // holds end and the header catches up.
    void onKeeperReplayEndPassed(const std::shared_ptr<KeeperClient>& client);
    // The keeper resized the grid it holds (through TerminalPaneEvents): the
    // resize is recorded, and the answer to a restored Codex's repaint lets
    // the view's grid follow its frame again.
    void keeperResized(const keeperproto::Size& size);
    // The view's grid request goes to the keeper: a repaint being issued
    // awaits its generation; true when the settings that waited ride along.
    bool keeperGridRequested(std::uint64_t generation);
    void finishRestoredCodexRepaint(const std::shared_ptr<KeeperClient>& client);

    // The shell and its process name: SHELL, else the passwd entry, else
    // /bin/sh; "-" and the shell's name.
    static std::pair<std::string, std::string> shellCommand();

private:
    const Content content_;
    QPointer<Session> session_;
    std::unique_ptr<PaneBody> body_;
    std::string title_ = "zsh";
    std::optional<std::string> oscTitle_, customName_, foregroundProcess_, lastCommand_, cwd_;
    bool codeFlipped_ = false;
    panes::BranchState branchState_;
    bool agentOwned_ = false;
    std::optional<std::string> cliID_;
    std::shared_ptr<AgentPaneRuntime> agentRuntime_;
    bool agentRecovered_ = false;
    std::vector<std::uint16_t> previewPorts_;
    BroadcastState broadcastState_ = BroadcastState::off;
    Attention attention_;

    Pane(QPointer<Session> session, Content content);
    void buildViews();
    void spawnShellNow(std::optional<std::string> currentDirectory, std::optional<std::string> keeper);
    // The shell's environment for a new pane (keeper SPAWN or local child).
    std::vector<std::string> shellEnvironment(const std::vector<std::string>& shellAdditions);
    void startLocalOrNewSession(const std::string& dir);
    void spawnLocal(const std::string& dir);
    // Records, logs and shows in the pane why `program` did not start.
    void startFailed(const std::string& program, const std::string& reason);
    void adopt(std::shared_ptr<KeeperClient> client, bool reattach);
    void reattachAfterDisconnect(std::string kid, std::chrono::steady_clock::time_point startedAt, int attempt);
    void probeRestoredCodex(const KeeperClient& client);
    void scheduleRestoredCodexRepaint();
    void restoredCodexPulse(const std::shared_ptr<KeeperClient>& client);
    RestoredCodexRepaint& codexRepaint();
    void foregroundProcessChanged(const std::optional<std::string>& name);
    void commandExecuted(const std::string& line);

    bool isShutDown_ = false;
    bool viewLentOut_ = false, viewLentToRemote_ = false;
    std::optional<std::string> startError_;
    QToolButton* buildWideButton(QWidget* card);
    // The layout that holds the terminal view, or its wide viewport.
    QBoxLayout* terminalHolder() const;

    std::string dragID_;
    std::optional<std::string> paneToken_, originPaneToken_, keeperID_;
    QPointer<PaneContainerView> container_;
    // The terminal's body: a terminal pane's `body()`; other kinds keep its
    // view hidden.
    std::unique_ptr<TerminalPaneBody> terminal_;
    QLabel* headerTitle_ = nullptr;
    PaneHeaderTexts* headerTexts_ = nullptr;  // a child of the header
    std::function<void()> pendingSpawn_;
    std::unique_ptr<panes::BranchQueue> branchQueue_;
    QPointer<HeaderChipView> previewChip_;
    QPointer<HeaderChipView> broadcastBadge_;
    QPointer<QLabel> auxBadge_;
    std::shared_ptr<PaneMediaState> media_;
    // What the agent runtime reads of the view (it holds it weakly).
    std::shared_ptr<AgentPaneView> agentView_;
    PaneAgentPresenter* agentPresenter_ = nullptr;  // a child QObject

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tarnwick
