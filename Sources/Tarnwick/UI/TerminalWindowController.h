#pragma once
// One terminal window: its tabs (`Session`), each holding the panes of a split
// tree (one pane per tab for now), and each pane (`Pane`) running a shell in
// its terminal view under a header with its title and folder. The close
// button hides the window; it closes when its last tab closes. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include "Ansiloom/View/LocalProcessTerminalView.h"
#include "Tarnwick/Core/Panes/GitBranchQuery.h"
#include "Tarnwick/Core/Panes/PaneText.h"
#include "Tarnwick/Core/Panes/SavedTabs.h"
#include "Tarnwick/Core/SessionPool.h"
#include "Tarnwick/UI/SuggestingTerminalView.h"

namespace tarnwick {

class TerminalWindowController;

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
    // Width of the plain tab list.
    static constexpr int tabListWidth = 200;

    // Builds the window and its tabs: the saved ones, or one new tab unless
    // `bare`. Neither shows the window nor registers it.
    TerminalWindowController(const std::vector<SavedTab>& restoredTabs = {}, bool bare = false,
                             std::optional<QRect> restoredFrame = std::nullopt);
    ~TerminalWindowController() override;

    TerminalHostWindow* window() const { return window_; }
    const std::vector<std::shared_ptr<Session>>& sessions() const { return sessions_; }
    int activeIndex() const { return activeIndex_; }
    Session* activeSession() const;

    std::shared_ptr<Session> addSession(std::optional<std::string> initialCwd = std::nullopt,
                                        std::shared_ptr<TabGroup> inGroup = nullptr);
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

public:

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

    void refreshSidebarMetadata();
    void sidebarNeedsReload();

signals:
    // The window closed for good (its last tab closed).
    void closed(TerminalWindowController* controller);

private:
    void buildChrome();
    void installActions();
    // The action of a window chord, or an empty function.
    std::function<void()> shortcutAction(const QKeySequence& sequence) const;
    void appendSession(std::shared_ptr<Session> session);

    QPointer<TerminalHostWindow> window_;
    QListWidget* tabList_ = nullptr;
    QStackedWidget* contentContainer_ = nullptr;
    std::vector<std::shared_ptr<Session>> sessions_;
    int activeIndex_ = 0;
    bool metadataReloadPending_ = false;
    std::vector<std::pair<QKeySequence, std::function<void()>>> chords_;
    bool closedForGood_ = false;
    bool reloadingList_ = false;
};

// A tab: its panes in layout order and the canvas that shows them.
class TerminalWindowController::Session : public QObject {
    Q_OBJECT
public:
    // With `spawnShell`, one terminal pane whose shell starts in `initialCwd`.
    Session(TerminalWindowController* controller, std::optional<std::string> initialCwd, bool spawnShell);
    ~Session() override;

    QPointer<TerminalWindowController> controller;
    std::vector<std::shared_ptr<Pane>> panes;
    std::optional<std::string> customName;
    std::shared_ptr<TabGroup> group;

    // The canvas holding the split tree (one pane for now).
    QWidget* contentView() const { return canvas_; }
    Pane* focusedPane() const;
    void addPane(std::shared_ptr<Pane> pane);
    // Asks when the pane's program is busy, then closes the pane, or the tab
    // with its last pane.
    void requestClose(Pane& pane, bool ask = true);
    void removePane(Pane& pane);
    void shutdownAll();
    void focus();

private:
    QPointer<QWidget> canvas_;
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
    QWidget* container() const { return container_; }
    SuggestingTerminalView* view() const { return view_; }

    std::string title = "zsh";
    std::optional<std::string> oscTitle, customName, foregroundProcess, lastCommand, cwd;
    panes::BranchState branchState;
    std::optional<std::string> paneToken, originPaneToken, keeperID;
    bool agentOwned = false;
    bool isShutDown = false;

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
    void foregroundProcessChanged(const std::optional<std::string>& name);
    void commandExecuted(const std::string& line);

    std::string dragID_;
    QPointer<QWidget> container_;
    QPointer<SuggestingTerminalView> view_;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerSubFolder_ = nullptr;
    QLabel* headerSubIcon_ = nullptr;
    QLabel* headerSubBranch_ = nullptr;
    std::function<void()> pendingSpawn_;
    std::unique_ptr<panes::BranchQueue> branchQueue_;
};

}  // namespace tarnwick
