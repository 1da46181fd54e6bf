#pragma once
// One terminal window: its tabs (`Session`), each holding the panes of a split
// tree (PaneViews.h), and each pane (`Pane`) running a shell in
// its terminal view under a header with its title and folder. The close
// button hides the window; it closes when its last tab closes. Main thread.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <unordered_map>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"
#include "Tarnwick/Core/Appearance/TerminalTheme.h"
#include "Tarnwick/Core/DevServer/DevServerScanner.h"
#include "Tarnwick/Core/Panes/GitBranchQuery.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/SavedTabs.h"
#include "Tarnwick/Core/Panes/TabGroupOps.h"
#include "Tarnwick/Core/Panes/WideMode.h"
#include "Tarnwick/Core/SessionPool.h"
#include "Tarnwick/UI/DropZones.h"
#include "Tarnwick/UI/HeaderChipView.h"
#include "Tarnwick/UI/SidebarRows.h"
#include "Tarnwick/UI/SuggestingTerminalView.h"

namespace tarnwick {

class TerminalWindowController;
class KeeperClient;
class AgentPaneRuntime;
class AgentPaneView;
class CanvasView;
class PaneSplitView;
class PaneBody;
class PaneContainerView;
class WideTerminalScroll;
class PaneAgentPresenter;
class HookRoutePane;
class SidebarListView;
class TitleBarView;
class CodeEditorPaneView;
class CastPlayer;
class PaneRecorder;
struct PaneMediaState;

// The window itself: its close button asks the controller.
class TerminalHostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TerminalHostWindow(TerminalWindowController& controller);
    // Lets the next close through (the last tab closed, or quitting).
    void closeForGood();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A window sent to the notch companion from full screen goes once it
    // has left full screen.
    void changeEvent(QEvent* event) override;

private:
    QPointer<TerminalWindowController> controller_;
    bool closing_ = false;
};

class TerminalWindowController : public QObject {
    Q_OBJECT
public:
    class Session;
    class Pane;
    using TabGroup = panes::TabGroup;
    using SavedTab = panes::SavedTab;

    // The window's first size, and the least it may shrink to.
    static constexpr int defaultWidth = 1180, defaultHeight = 680;
    static constexpr int minimumWidth = 640, minimumHeight = 360;
    // Sidebar metadata changes within this time make one refresh.
    static constexpr int metadataCoalesceMs = 150;

    // Builds the window and its tabs: the saved ones, or one new tab unless
    // `bare`. Neither shows the window nor registers it.
    TerminalWindowController(const std::vector<SavedTab>& restoredTabs = {}, bool bare = false,
                             std::optional<QRect> restoredFrame = std::nullopt);
    ~TerminalWindowController() override;

    TerminalHostWindow* window() const { return window_; }
    const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }
    int activeIndex() const { return activeIndex_; }
    Session* activeSession() const;

    // With `keeper`, the new pane reattaches to that kept session.
    std::shared_ptr<Session> addSession(std::optional<std::string> initialCwd = std::nullopt,
                                        std::shared_ptr<TabGroup> inGroup = nullptr,
                                        std::optional<std::string> keeper = std::nullopt);
    void selectSession(int index);
    // A new, selected tab with one terminal pane whose process is not started.
    std::pair<Session*, Pane*> addCustomSession();
    // A new tab running `ssh -- host`; an unsafe host only beeps.
    void openSSH(const std::string& host);
    // Test seam: the ssh program openSSH runs.
    static inline std::string sshExecutable = "/usr/bin/ssh";
    // Reopens a detached kept session in a new tab; a malformed id beeps.
    void attachDetachedSession(const std::string& id);
    void close(Session& session);
    void sessionMetadataChanged(Session& session);
    // Set when the window is sent to the notch companion from full screen:
    // the window goes off screen once it has left full screen.
    bool stowPendingAfterFullScreenExit = false;
    // The window closes because its last tab, the one the notch panel
    // showed, closed: the companion goes back to its cards.
    bool dismissToCards = false;

