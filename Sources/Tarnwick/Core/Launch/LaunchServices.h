#pragma once
// The process-wide services the launch starts, in the order the application
// delegate calls them. Each call logs "launch: <Service>.<call>" so the
// start-up order shows in the debug log; services of the window layer (the
// notch bridge, remote viewing, the status item, the onboarding window) are
// started by the application delegate beside their line. Main thread.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

class HookServer;
class HookEventSink;
class AgentCLIServer;
class AgentCommandHandler;
class AgentRuntimeDirectory;
class AgentConfigSettings;
class HookInstaller;
class RegisteredAccountFolders;

class LaunchServices {
public:
    LaunchServices();
    ~LaunchServices();

    void reloadUserThemes();
    void collectOrphanDrafts(const std::set<std::string>& referenced);
    void syncCodexTUISettings(bool autoCopy);
    // The Codex app-server supervisors take the login shell's PATH and the
    // "codexAppServer" setting; before any pane starts.
    void configureCodexBridge();
    void bootstrapLocalization();
    void installFrameworkLanguage();
    void startTestDriver();
    void setRemoteViewerCallback();
    void startRemoteViewing();
    void becomeNotificationDelegate();
    bool hasCloudToken();
    void refreshCloudAccount();
    void startImproveReporter();
    void reportTelemetryIfDue();
    void recordAppEnvironment();
    // The final steps: queued improvement events get up to 2 s to leave.
    void flushImproveReports();
    // The "app.env" event's fourteen properties.
    static nlohmann::json environmentProperties();
    void startCloudSync();
    void connectNotchBridge();
    void connectQuickFixBridge();
    void warmFailureAdvisor();
    void startHookServer();
    void startHookAutoWire();
    void startCodexOrphanReaper(int intervalSeconds);
    // Installs the agent command-line tool and serves the agent command
    // line with `handler` while the setting is on; both outlive this object.
    void startAgentCLI(AgentCommandHandler& handler, AgentRuntimeDirectory& directory, bool e2e);
    // The setting changed: listen, or stop and answer every waiting agent "off".
    void applyAgentCLISettings();
    // Installs the agent command-line tool once per process; later calls
    // keep the installed path without touching the disk.
    void installAgentCLI();
    // The agents' browser guidance follows "agentPaneCLI" and "builtinBrowser";
    // nothing until the tool was installed in this process.
    void syncBrowserGuidance();
    AgentCLIServer* agentCLIServer() const { return agentCLIServer_.get(); }
    // The installed tool panes get as TARNWICK_CLI: the path installed in
    // this process; nothing before.
    static std::optional<std::string> installedCLIPath();
    void applyQuotaSettings();
    void startStatusPages();
    bool onboardingForced();
    void showOnboarding();
    void createStatusItem();
    bool keeperEnabled();
    std::vector<std::string> unclaimedKeeperSessions();
    void cleanupOldKeeperBinaries();
    // A URL handed to the application (arguments or another instance).
    void handleURL(const std::string& url);

    HookServer* hookServer() const { return hookServer_.get(); }

private:
    HookEventSink* hookSink_ = nullptr;  // the shared hook router
    std::unique_ptr<HookServer> hookServer_;
    std::unique_ptr<AgentCLIServer> agentCLIServer_;
    bool agentCLIe2e_ = false;
    std::unique_ptr<AgentConfigSettings> hookSettings_;
    std::unique_ptr<RegisteredAccountFolders> hookAccounts_;
    std::unique_ptr<HookInstaller> hookInstaller_;
};

}  // namespace tarnwick
