#pragma once
// One terminal window: its tabs (`Session`), each holding the panes of a split
// tree (PaneViews.h), and each pane (`Pane`) running a shell in
// its terminal view under a header with its title and folder. The close
// button hides the window; it closes when its last tab closes. Main thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <unordered_map>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Panes/GitBranchQuery.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/SavedTabs.h"
#include "Tarnwick/Core/Panes/TabGroupOps.h"
#include "Tarnwick/Core/SessionPool.h"
#include "Tarnwick/Core/Appearance/TerminalTheme.h"
#include "Tarnwick/UI/SidebarRows.h"
#include "Tarnwick/UI/SuggestingTerminalView.h"

namespace tarnwick {

class TerminalWindowController;
class KeeperClient;
class CanvasView;
class PaneSplitView;
class PaneContainerView;
class SidebarListView;
class TitleBarView;

// The edge of a target pane at which a pane is inserted: left and right make
// a side-by-side split, top and bottom a stacked one; with left and top the
// inserted pane comes first.
enum class PaneDropEdge { left, right, top, bottom };

// The window itself: its close button asks the controller.
class TerminalHostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TerminalHostWindow(TerminalWindowController& controller);
    // Lets the next close through (the last tab closed, or quitting).
    void closeForGood();

protected:
    void closeEvent(QCloseEvent* event) override;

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
    void close(Session& session);
    void sessionMetadataChanged(Session& session);

public slots:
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
    // Sizes the active tab's splits by pane weight.
    void equalizePanes();

    // Moves a pane to an edge of `target` in `destination` (a tab of this
    // window or another), or adopts it there without edge or target. A
    // source tab left empty closes.
    void movePane(Pane& pane, Session& destination, std::optional<PaneDropEdge> edge, Pane* target);

    // Split sizing: every split in a run of one orientation gives each pane
    // the same extent.
    static void equalizeSplitsRecursively(QWidget* view);
    static int paneWeight(QWidget* view, bool vertical);
    static void adjustSplitsRecursively(QWidget* view);

    // Lets window chords past the pane's terminal view.
    void wirePane(Pane& pane);
    // Whether the sidebar is hidden (the canvas then meets the window edge).
    bool sidebarHidden() const;
    // Collapses or restores the sidebar.
    void toggleSidebarPane();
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

signals:
    // The window closed for good (its last tab closed).
    void closed(TerminalWindowController* controller);

protected:
    // Resizes and activations of the window: the panes' cards are checked
    // once the window has laid them out.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void repairSoon(const std::string& tag, bool everyTab);
    void buildChrome();
    void installActions();
    // The action of a window chord, or an empty function.
    std::function<void()> shortcutAction(const QKeySequence& sequence) const;
    void appendSession(std::shared_ptr<Session> session);
    void sidebarDividerMoved(int position);
    void sidebarDragEnded();
    void queueFocusPass();
    void applySidebarPalette();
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
    bool focusPassPending_ = false;
    bool shownOnce_ = false;
    // Each terminal pane's last focus report, by pane id.
    std::unordered_map<std::string, bool> reportedFocus_;
    std::vector<std::pair<QKeySequence, std::function<void()>>> chords_;
    bool closedForGood_ = false;
    bool repairPending_ = false;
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
    ~Session() override;

    QPointer<TerminalWindowController> controller;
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

private:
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
    PaneContainerView* container() const;
    SuggestingTerminalView* view() const { return view_; }
    // What takes keyboard focus when the pane is focused.
    QWidget* focusTarget() const;

    std::string title = "zsh";
    std::optional<std::string> oscTitle, customName, foregroundProcess, lastCommand, cwd;
    panes::BranchState branchState;
    std::optional<std::string> paneToken, originPaneToken, keeperID;
    bool agentOwned = false;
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
    // Restored repaint of a full-screen agent; armed by adopt, inert until
    // agent detection names the pane's agent.
    bool pendingCodexRepaint = false, issuingCodexRepaint = false;
    std::optional<std::uint64_t> codexRepaintAck;
    // Set before a detach: the session survives the shutdown.
    bool detachOnShutdown = false;
    bool viewLentOut = false;

    void tryReleaseRestoreGrid(const std::string& reason);
    void forceReleaseRestoreGrid(const std::string& reason);
    // Writes the pane's own checkpoint of a byte-mode session when idle.
    void writeKeeperSnapshotIfEligible();
    // Takes the terminal view out of the pane, leaving a placeholder.
    SuggestingTerminalView* lendView(const std::string& placeholderKey);
    // Puts a lent view back.
    void returnView();

    std::string displayTitle() const;
    panes::TerminalSubtitle subtitle() const;

    // Asks for the shell to start (deferred); a second request while one
    // waits is dropped.
    void startShell(std::optional<std::string> currentDirectory, std::optional<std::string> keeper = std::nullopt);
    bool spawnPending() const { return static_cast<bool>(pendingSpawn_); }
    void shutdown();

    void updateCwd(const std::string& path);
    void nameChanged();
    void refreshHeader();
    // The header's tint and title colour for a focused or plain pane.
    void applyFocusStyle(bool focused, const TerminalTheme& theme);
    // Each side's inset of the terminal view.
    void applyTerminalInset(int inset);
    void refreshBranch();
    // The foreground program is not the shell.
    bool isBusy() const;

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
    void adopt(std::shared_ptr<KeeperClient> client, bool reattach);
    void keeperResizeRequest(int cols, int rows, std::uint64_t generation);
    void onKeeperReplayEndPassed(const std::shared_ptr<KeeperClient>& client);
    void keeperExited(std::optional<std::int32_t> code);
    void reattachAfterDisconnect(std::string kid, std::chrono::steady_clock::time_point startedAt, int attempt);
    void scheduleRestoredCodexRepaint();
    void finishRestoredCodexRepaint(const std::shared_ptr<KeeperClient>& client);
    void foregroundProcessChanged(const std::optional<std::string>& name);
    void commandExecuted(const std::string& line);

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
};

}  // namespace tarnwick
