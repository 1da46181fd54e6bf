#include "Tarnwick/Core/Launch/LaunchServices.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QSettings>

#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/AgentCLI/AgentCLIServer.h"
#include "Tarnwick/Core/AgentConfig/AgentBrowserGuidance.h"
#include "Tarnwick/Core/AgentConfig/AgentCLIInstaller.h"
#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/AgentConfig/CodexTUISettings.h"
#include "Tarnwick/Core/AgentConfig/HookInstaller.h"
#include "Tarnwick/Core/AgentHooks/HookRouter.h"
#include "Tarnwick/Core/AgentHooks/HookServer.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudSync.h"
#include "Tarnwick/Core/Cloud/ImproveReporter.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "Tarnwick/Core/Cloud/SignInCallback.h"
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexAppServices.h"
#include "Tarnwick/Core/Codex/CodexReaperService.h"
#include "Tarnwick/Core/Companion/MendletBridge.h"
#include "Tarnwick/Core/Editor/MarkdownDrafts.h"
#include "Tarnwick/Core/Onboarding/OnboardingKitEnv.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/FailureAdvisor.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"

namespace tarnwick {

namespace {
// The start-up order in the debug log: one line per step, also for the
// steps whose service the window layer starts.
void trace(std::string_view call) { TWDebugLog::log("launch: " + std::string(call)); }
}  // namespace

LaunchServices::LaunchServices() = default;
LaunchServices::~LaunchServices() = default;

void LaunchServices::reloadUserThemes() { ThemeStore::shared().reloadUserThemes(); }
void LaunchServices::collectOrphanDrafts(const std::set<std::string>& referenced) {
    TWDebugLog::log("launch: MarkdownDrafts.collectOrphans referenced=" + std::to_string(referenced.size()));
    MarkdownDrafts::collectOrphans(referenced);
}
void LaunchServices::syncCodexTUISettings(bool autoCopy) {
    // The launch trace keeps its line; the sync itself now runs.
    trace(std::string("CodexTUISettings.sync autoCopy=") + (autoCopy ? "true" : "false"));
    CodexTUISettings::sync(autoCopy, CodexAccountStore::defaultDir(), RegisteredAccountFolders());
}
void LaunchServices::configureCodexBridge() {
    // Asked per call: the setting may change while the application runs.
    CodexAppServerSupervisor::Services services;
    services.path = std::make_shared<LoginShellLaunchPath>();
    services.setting = std::make_shared<AppSettingsAppServerSetting>();
    CodexAppServerSupervisor::configure(std::move(services));
    TWDebugLog::log(std::string("launch: CodexAppServerSupervisor lane=") +
                    CodexLanes::laneName(CodexLanes::e2eSecondInstance()));
}
void LaunchServices::bootstrapLocalization() { L10n::shared().bootstrap(); }
void LaunchServices::installFrameworkLanguage() { trace("FrameworkLanguage.install"); }
void LaunchServices::startTestDriver() { TestDriver::shared().start(); }
void LaunchServices::setRemoteViewerCallback() { trace("RemoteLanListener.onViewerAuthorized"); }
void LaunchServices::startRemoteViewing() { trace("RemoteLanListener.start"); }
void LaunchServices::becomeNotificationDelegate() { trace("Notifier.delegate"); }
bool LaunchServices::hasCloudToken() { return CloudAccount::token().has_value(); }
void LaunchServices::refreshCloudAccount() { CloudAccount::shared().start(); }
void LaunchServices::startImproveReporter() {
    ImproveReporter::shared().setTokenProvider([] {
        CloudAccount::shared();
        return CloudAccount::token();
    });
    ImproveReporter::shared().start();
}
void LaunchServices::reportTelemetryIfDue() { SuggestionTelemetry::shared().reportDailyIfNeeded(false); }
void LaunchServices::recordAppEnvironment() { ImproveReporter::shared().record("app.env", environmentProperties()); }
void LaunchServices::flushImproveReports() { ImproveReporter::shared().flushAtTermination(); }

nlohmann::json LaunchServices::environmentProperties() {
    const char* shell = std::getenv("SHELL");
    std::string shellName = "?";
    if (shell) {
        shellName = shell;
        shellName = shellName.substr(shellName.rfind('/') + 1);
    }
    return {{"shell", shellName},
            {"ghost", AppSettings::ghostEnabled()},
            {"completionMenu", AppSettings::completionMenuEnabled()},
            {"agentReply", AppSettings::agentReplyEnabled()},
            {"failureSuggest", AppSettings::failureSuggestEnabled()},
            {"cloudSuggest", AppSettings::cloudSuggestEnabled()},
            {"aiInvoke", AppSettings::aiInvokeEnabled()},
            {"aiInvokeBackend", AppSettings::readString("aiInvokeBackend").value_or("auto")},
            {"restoreTabs", AppSettings::restoreTabs()},
            {"sessionKeeper", AppSettings::sessionKeeper()},
            {"builtinBrowser", AppSettings::builtinBrowser()},
            {"agentPaneCLI", AppSettings::agentPaneCLI()},
            {"renderer", AppSettings::readString("renderer").value_or("auto")},
            {"signedIn", Keychain::get("cloudToken").has_value()}};
}
void LaunchServices::startCloudSync() { CloudSync::shared().start(); }
void LaunchServices::connectNotchBridge() {
    // The launch trace keeps its line; the window layer starts the bridge.
    trace("HarborBridge.start");
}
void LaunchServices::connectQuickFixBridge() {
    // The launch trace keeps its line; the bridge itself now connects.
    trace("MendletBridge.connect");
    MendletBridge::shared().connectToCompanion();
}
void LaunchServices::warmFailureAdvisor() {
    // The launch trace keeps its line; the refresh itself now runs.
    trace("FailureAdvisor.refreshPathIndexInBackground");
    FailureAdvisor::refreshPathIndexInBackground();
}

void LaunchServices::startHookServer() {
    if (hookServer_) return;
    // The window layer gives the router its panes before this runs.
    hookSink_ = &HookRouter::shared();
    // The hook server refuses a socket folder others can write to; a data
    // folder left loose (0777) is made private first, as the settings, state
    // and runtime folders are.
    if (auto data = ensureAppFolder(AppFolder::data); !data)
        TWDebugLog::log("launch: data folder not private: " + data.error().detail);
    hookServer_ = std::make_unique<HookServer>(*hookSink_);
    if (auto started = hookServer_->start(); started)
        TWDebugLog::log("launch: HookServer.start " + hookServer_->socketPath());
    else
        TWDebugLog::log("launch: HookServer.start failed: " + started.error().detail);
}

void LaunchServices::startHookAutoWire() {
    if (hookInstaller_) return;
    // The installer itself asks for the consent onboarding records (an agent
    // wired earlier counts) before it writes any agent's settings.
    hookSettings_ = std::make_unique<QSettingsAgentConfigSettings>(AppSettings::openStore());
    hookAccounts_ = std::make_unique<RegisteredAccountFolders>();
    hookInstaller_ = std::make_unique<HookInstaller>(
        AgentHomes::fromEnvironment(),
        HookInstaller::locateHookTool(QCoreApplication::applicationDirPath().toStdString()), *hookSettings_,
        *hookAccounts_);
    hookInstaller_->startAutoWire();
    TWDebugLog::log("launch: HookInstaller.startAutoWire tool=" + hookInstaller_->hookBinaryPath());
}
void LaunchServices::startCodexOrphanReaper(int intervalSeconds) {
    // The launch trace keeps its line; the reaper itself now runs.
    trace("CodexOrphanReaper.startPeriodic interval=" + std::to_string(intervalSeconds));
    CodexReaperService::startPeriodic(std::chrono::seconds(intervalSeconds));
}
namespace {

std::optional<std::string>& cliPath() {
    static std::optional<std::string> path;
    return path;
}

// The tool beside an installed application, else the build tree's.
std::optional<std::string> bundledCLI() {
    std::vector<std::string> candidates;
    if (QCoreApplication::instance())
        candidates.push_back(QCoreApplication::applicationDirPath().toStdString() + "/../libexec/tarnwick/tarnwick");
#ifdef TARNWICK_BUILD_CLI
    candidates.push_back(TARNWICK_BUILD_CLI);
#endif
    for (const auto& path : candidates) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LaunchServices::installedCLIPath() { return cliPath(); }

void LaunchServices::startAgentCLI(AgentCommandHandler& handler, AgentRuntimeDirectory& directory, bool e2e) {
    if (agentCLIServer_) return;
    installAgentCLI();
    syncBrowserGuidance();
    TWDebugLog::log(std::string("launch: AgentBrowserGuidance.sync on=") +
                    (AppSettings::agentPaneCLI() && AppSettings::builtinBrowser() ? "true" : "false"));
    agentCLIe2e_ = e2e;
    agentCLIServer_ = std::make_unique<AgentCLIServer>(handler, directory);
    applyAgentCLISettings();
    TWDebugLog::log("launch: AgentCLIServer.start listening=" +
                    std::string(agentCLIServer_->listening() ? agentCLIServer_->socketPath() : "no"));
}

void LaunchServices::installAgentCLI() {
    // Once installed, the process keeps that tool: a settings apply asks
    // again and must not rewrite it on disk.
    if (cliPath()) return;
    if (const auto source = bundledCLI()) {
        AgentCLIInstaller installer(AgentCLIInstaller::defaultFolder(),
                                    AgentCLIInstaller::sanitizeBuild(TARNWICK_PROJECT_VERSION));
        const auto installed = installer.install(*source);
        // A failure is tried again at the next call.
        if (installed) cliPath() = installed;
        TWDebugLog::log("launch: AgentCLIInstaller.install " + installed.value_or("failed"));
    } else {
        TWDebugLog::log("launch: AgentCLIInstaller.install no tool to install");
    }
}

void LaunchServices::syncBrowserGuidance() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return;
    AgentBrowserGuidance::sync(home, cliPath(), AppSettings::agentPaneCLI() && AppSettings::builtinBrowser());
}

void LaunchServices::applyAgentCLISettings() {
    if (agentCLIServer_) agentCLIServer_->applySettings(AppSettings::agentPaneCLI(), agentCLIe2e_);
}
void LaunchServices::applyQuotaSettings() {
    // The launch trace keeps its line; the service itself now runs.
    trace("QuotaService.applySettings");
    QuotaService::shared().applySettings();
}
void LaunchServices::startStatusPages() {
    trace("StatusPageService.start");
    StatusPageService::shared().start();
}
bool LaunchServices::onboardingForced() { return OnboardingKitEnv::forced({}); }
// The launch trace keeps its line; the window layer shows the guide.
void LaunchServices::showOnboarding() { trace("OnboardingWindowController.show"); }
void LaunchServices::createStatusItem() { trace("StatusItemController.init"); }
bool LaunchServices::keeperEnabled() { return false; }
std::vector<std::string> LaunchServices::unclaimedKeeperSessions() { return {}; }
void LaunchServices::cleanupOldKeeperBinaries() { trace("KeeperManager.cleanupOldBinaries"); }
void LaunchServices::handleURL(const std::string& url) {
    const QString text = QString::fromStdString(url);
    if (!text.startsWith(QLatin1String("tarnwick:"), Qt::CaseInsensitive)) {
        trace("AppDelegate.handleURL " + url);
        return;
    }
    // The URL carries a one-time code: it is not logged.
    if (CloudAccount::shared().handleCallback(text)) {
        TWDebugLog::log("cloud: callback accepted, account page");
        if (const auto& handler = signInCallbackHandler()) handler();
    } else
        TWDebugLog::log("cloud: callback refused");
}

}  // namespace tarnwick