public Q_SLOTS:
    // Window actions; the menu reaches them by name.
    void newTab();
    void closePane();
    void nextTab();
    void prevTab();
    void selectTabByNumber(int number);
    // Pane actions on the active tab.
    void splitRight();
    void splitDown();
    void focusPaneLeft();
    void focusPaneRight();
    void focusPaneUp();
    void focusPaneDown();
    void swapPaneLeft();
    void swapPaneRight();
    void swapPaneUp();
    void swapPaneDown();
    void togglePaneZoom();
    // Broadcast Input to This Tab (PaneBroadcast.cpp); the menu item follows.
    void toggleBroadcastInput();
    // Sizes the active tab's splits by pane weight.
    void equalizePanes();
    // PaneOpeningActions.cpp: a markdown pane (a draft, or the file of a
    // link) or a code editor pane on a folder asked for, beside the focused
    // pane.
    void openMarkdownPaneAction();
    void openMarkdownFromMenu(const QUrl& url);
    void openCodeEditorPaneAction();
    // WindowCommands.cpp: the focused pane leaves the window, its kept
    // session running; the focused terminal emptied; the palette toggled.
    void detachPane();
    void clearBuffer();
    void showCommandPalette();
    // PaneRecording.cpp: the focused pane's recording toggle and output
    // export; a recording opened from a file plays in a new tab.
    void togglePaneRecording();
    void dumpPaneOutput();
    void openCastFile();

    // Moves a pane to an edge of `target` in `destination` (a tab of this
    // window or another), or adopts it there without edge or target. A
    // source tab left empty closes.
    void movePane(Pane& pane, Session& destination, std::optional<PaneDropEdge> edge, Pane* target);
    // A code editor pane over `root` beside `from` (CodeEditorPaneContent.cpp);
    // none when `root` is no folder or four are open.
    Pane* openCodeEditorPane(Pane& from, const std::string& root);

    // --- Moves between windows (WindowAdoption.cpp). A gap is the place
    // before the tab at that index; none or past the end means the end.
    // The pane a "p:tab,pane" or "id:…" payload names, this window first.
    Pane* resolvePane(const std::string& payload) const;
    // Takes a tab out of this window with its panes running; the window
    // closes when that was its last tab.
    std::shared_ptr<Session> release(Session& session);
    // Receives a tab from another window at a gap, in `group` or none.
    void adoptSession(Session& session, std::optional<int> gap, std::shared_ptr<TabGroup> group);
    // Receives one pane as a new tab at a gap.
    void adoptPaneAsNewSession(Pane& pane, std::optional<int> gap, std::shared_ptr<TabGroup> group);
    // Receives a group's tabs, in order and keeping their group, at a gap.
    void adoptGroup(const std::vector<Session*>& tabs, std::optional<int> gap);

    // Split sizing: every split in a run of one orientation gives each pane
    // the same extent.
    static void equalizeSplitsRecursively(QWidget* view);
    static int paneWeight(QWidget* view, bool vertical);
    static void adjustSplitsRecursively(QWidget* view);

    // Lets window chords past the pane's terminal view.
    void wirePane(Pane& pane);
    // A markdown pane for `path` (a draft without one) beside `from`;
    // nothing past the limit of open markdown panes (MarkdownPaneContent.cpp).
    Pane* openMarkdownPane(Pane& from, std::optional<std::string> path);
    // Whether the sidebar is hidden (the canvas then meets the window edge).
    bool sidebarHidden() const;
    // Collapses or restores the sidebar.
    void toggleSidebarPane();
    // The window became active: its active tab's unseen marks clear
    // (PaneAttention.cpp).
    void markActiveTabSeen();
    // Restyles every pane's ring after a focus change.
    void refreshRings() { reportTerminalFocus(); }

