#pragma once
// One terminal window: its tabs (`Session`, Splits/Session.h), each holding
// the panes of a split tree (PaneViews.h), each pane (`Pane`, Panes/Pane.h)
// running a shell in its terminal view under a header with its title and
// folder. The close button hides the window; it closes when its last tab
// closes. Main thread.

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

#include "Tarnwick/Core/DevServer/DevServerScanner.h"
#include "Tarnwick/Core/Panes/SavedTabs.h"
#include "Tarnwick/Core/Panes/TabGroupOps.h"
#include "Tarnwick/UI/DragDrop/DropZones.h"
#include "Tarnwick/UI/Sidebar/SidebarRows.h"
#include "Tarnwick/UI/Splits/TabHost.h"

namespace tarnwick {

class TerminalWindowController;
class Session;
class Pane;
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

class TerminalWindowController : public QObject, public TabHost {
    Q_OBJECT
public:
    // Top-level classes (Splits/Session.h, Panes/Pane.h), also named here.
    using Session = tarnwick::Session;
    using Pane = tarnwick::Pane;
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

    TerminalHostWindow* window() const override { return window_; }
    const std::vector<std::shared_ptr<Session>>& sessions() const override { return sessions_; }
    int activeIndex() const override { return activeIndex_; }
    Session* activeSession() const override;

    // With `keeper`, the new pane reattaches to that kept session.
    std::shared_ptr<Session> addSession(std::optional<std::string> initialCwd = std::nullopt,
                                        std::shared_ptr<TabGroup> inGroup = nullptr,
                                        std::optional<std::string> keeper = std::nullopt) override;
    void selectSession(int index) override;
    // A new, selected tab with one terminal pane whose process is not started.
    std::pair<Session*, Pane*> addCustomSession();
    // A new tab running `ssh -- host`; an unsafe host only beeps.
    void openSSH(const std::string& host);
    // Test seam: the ssh program openSSH runs.
    static inline std::string sshExecutable = "/usr/bin/ssh";
    // Reopens a detached kept session in a new tab; a malformed id beeps.
    void attachDetachedSession(const std::string& id);
    void close(Session& session) override;
    void sessionMetadataChanged(Session& session) override;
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
    // AccountLogin.cpp: a Claude account added and signed in, as the quota
    // panel's + does, also where that panel shows no Claude section.
    void addClaudeAccount();

    // Moves a pane to an edge of `target` in `destination` (a tab of this
    // window or another), or adopts it there without edge or target. A
    // source tab left empty closes.
    void movePane(Pane& pane, Session& destination, std::optional<PaneDropEdge> edge, Pane* target);

    // --- Moves between windows (WindowAdoption.cpp). A gap is the place
    // before the tab at that index; none or past the end means the end.
    // The pane a "p:tab,pane" or "id:…" payload names, this window first.
    Pane* resolvePane(const std::string& payload) const override;
    // Takes a tab out of this window with its panes running; the window
    // closes when that was its last tab.
    std::shared_ptr<Session> release(Session& session);
    // Receives a tab from another window at a gap, in `group` or none.
    void adoptSession(Session& session, std::optional<int> gap, std::shared_ptr<TabGroup> group);
    // Receives one pane as a new tab at a gap.
    void adoptPaneAsNewSession(Pane& pane, std::optional<int> gap, std::shared_ptr<TabGroup> group) override;
    // Receives a group's tabs, in order and keeping their group, at a gap.
    void adoptGroup(const std::vector<Session*>& tabs, std::optional<int> gap);

    // Split sizing: every split in a run of one orientation gives each pane
    // the same extent.
    static void equalizeSplitsRecursively(QWidget* view);
    static int paneWeight(QWidget* view, bool vertical);
    static void adjustSplitsRecursively(QWidget* view);

    // Lets window chords past the pane's terminal view.
    void wirePane(Pane& pane) override;
    // Whether the sidebar is hidden (the canvas then meets the window edge).
    bool sidebarHidden() const;
    // Collapses or restores the sidebar.
    void toggleSidebarPane();
    // The window became active: its active tab's unseen marks clear
    // (PaneAttention.cpp).
    void markActiveTabSeen();
    // Restyles every pane's ring after a focus change.
    void refreshRings() override { reportTerminalFocus(); }

public:
    // --- Tab groups (TabGroups.cpp). Members of a group lie next to each
    // other in `sessions`; a gap g is the place before tab g.
    enum class StackAction { none, group, merge };
    int indexOf(const Session& session) const override;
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
    // A close of this pane would end a program at work (not an agent idle at its prompt).
    static bool closeWouldEndWork(const Pane& pane);
    // A host that may be handed to ssh as one argument.
    static bool isSafeSSHDestination(const std::string& destination);
    // The window as saved tabs, one per tab that has panes.
    std::vector<SavedTab> savedTabs() const;

    // Rebuilds the sidebar's rows and reloads the list.
    void sidebarNeedsReload() override;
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

    // Preview servers (PaneHeaderChips.cpp): the window's scanner looks below
    // every terminal pane running a foreground job; its reports reach the
    // pane of that id, whose header shows them.
    void startDevServerScanner();
    std::vector<DevServerScanner::Target> devServerTargets() const;
    void previewServersFound(const std::string& paneID, const std::vector<std::uint16_t>& ports);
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
    std::function<void()> shortcutAction(QKeyCombination key) const;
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
    // One key each, compared whole at every key's shortcut override.
    std::vector<std::pair<QKeyCombination, std::function<void()>>> chords_;
    bool closedForGood_ = false;
    bool repairPending_ = false;
    std::unique_ptr<DevServerScanner> devScanner_;
};

}  // namespace tarnwick
