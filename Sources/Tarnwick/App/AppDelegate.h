#pragma once
// The application delegate: brings up every process-wide service in a fixed
// order, enforces one instance per user session, opens the first window and
// answers a reopen. Exactly one exists; main thread.

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "Tarnwick/App/AfterFirstWindow.h"
#include "Tarnwick/Core/Launch/LaunchServices.h"
#include "Tarnwick/Core/Launch/SingleInstance.h"
#include "Tarnwick/Core/Windows/SavedWindowsStore.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

class QApplication;

namespace tarnwick {

class AgentCLIHost;
class StatusItemController;

class AppDelegate : public QObject, public WindowHost {
    Q_OBJECT
public:
    // The message a duplicate prints before it quits.
    static constexpr const char* duplicateMessage = "duplicate instance — deferring to the existing one and quitting";

    AppDelegate(QApplication& app, QStringList arguments);
    ~AppDelegate() override;

    // The running delegate, set once the single-instance rule passed.
    static AppDelegate* shared();
    // TARNWICK_E2E_SECOND is exactly "1": a test instance beside another.
    static bool e2eSecondInstance();

    // The launch. Answers false when it ended early (a duplicate): the
    // caller leaves with `exitCode()`.
    bool applicationDidFinishLaunching();
    int exitCode() const { return exitCode_; }

    // Opens a window with one new tab, shows it and registers it.
    Q_INVOKABLE TerminalWindowController* newWindow() override;
    // Rebuilds the saved windows (shown unless `visible` is false); false
    // when nothing was built. Sets the store's health.
    bool restoreWindows(bool visible);
    // One window per non-empty saved window; answers the tabs built.
    int buildWindows(const panes::SavedWindows& windows, bool visible);
    // Shows the hidden windows, or opens one when there is none; a pane in
    // the notch panel is brought back into its window instead.
    void reopen(const std::vector<std::string>& urls);
    // The first window, made (with its first tab, not shown) when there is
    // none: the one the notch companion's panes come from.
    TerminalWindowController* controllerForEmbedding() override;
    // Saves the windows one second after the last call.
    void saveWindowsSoon() override;
    void panesChanged() override;
    void agentPresentationChanged() override;
    // Saves now; `reason` labels the log line.
    void persistWindows(const std::string& reason);
    RestoreHealth restoreHealth() const { return windowStore_->health(); }
    // The frame check against the current screens' available areas.
    static bool frameLandsOnScreen(const QRect& frame);

    // Quit asks only about panes without a keeper: their programs would
    // end. True when quitting goes on (`isTerminating` is then set).
    bool applicationShouldTerminate();
    // The menu's Quit: asks, then quits with `quitNow`.
    void requestQuit();
    // Runs the final steps and ends the event loop, whatever the number of
    // windows (termination signals come here without asking).
    void quitNow();
    // The final steps, once per process, before the event loop ends (a
    // signal runs them without asking): kept sessions checkpointed and
    // detached, the windows saved, the other shells ended.
    void prepareToQuit();
    // Set while quitting: panes shut down now detach from their keepers.
    bool isTerminating = false;
    bool terminating() const override { return isTerminating; }

    // The open windows, in the order they were opened.
    std::vector<TerminalWindowController*> controllers() const override;
    std::vector<TabHost*> tabHosts() const override;
    void registerController(TerminalWindowController* controller);
    void unregister(TerminalWindowController* controller);
    std::vector<std::shared_ptr<TerminalWindowController::Pane>> sidebarOrderedPanes() const override;
    // A bare window for a tear-off: registered, not shown.
    TerminalWindowController* makeTearOffWindow() override;
    // Tears a tab off (a window's only tab moves its window) and shows it
    // with its top-left corner at `at` on the screen.
    void tearOff(TerminalWindowController::Session& session, QPoint at) override;
    LaunchServices& services() { return services_; }
    // The tray icon, once the launch made it.
    StatusItemController* statusItem() const { return statusItem_.get(); }

public Q_SLOTS:
    // The View menu's font size actions: store "fontSize", apply to every pane.
    void fontBigger();
    void fontSmaller();
    void fontReset();
    // Font pair and theme on every pane, the stored size held within bounds.
    void applyAppearanceSettings();
    // The application menu's settings item.
    void openSettings();
    // "Send to Notch": the key window (else the first) goes to the notch
    // companion; a beep while the companion is away.
    void stowToNotch();
    // The View menu's debug view (debug log on): the focused terminal's
    // buffer in a window of its own; a beep without a focused terminal.
    void showDebugView();

public:
private:
    void applyWidgetStyle();
    void applyIcon();
    void buildMenu();
    void changeFontSize(int action);
    void scheduleKeeperRecovery();
    void startMainLagProbe(int probes);
    // Over the first shown window, once: the launch kept an unreadable
    // layout. Waits for a window when the launch showed none.
    void tellKeptLayoutIfAny();

    QApplication& app_;
    QStringList arguments_;
    std::vector<QPointer<TerminalWindowController>> controllers_;
    // Before the services: the agent command-line server holds it.
    std::unique_ptr<AgentCLIHost> agentCLI_;
    LaunchServices services_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<SavedWindowsStore> windowStore_;
    std::unique_ptr<StatusItemController> statusItem_;
    // The launch's background services, after the first window is on screen.
    AfterFirstWindow afterFirstWindow_;
    bool finalStepsDone_ = false;
    bool keptLayoutUntold_ = false;
    int exitCode_ = 0;
};

}  // namespace tarnwick