public:
    // --- Tab groups (TabGroups.cpp). Members of a group lie next to each
    // other in `sessions`; a gap g is the place before tab g.
    enum class StackAction { none, group, merge };
    int indexOf(const Session& session) const;
    void createGroup(Session& session);
    std::optional<panes::TabRange> groupRange(const TabGroup& group) const;
    std::shared_ptr<TabGroup> destinationGroup(int gap) const;
    void moveSession(int from, int gap, std::shared_ptr<TabGroup> into);
    // Puts `dragged` into the target's group, directly after the target.
    void groupTab(Session& dragged, Session& target);
    // Dropping a tab on another: groups them, or merges their panes when
    // they already share a group.
    StackAction tabStackAction(const Session& dragged, const Session& target) const;
    void stackTab(Session& dragged, Session& target);
    void removeFromGroup(Session& session);
    void dissolveGroup(const TabGroup& group);
    void moveGroup(const TabGroup& group, int gap);
    void toggleGroupCollapsed(TabGroup& group);

    // --- Sidebar rows renamed in place (RowRename.cpp) and their context
    // menus (RowContextMenu.cpp). Both hold the row's group, tab or pane and
    // act only while it is still in this window.
    void beginRename(int row);
    // Return commits; Escape, Tab and focus loss revert.
    void endRename(bool commit);
    bool renaming() const { return editingTarget_.has_value(); }
    QLineEdit* renameEditor() const { return renameEditor_; }
    // The menu for a sidebar row; -1 (below the rows) offers a new group.
    void fillRowMenu(QMenu& menu, int row);
    // The tab (or the one pane) into a window of its own.
    void tearOff(Session& session);
    void tearOff(Pane& pane);

    // The close button: hides, never closes.
    bool windowShouldClose();
    // Shuts every pane down; the window is going away.
    void windowWillClose();
    // Ends every shell (quitting).
    void shutdownAll();

    // Window title of a tab: its name, else the focused pane's title, else "zsh".
    static std::string tabTitle(const Session& session);
    // Asks before closing a pane whose program is busy; true to go ahead.
    static bool confirmClose(const Pane& pane, QWidget* parent);
    // One alert for every busy pane among `panes` (quitting names the
    // application as `what`); true to go ahead.
    static bool confirmClose(const std::vector<std::shared_ptr<Pane>>& panes, const std::string& what, QWidget* parent);
    // A host that may be handed to ssh as one argument.
    static bool isSafeSSHDestination(const std::string& destination);
    // The window as saved tabs, one per tab that has panes.
    std::vector<SavedTab> savedTabs() const;

    // Rebuilds the sidebar's rows and reloads the list.
    void sidebarNeedsReload();
    // Refreshes the rows of these tabs in place; rows whose shape changed
    // are laid out again. Returns the rows touched.
    std::vector<int> refreshSidebarMetadata(const std::vector<Session*>& tabs);
    // Selects the focused pane's row (or the active tab's).
    void updateSidebarSelection();
    void activate(const sidebar::Row& row);
    // The window title and the sidebar, when the focused pane changed.
    void focusMaybeChanged();
    // Tells every pane whether it holds the focus: rings, header tints and
    // the terminals' focus reports (sent only when a pane's state changes).
    void reportTerminalFocus();
    void updateEqualizeVisibility();

    // Chrome that follows the settings, the theme and the language.
    void retheme();
    void applyQuotaPanel();
    void applyLanguage();
    // Whether the window was made able to show the desktop through its
    // terminals (a compositor ran when it was made).
    bool translucentWindow() const { return translucentWindow_; }
    // The alpha of the terminal surfaces: 1 unless translucent.
    double surfaceAlpha() const { return surfaceAlpha_; }

    // Preview servers (PreviewChip.cpp): the window's scanner looks below
    // every terminal pane running a foreground job; its reports reach the
    // pane of that id, whose header shows them.
    void startDevServerScanner();
    std::vector<DevServerScanner::Target> devServerTargets() const;
    void previewServersFound(const std::string& paneID, const std::vector<std::uint16_t>& ports);
    void openPreviewBrowser(Pane& from, std::uint16_t port);
    DevServerScanner* devServerScanner() const { return devScanner_.get(); }

    // The sidebar as drawn, for the tests and the test driver.
    const std::vector<sidebar::Row>& sidebarRows() const { return rows_; }
    SidebarListView* sidebarList() const { return tabTable_; }
    TitleBarView* titleBar() const { return titleBar_; }
    QSplitter* rootSplit() const { return rootSplit_; }
    QWidget* sidebarWidget() const { return sidebar_; }
    QWidget* quotaPanel() const { return quotaPanel_; }
    int sidebarWidth() const;
    // The description of the tabs the rows are built from.
    std::vector<sidebar::TabFacts> tabFacts() const;

Q_SIGNALS:
    // The window closed for good (its last tab closed).
    void closed(TerminalWindowController* controller);

