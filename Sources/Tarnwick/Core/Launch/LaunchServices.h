#pragma once
// The process-wide services the launch starts, in the order the application
// delegate calls them. Services that exist are started for real (the hook
// server); the others stand in until they are built: each call logs
// "launch: <Service>.<call>" so the start-up order shows in the debug log.
// Main thread.

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

class HookServer;
class HookEventSink;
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
    void startCloudSync();
    void connectNotchBridge();
    void connectQuickFixBridge();
    void warmFailureAdvisor();
    void startHookServer();
    void startHookAutoWire();
    void startCodexOrphanReaper(int intervalSeconds);
    void startAgentCLI();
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
    std::unique_ptr<AgentConfigSettings> hookSettings_;
    std::unique_ptr<RegisteredAccountFolders> hookAccounts_;
    std::unique_ptr<HookInstaller> hookInstaller_;
};

}  // namespace tarnwick