protected:
    // Resizes and activations of the window: the panes' cards are checked
    // once the window has laid them out.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RenameTarget {
        sidebar::Row row;
        std::weak_ptr<TabGroup> group;
        QPointer<Session> tab;
        QPointer<Pane> pane;
    };
    void installRowInteractions();
    void commitRename(const RenameTarget& target, const std::string& text);
    Session* tabInWindow(Session* tab) const;
    std::optional<RenameTarget> editingTarget_;
    QPointer<QLineEdit> renameEditor_;

    void repairSoon(const std::string& tag, bool everyTab);
    void buildChrome();
    void installActions();
    // The action of a window chord, or an empty function.
    std::function<void()> shortcutAction(const QKeySequence& sequence) const;
    void appendSession(std::shared_ptr<Session> session);
    // Puts a tab from elsewhere at a gap: this controller's, wired, shown.
    void insertSession(std::shared_ptr<Session> session, std::optional<int> gap);
    void sidebarDividerMoved(int position);
    void sidebarDragEnded();
    void queueFocusPass();
    void applySidebarPalette();
    // The current surface alpha on a tab's canvas, cards and terminals.
    void applySurface(Session& session);
    void applySurface(Pane& pane);
    void updateWindowTitle();

    QPointer<TerminalHostWindow> window_;
    QSplitter* rootSplit_ = nullptr;
    QWidget* sidebar_ = nullptr;
    SidebarListView* tabTable_ = nullptr;
    QWidget* quotaPanel_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    TitleBarView* titleBar_ = nullptr;
    QStackedWidget* contentContainer_ = nullptr;
    std::vector<std::shared_ptr<Session>> sessions_;
    int activeIndex_ = 0;
    std::vector<sidebar::Row> rows_;
    bool metadataReloadPending_ = false;
    std::vector<QPointer<Session>> metadataSessionsPending_;
    QPointer<Pane> lastHighlightedPane_;
    bool hadHighlightedPane_ = false;
    bool programmaticSelection_ = false;
    bool togglingSidebar_ = false;
    bool translucentWindow_ = false;
    double surfaceAlpha_ = 1;
    bool focusPassPending_ = false;
    bool shownOnce_ = false;
    // Each terminal pane's last focus report, by pane id.
    std::unordered_map<std::string, bool> reportedFocus_;
    std::vector<std::pair<QKeySequence, std::function<void()>>> chords_;
    bool closedForGood_ = false;
    bool repairPending_ = false;
    std::unique_ptr<DevServerScanner> devScanner_;
};

// A tab: its panes in layout order and the canvas whose widget tree is the
// split layout (PaneViews.h). `panes` follows the tree: surgery appends, and
// `reorderPanesByLayout` (run at every sidebar reload) restores the order.
class TerminalWindowController::Session : public QObject {
    Q_OBJECT
public:
    using DropEdge = PaneDropEdge;

    // With `spawnShell`, one terminal pane whose shell starts in `initialCwd`.
    Session(TerminalWindowController* controller, std::optional<std::string> initialCwd, bool spawnShell,
            std::optional<std::string> keeper = std::nullopt);
    // Rebuilds a saved tree and starts its terminals (kept sessions
    // reattach); the ratios wait in `pendingRestoredLayout` until the tab is
    // shown at a usable size (SavedLayoutViews.cpp).
    Session(TerminalWindowController* controller, const panes::SavedLayout& layout);
    ~Session() override;

    // The layout a restored tab was built from, until its ratios are set;
    // meanwhile it supplies the ratios when the tab is saved.
    std::optional<panes::SavedLayout> pendingRestoredLayout;
    // The tree as it was when a pane was zoomed.
    std::optional<panes::SavedLayout> zoomSnapshot;
    std::optional<panes::SavedLayout> savedLayout() const;
    // Sets divider positions along a tree whose shape matches the layout.
    static void applyRatios(const panes::SavedLayout& layout, QWidget* view);
    // Applies the pending ratios once the tab shows at more than 300 x 200,
    // then lets the restored terminals take their real size.
    void applyRestoredRatiosIfPending();

    QPointer<TerminalWindowController> controller;
    // The tab's identity in drags (a UUID string).
    std::string dragID;
    std::vector<std::shared_ptr<Pane>> panes;
    std::optional<std::string> customName;
    std::shared_ptr<TabGroup> group;

    // Zoom: the zoomed pane's card sits directly in the canvas, above the
    // split it was taken from.
    QPointer<Pane> zoomedPane;
    QPointer<PaneSplitView> zoomParentSplit;
    int zoomIndex = 0;
    // The zoom parent's first child over its extent, at zoom time.
    double zoomRatio = 0.5;

    QWidget* contentView() const;
    CanvasView* canvas() const;
    // Whether the canvas is inside a window (not a window itself).
    bool inWindow() const;

    // The pane holding the window's focus, else the one that last held it,
    // else the first.
    Pane* focusedPane() const;
    void focus();
    // Gives keyboard focus to the pane's focus target (when in a window).
    void focusPane(Pane& pane);

    bool isZoomed() const { return static_cast<bool>(zoomedPane); }
    void zoom(Pane& pane);
    void unzoomIfNeeded();

    // Surgery. The split variants return the new pane.
    Pane* splitFocused(bool sideBySide);
    Pane* splitForAgent(Pane& from, bool sideBySide, bool focus, std::optional<std::string> cwd,
                        std::optional<std::string> requester);
    void insert(std::shared_ptr<Pane> pane, DropEdge edge, Pane& target);
    void adopt(std::shared_ptr<Pane> pane);
    // Takes a pane out of the tab without ending it.
    std::shared_ptr<Pane> detach(Pane& pane);
    // The focused pane leaves the tab while its kept session runs on; beeps
    // for a pane the keeper does not host.
    void detachFocusedPane();
    // Asks when the pane's program is busy, then closes the pane, or the tab
    // with its last pane.
    void requestClose(Pane& pane, bool ask = true);
    void removePane(Pane& pane);
    void shutdownAll();
    // A one-pane tab's name moves to its pane.
    void reconcileNameAfterCollapse();

    void reorderPanesByLayout();
    void reconcileAfterSurgery(const std::string& tag);
    // Checks the tree's widgets against where their parents hold them and
    // what geometry they were given; with `repair`, fixes them. Returns the
    // number of findings.
    int scanLayerDesync(bool repair, const std::string& tag);
    // The same check and repair for the panes' cards only; returns the
    // number fixed.
    int repairPaneBackingLayers(const std::string& tag);

    // Directions as (dx, dy) with dy = 1 meaning up.
    Pane* neighborPane(double dx, double dy) const;
    void moveFocus(double dx, double dy);
    // False (and a beep) when there is nothing to swap with.
    bool swapFocusedPane(double dx, double dy);

    // --- Input broadcast (PaneBroadcast.cpp): what the user types into one
    // terminal pane goes to the tab's other terminal panes; a pane that
    // reads a password, replays, shows a full-screen program or is driven by
    // an agent pauses it until the next toggle.
    bool broadcastEnabled = false, broadcastPaused = false;
    void broadcast(Pane& from, std::span<const std::uint8_t> data);
    void toggleBroadcast();
    // --- Attention (PaneAttention.cpp): a finished command or an agent's
    // call while the user looks elsewhere marks the pane unseen.
    std::optional<std::string> lastCompletionInfo;
    void commandFinished(Pane& pane, double seconds);
    void noteAgentAttention(const std::string& info, Pane& pane);
    void markSeen();
    // The tab is the active one of the active window of the active application.
    bool isLookedAt() const;

private:
    struct StartEntry {
        std::shared_ptr<Pane> pane;
        std::string cwd;
        std::optional<std::string> keeper;
    };
    std::optional<panes::SavedLayout> serializeLayout(QWidget* view, const panes::SavedLayout* hint) const;
    QWidget* buildLayout(const panes::SavedLayout& layout, std::vector<StartEntry>& starts);
    // On the next turn: logs the drop and removes the pane, or closes the
    // tab when it is the last one.
    void scheduleDrop(Pane& pane, std::string kind, std::optional<std::string> source, std::string reason);
    Pane* createTerminalPane();
    // Puts a new split where `replaced` was, holding it and `other`.
    PaneSplitView* replaceWithSplit(QWidget* replaced, QWidget* other, bool vertical, bool otherFirst);
    void removeFromTree(QWidget* view);
    QWidget* firstResponder() const;
    void afterTreeChange();

    QPointer<CanvasView> canvas_;
    mutable QPointer<Pane> lastFocused_;
    QList<int> zoomSizes_;
};

class TerminalWindowController::Pane : public QObject,
                                       public PooledPane,
                                       public ansiloom::view::LocalProcessTerminalViewDelegate,
                                       public std::enable_shared_from_this<Pane> {
    Q_OBJECT
public:
    enum class Content { terminal, agentTree, gitTree, browser, markdown, codeEditor };

    static constexpr int headerHeight = 28;
    // The deferred start runs at the first layout, or this long after asking.
    static constexpr int spawnFallbackMs = 1000;
    // The largest padding setting honoured, in points.
    static constexpr int maxTerminalPadding = 24;

    // Builds the views; starts nothing. Terminal panes register with the
    // session pool (call `registerInPool` once the shared pointer exists).
    static std::shared_ptr<Pane> make(Session* session, Content content);
    ~Pane() override;

    const std::string& dragID() const override { return dragID_; }
    void setDragID(std::string id) { dragID_ = std::move(id); }

    const Content content;
    QPointer<Session> session;
    // The view of a pane that is no terminal (PaneContentRegistry.h); it
    // takes the card's space below the header.
    std::unique_ptr<PaneBody> body;
    void setBody(std::unique_ptr<PaneBody> newBody);
    PaneContainerView* container() const;
    SuggestingTerminalView* view() const { return view_; }
    // What takes keyboard focus when the pane is focused.
    QWidget* focusTarget() const;

    std::string title = "zsh";
    std::optional<std::string> oscTitle, customName, foregroundProcess, lastCommand, cwd;
    panes::BranchState branchState;
    std::optional<std::string> paneToken, originPaneToken, keeperID;
    bool agentOwned = false;
    // Restored from a layout that marked it an agent's pane.
    bool agentRecovered = false;
    // --- Agent ownership (PaneAgentOwnership.cpp). The id agents name the
    // pane by; the run and watcher state while an agent drives it.
    std::optional<std::string> cliID;
    std::shared_ptr<AgentPaneRuntime> agentRuntime;
    void markAgentOwned();
    void revokeAgentOwnership();
    // The pane is closing: waiting agents are told, the runtime goes.
    void dropAgentRuntime();
    bool isShutDown = false;

    // --- Keeper session binding (PaneKeeper.cpp)
    std::shared_ptr<KeeperClient> keeperClient;
    // The grid is held for a restore until the layout and the replay passed.
    bool restoreGridHold = false, gridHoldAwaitLayout = false, gridHoldAwaitReplay = false;
    bool pendingKeeperSettings = false;
    // Output position shown in the pane: the keeper's count at the end of the
    // replay plus live bytes since.
    std::uint64_t gridSeq = 0;
    bool gridFaithful = false;
    std::optional<std::uint64_t> pendingSnapshotSeq, lastCheckpointSequence;
    // Restored repaint of a full-screen agent (PaneCodexRepaint.cpp): armed
    // by adopt, pulsed once agent detection names the pane's agent Codex.
    bool pendingCodexRepaint = false, issuingCodexRepaint = false;
    std::optional<std::uint64_t> codexRepaintAck;
    std::optional<PaneCodexProbe::Found> restoredCodexProcess;
    // Set before a detach: the session survives the shutdown.
    bool detachOnShutdown = false;
    bool viewLentOut = false;
    // The view is lent to a remote viewer (set by the remote bridge).
    bool viewLentToRemote = false;

    void tryReleaseRestoreGrid(const std::string& reason);
    void forceReleaseRestoreGrid(const std::string& reason);
    // Writes the pane's own checkpoint of a byte-mode session when idle.
    void writeKeeperSnapshotIfEligible();
    // Takes the terminal view out of the pane, leaving a placeholder.
    SuggestingTerminalView* lendView(const std::string& placeholderKey);
    // Puts a lent view back.
    void returnView();
    // The "Take Back" button of the remote viewer's placeholder (RemoteBridge.cpp).
    void reclaimFromIPhoneTapped();

    std::string displayTitle() const;
    panes::TerminalSubtitle subtitle() const;

    // The code editor shown by a code pane (CodeEditorPaneContent.cpp).
    CodeEditorPaneView* codeEditorView() const;

    // Asks for the shell to start (deferred); a second request while one
    // waits is dropped.
    void startShell(std::optional<std::string> currentDirectory, std::optional<std::string> keeper = std::nullopt);
    bool spawnPending() const { return static_cast<bool>(pendingSpawn_); }
    // Why the last start found no shell or command running (also shown in
    // the pane and logged); empty once one starts.
    std::optional<std::string> startError;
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
    bool contentWideMode = false;
    void setContentWide(bool on);
    // The header's wide button (and the row menu's "Wide Mode").
    void wideTapped();
    void updateWideButton();
    QToolButton* wideButton() const { return wideButton_; }
    WideTerminalScroll* wideScroll() const;
    // What a split from this pane shares, and whether that is wide.
    panes::Extent splitPixels() const;
    bool splitIsWide() const;

    // --- Floating buttons and the header's close and maximize
    // (PaneButtons.cpp); the code flip (PaneCodeFlip.cpp): a terminal pane
    // shows a code editor on its folder in place of the terminal.
    bool codeFlipped = false;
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
    CodeEditorPaneView* flipEditor() const;

    // --- Preview-server chip (PreviewChip.cpp)
    // The chip's trailing edge from the header's: clear of the wide and
    // close buttons.
    static constexpr int previewChipTrailing = 60;
    // The preview chip's gap to the broadcast chip on its right.
    static constexpr int previewChipGap = 6;
    std::vector<std::uint16_t> previewPorts;
    // Shows, updates or (for no ports) removes the header's chip.
    void setPreviewServers(const std::vector<std::uint16_t>& ports);
    void updateHeaderChipLayout();
    // One port opens its preview; several offer a menu of them.
    void previewChipTapped();
    HeaderChipView* previewChip() const { return previewChip_; }
    QWidget* headerWidget() const;

    // --- Broadcast chip and general badge (PaneBroadcast.cpp)
    enum class BroadcastState { off, on, paused };
    BroadcastState broadcastState = BroadcastState::off;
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

    // --- Attention (PaneAttention.cpp)
    bool hasUnseenOutput = false;
    std::optional<std::string> lastAttentionInfo;
    // The command line last submitted at the prompt: the label of a
    // finished command when `lastCommand` is not kept.
    std::optional<std::string> lastTypedCommand;
    // The view's notification and bell callbacks.
    void handleOscNotification(const std::string& title, const std::string& body);
    void handleBell();
    // Hands the view's input, bell, notice and command callbacks to the tab.
    void wireAttentionAndBroadcast();

    // LocalProcessTerminalViewDelegate
    void sizeChanged(ansiloom::view::LocalProcessTerminalView& source, int newCols, int newRows) override;
    void setTerminalTitle(ansiloom::view::LocalProcessTerminalView& source, const std::string& title) override;
    void hostCurrentDirectoryUpdate(ansiloom::view::LocalProcessTerminalView& source,
                                    const std::optional<std::string>& directory) override;
    void processTerminated(ansiloom::view::LocalProcessTerminalView& source,
                           std::optional<std::int32_t> exitCode) override;

    // The shell and its process name: SHELL, else the passwd entry, else
    // /bin/sh; "-" and the shell's name.
    static std::pair<std::string, std::string> shellCommand();

private:
    Pane(Session* session, Content content);
    void buildViews();
    void spawnShellNow(std::optional<std::string> currentDirectory, std::optional<std::string> keeper);
    // The shell's environment for a new pane (keeper SPAWN or local child).
    std::vector<std::string> shellEnvironment();
    void startLocalOrNewSession(const std::string& dir);
    void spawnLocal(const std::string& dir);
    // Records, logs and shows in the pane why `program` did not start.
    void startFailed(const std::string& program, const std::string& reason);
    void adopt(std::shared_ptr<KeeperClient> client, bool reattach);
    void keeperResizeRequest(int cols, int rows, std::uint64_t generation);
    void onKeeperReplayEndPassed(const std::shared_ptr<KeeperClient>& client);
    void keeperExited(std::optional<std::int32_t> code);
    void reattachAfterDisconnect(std::string kid, std::chrono::steady_clock::time_point startedAt, int attempt);
    void probeRestoredCodex(const KeeperClient& client);
    void scheduleRestoredCodexRepaint();
    void restoredCodexPulse(const std::shared_ptr<KeeperClient>& client);
    void finishRestoredCodexRepaint(const std::shared_ptr<KeeperClient>& client);
    void foregroundProcessChanged(const std::optional<std::string>& name);
    void commandExecuted(const std::string& line);

    QToolButton* buildWideButton(QWidget* card);
    // The layout that holds the terminal view, or its wide viewport.
    QBoxLayout* terminalHolder() const;
    QPointer<WideTerminalScroll> wideScroll_;
    QPointer<QToolButton> wideButton_;
    // Lending takes the view out of its viewport; the mode returns with it.
    bool wideBeforeLend_ = false;

    std::string dragID_;
    QPointer<PaneContainerView> container_;
    QPointer<SuggestingTerminalView> view_;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerSubFolder_ = nullptr;
    QLabel* headerSubIcon_ = nullptr;
    QLabel* headerSubBranch_ = nullptr;
    std::function<void()> pendingSpawn_;
    std::unique_ptr<panes::BranchQueue> branchQueue_;
    QPointer<QTimer> legacyCheckpointTimer_;
    QPointer<QWidget> lentPlaceholder_;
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
