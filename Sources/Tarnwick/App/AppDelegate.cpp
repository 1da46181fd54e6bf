/*
 * Carries the program from launch to quit: it claims the single instance, starts the services in a
 * fixed order, restores or makes the windows, and saves the layout at the end. Windows sit in one
 * list of guarded pointers, filled by registerController, emptied by the closed signal and read
 * through controllers(). Work the first window can do without is queued in afterFirstWindow_,
 * which is released once the launch has dealt with its windows. Quitting passes through a
 * question, then the final steps, then the end of the event loop.
 */
#include "Tarnwick/App/AppDelegate.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSettings>

#include "Tarnwick/App/AppSettingsEffects.h"
#include "Tarnwick/App/StatusItemController.h"
#include "Tarnwick/Core/Appearance/FontSizing.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudSync.h"
#include "Tarnwick/Core/Cloud/SignInCallback.h"
#include "Tarnwick/Core/Companion/MendletBridge.h"
#include "Tarnwick/Core/Keeper/KeeperManager.h"
#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Launch/LoginShellPath.h"
#include "Tarnwick/Core/Launch/TWResources.h"
#include "Tarnwick/Core/Panes/SavedDraftRefs.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Settings/SettingsModel.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Core/Update/UpdaterController.h"
#include "Tarnwick/Driver/AccountBarDriverCommands.h"
#include "Tarnwick/Driver/LayoutFuzzer.h"
#include "Tarnwick/Driver/OnboardingDriverCommands.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/Remote/RemoteLaunch.h"
#include "Tarnwick/UI/Agent/AgentCLIHost.h"
#include "Tarnwick/UI/Agent/PaneAgentPresenter.h"
#include "Tarnwick/UI/Companion/EmbeddedPresenter.h"
#include "Tarnwick/UI/Companion/HarborBridge.h"
#include "Tarnwick/UI/Companion/MendletTerminalSource.h"
#include "Tarnwick/UI/Companion/NotchViewport.h"
#include "Tarnwick/UI/Controls/AppPalette.h"
#include "Tarnwick/UI/Controls/ApplicationStyle.h"
#include "Tarnwick/UI/Desktop/ApplicationHide.h"
#include "Tarnwick/UI/Desktop/WindowFront.h"
#include "Tarnwick/UI/Onboarding/OnboardingWindowController.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Panes/PaneContentRegistry.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalAppearance.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalKeeperSession.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPanes.h"
#include "Tarnwick/UI/Remote/RemoteBridge.h"
#include "Tarnwick/UI/Settings/SettingsWindowController.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"
#include "Tarnwick/UI/Terminal/Features/DebugView/DebugViewWindow.h"
#include "Tarnwick/UI/Terminal/Features/LookUp/DictionaryDefinitions.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"
#include "Tarnwick/UI/Window/KeptLayoutNotice.h"
#include "Tarnwick/UI/Window/MainMenu.h"
#include "Tarnwick/UI/Window/WindowRegistry.h"
#include "TarnwickBase/Log.h"

namespace tarnwick {

void registerAIInvokeCommands(TestDriver& driver);   // AIInvokeDriverCommands.cpp
void registerStateCommands(TestDriver& driver);      // StateDriverCommands.cpp
void registerViewProbeCommands(TestDriver& driver);  // ViewProbeDriverCommands.cpp

namespace {

// Null until the launch has passed the instance claim, so a duplicate never sets it.
AppDelegate* sharedDelegate = nullptr;

// Probes of main-queue latency after launch, one a second.
constexpr int lagProbeCount = 8;

const char* yesNo(bool b) { return b ? "true" : "false"; }

// Skips the program's own name and whatever starts with two dashes; the rest is taken as a URL
// without a check. "tarnwick --harbor-embedded a:b" gives just "a:b".
std::vector<std::string> urlArguments(const QStringList& arguments) {
    std::vector<std::string> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1String("--"))) urls.push_back(arguments[i].toStdString());
    return urls;
}

}  // namespace

AppDelegate::AppDelegate(QApplication& app, QStringList arguments) : app_(app), arguments_(std::move(arguments)) {
    SavedWindowsStore::Hooks hooks;
    hooks.openSettings = [] { return AppSettings::openStore(); };
    // Reads the windows at each call, so those opened or closed since construction are taken into
    // account.
    hooks.snapshot = [this] {
        panes::SavedWindows windows;
        for (TerminalWindowController* c : controllers()) windows.push_back(c->savedTabs());
        return windows;
    };
    // A test instance beside another never touches that one's windows.
    hooks.savingAllowed = [] { return !e2eSecondInstance() && AppSettings::restoreTabs(); };
    windowStore_ = std::make_unique<SavedWindowsStore>(std::move(hooks), this);
}

AppDelegate::~AppDelegate() {
    // An entry whose controller is already gone is null, and deleting null does nothing.
    for (const auto& c : controllers_) delete c.data();
    if (sharedDelegate == this) {
        sharedDelegate = nullptr;
        setShared(nullptr);
    }
    // The pool is shared and not owned here, so the request installed at launch is taken back.
    SessionPool::shared().setSaveRequest(nullptr);
}

AppDelegate* AppDelegate::shared() { return sharedDelegate; }

bool AppDelegate::e2eSecondInstance() {
    // Read once per process; a later change of the environment is not seen.
    static const bool second = [] {
        const char* v = std::getenv("TARNWICK_E2E_SECOND");
        return v && std::string_view(v) == "1";
    }();
    return second;
}

// Returns false when another instance holds the claim, with `exitCode_` set for the caller, and
// true once the launch has run through. The order of the steps matters: callbacks are installed
// before the services that call them, and windows come after the style and the strings.
bool AppDelegate::applicationDidFinishLaunching() {
    const bool e2e = e2eSecondInstance();
    QPointer<AppDelegate> weak(this);

    // 1-3
    services_.reloadUserThemes();
    services_.configureCodexBridge();
    // The windows are read when the timer fires, not now, so drafts named by panes restored in the
    // meantime count as referenced and are not collected.
    QTimer::singleShot(10'000, this, [weak] {
        if (!weak) return;
        panes::SavedWindows windows;
        for (TerminalWindowController* c : weak->controllers()) windows.push_back(c->savedTabs());
        weak->services_.collectOrphanDrafts(panes::referencedDraftIDs(windows));
    });
    if (!e2e) {
        QTimer::singleShot(3'000, this, [weak] {
            if (weak) weak->services_.syncCodexTUISettings(AppSettings::autoCopySelection());
        });
    }

    // 4. One instance per session and per data folder. A duplicate hands its
    // URLs to the running one, which shows its windows: quitting silently
    // would leave a user whose windows are hidden with no way back.
    if (!e2e) {
        const std::string data = appFolderPath(AppFolder::data);
        instance_ = std::make_unique<SingleInstance>(appFolderPath(AppFolder::runtime), data);
        switch (instance_->claim()) {
            case SingleInstance::Claim::duplicate: {
                const bool handed = instance_->sendToPrimary({urlArguments(arguments_)}, SingleInstance::peerDeadline);
                std::fprintf(stderr, "%s\n", duplicateMessage);
                TWDebugLog::log(std::string("instance: ") + duplicateMessage + (handed ? "" : " (no answer)"));
                // Said only when the running instance gave no answer and its holder is known.
                // After an answered hand-over the first message is enough.
                if (const auto& holder = instance_->dataFolderHolder(); holder && !handed) {
                    // Another session's instance, which cannot show its windows here.
                    const std::string why = "the data folder " + data + " is in use by tarnwick, " + *holder;
                    std::fprintf(stderr, "%s\n", why.c_str());
                    TWDebugLog::log("instance: " + why);
                }
                TWDebugLog::flush();
                // Handing over to the running instance counts as a normal end, so the exit code
                // reports success.
                exitCode_ = 0;
                return false;
            }
            case SingleInstance::Claim::primary:
                // From here on, later launches reach this process as reopen requests that carry
                // their URLs.
                connect(instance_.get(), &SingleInstance::reopenRequested, this,
                        [this](const InstanceMessage& m) { reopen(m.urls); });
                break;
            // The launch goes on without the claim; no reopen request is then listened for.
            case SingleInstance::Claim::unavailable: break;
        }
    }

    // 5-9
    sharedDelegate = this;
    setShared(this);
    // Installed before the windows are made, so that a save requested by the first sessions
    // already reaches the store.
    SessionPool::shared().setSaveRequest([weak] {
        if (weak) weak->saveWindowsSoon();
    });
    TWDebugLog::tick("didFinishLaunching 開始");
    // Style and strings are set up before the windows further down are built, so they are made
    // with both in place.
    applyWidgetStyle();
    services_.bootstrapLocalization();
    TWDebugLog::tick("L10n bootstrap");
    installDictionaryDefinitions();
    // Writing to a pipe or socket whose reader has gone would otherwise end the process. Ignored,
    // the signal leaves the write to fail with an error.
    std::signal(SIGPIPE, SIG_IGN);

    // 10
    if (TWDebugLog::enabled()) {
        tarnwick::base::Log::setWriter([](tarnwick::base::LogCategory, std::string_view message) {
            TWDebugLog::log("ansiloom: " + std::string(message));
        });
        // Limits the base library's log to its parser category; its lines reach the debug log
        // through the writer above, under a prefix.
        tarnwick::base::Log::setMask(static_cast<unsigned>(tarnwick::base::LogCategory::parser));
        registerTerminalCommands(TestDriver::shared());
        registerWindowCommands(TestDriver::shared());
        registerKeeperCommands(TestDriver::shared());
        registerSaveCommands(TestDriver::shared());
        registerDragCommands(TestDriver::shared());
        registerQuotaCommands(TestDriver::shared());
        registerTreeCommands(TestDriver::shared());
        registerSpriteCommands(TestDriver::shared());
        registerCodexCommands(TestDriver::shared());
        registerAccountCommands(TestDriver::shared());
        registerAccountBarCommands(TestDriver::shared());
        // The web panes' commands wait for a test that drives them.
        TestDriver::shared().registerLoader([](TestDriver& driver) { WebPanes::get().registerDriverCommands(driver); });
        registerSettingsCommands(TestDriver::shared());
        registerOnboardingCommands(TestDriver::shared());
        registerAgentReplyCommands(TestDriver::shared());
        registerLinkCommands(TestDriver::shared());
        registerPreviewCommands(TestDriver::shared());
        registerQuickSelectCommands(TestDriver::shared());
        registerAIInvokeCommands(TestDriver::shared());
        registerBroadcastCommands(TestDriver::shared());
        registerPromptCommands(TestDriver::shared());
        registerRecordingCommands(TestDriver::shared());
        registerRendererCommands(TestDriver::shared());
        registerRemoteCommands(TestDriver::shared(), [] { return RemoteBridge::shared().viewerStatus(); });
        registerGitTreeCommands(TestDriver::shared());
        registerPaneButtonCommands(TestDriver::shared());
        registerCompanionCommands(TestDriver::shared());
        registerRemoteBridgeCommands(TestDriver::shared());
        registerStateCommands(TestDriver::shared());
        registerViewProbeCommands(TestDriver::shared());
        // Started after the registrations above, so that an early request finds its command.
        services_.startTestDriver();
    }
    TWDebugLog::tick("launch: test driver");

    // 11-21
    services_.setRemoteViewerCallback();
    setRemoteViewerCallback(
        [](std::shared_ptr<ViewerTransport> viewer) { RemoteBridge::shared().adopt(std::move(viewer)); });
    if (AppSettings::remoteEnabled() && !e2e) {
        services_.startRemoteViewing();
        startRemoteLanListener();
        startRemoteCloudHost();
    }
    TWDebugLog::tick("launch: remote viewing");
    // The sign-in page opens in the desktop's browser; a synced blob
    // re-applies the appearance at once. The account reads the keyring, which
    // may first have to start: after the first window.
    afterFirstWindow_.add("cloud account", [weak] {
        CloudAccount::shared().setOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
        // In place before syncing starts: the step that starts it is added further down, and the
        // steps run in the order added.
        CloudSync::shared().setAppliedHook([weak] {
            if (!weak) return;
            // The appearance goes first and writes the normalised font size, so the settings model
            // then reloads the final value.
            weak->applyAppearanceSettings();
            SettingsModel::shared().reload();
        });
    });
    // Queued: a callback handed over by a second instance is followed by
    // raising the terminal windows, and the account page belongs on top.
    signInCallbackHandler() = [] {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                SettingsRouter::shared().setSelectedTab(SettingsTab::account);
                SettingsWindowController::shared().show();
            },
            Qt::QueuedConnection);
    };
    SettingsModel::shared().setEffects(std::make_shared<AppSettingsEffects>());
    TWDebugLog::tick("launch: account and sync hooks");
    afterFirstWindow_.add("reporting and cloud sync", [weak] {
        if (!weak) return;
        // These are the URLs of this process's own command line. Those of a duplicate launch
        // arrive through reopen instead.
        for (const auto& url : urlArguments(weak->arguments_)) weak->services_.handleURL(url);
        weak->services_.becomeNotificationDelegate();
        if (weak->services_.hasCloudToken()) weak->services_.refreshCloudAccount();
        weak->services_.startImproveReporter();
        weak->services_.reportTelemetryIfDue();
        weak->services_.recordAppEnvironment();
        weak->services_.startCloudSync();
    });
    TWDebugLog::tick("launch: reporting and cloud sync");
    if (!e2e) {
        afterFirstWindow_.add("notch bridge", [weak] {
            if (!weak) return;
            weak->services_.connectNotchBridge();
            HarborBridge::shared().start();
        });
    }
    TWDebugLog::tick("launch: notch bridge");
    afterFirstWindow_.add("quick-fix bridge", [weak] {
        if (!weak) return;
        // The source is set before the bridge connects, so that a companion's first question can
        // be answered.
        MendletBridge::shared().setSource(&MendletTerminalSource::shared());
        weak->services_.connectQuickFixBridge();
    });
    services_.warmFailureAdvisor();
    // The login shell's PATH is asked now, on a worker, so that the first
    // program that needs it does not wait for a slow profile.
    LoginShellPath::warmInBackground();
    TWDebugLog::tick("launch: bridges and shell path");

    // 22-28
    PaneAgentPresenter::installHookRouting();
    services_.startHookServer();
    services_.startHookAutoWire();
    TWDebugLog::tick("launch: hook server and wiring");
    if (!e2e) services_.startCodexOrphanReaper(600);
    // Kept in a member because it is handed on by reference below, for two roles, and has to
    // outlive this function.
    agentCLI_ = std::make_unique<AgentCLIHost>();
    services_.startAgentCLI(*agentCLI_, *agentCLI_, e2e);
    TWDebugLog::tick("launch: agent CLI");
    afterFirstWindow_.add("quota and status pages", [weak] {
        if (!weak) return;
        weak->services_.applyQuotaSettings();
        weak->services_.startStatusPages();
    });
    TWDebugLog::tick("launch: quota and status pages");
    if (services_.onboardingForced() || !AppSettings::onboardingCompleted()) {
        // Queued: the first terminal window maps before it, so the guide
        // stays on top of it.
        services_.showOnboarding();
        QMetaObject::invokeMethod(
            this, [] { OnboardingWindowController::shared().show(false); }, Qt::QueuedConnection);
    }
    afterFirstWindow_.add("status item and icon", [weak] {
        if (!weak) return;
        weak->services_.createStatusItem();
        // The notch parts are passed as functions, so the status item can ask for the state of the
        // moment instead of one taken at launch.
        weak->statusItem_ = std::make_unique<StatusItemController>(
            *weak, StatusItemNotch{.connected = [] { return HarborBridge::shared().connected(); },
                                   .viewportActive = [] { return NotchViewport::shared().active(); },
                                   .promoteToWindow = [] { HarborBridge::shared().promoteToWindow(); },
                                   .openTab = [] { HarborBridge::shared().openTab(); }});
        // 29
        weak->applyIcon();
    });
    TWDebugLog::tick("launch: onboarding and status item");

    // 29-32
    TWDebugLog::tick("launch: icon");
    buildMenu();
    TWDebugLog::tick("launch: menu");
    // The call itself is the whole step; the object it returns is not used here.
    afterFirstWindow_.add("updater", [] { UpdaterController::shared(); });
    TWDebugLog::tick("サービス起動+メニュー構築");

    // 33. The layout fuzzer: one window, nothing restored.
    if (const char* fuzz = std::getenv("TARNWICK_FUZZ"); fuzz && std::string_view(fuzz) == "1") {
        newWindow();
        // Waits a second for the new window to settle. The list is read again then, as the window
        // may have been closed meanwhile.
        QTimer::singleShot(1'000, this, [weak] {
            if (!weak) return;
            const auto controllers = weak->controllers();
            if (controllers.empty()) return;
            auto* fuzzer = new LayoutFuzzer(*controllers.front(), LayoutFuzzer::seedFromEnvironment(),
                                            LayoutFuzzer::defaultLogPath(), weak);
            fuzzer->start();
        });
        // This path returns early, so it has to release the queued steps itself; without the call
        // they would never run.
        afterFirstWindow_.launchEnded();
        return true;
    }

    // 34-36
    const bool restoreTabs = AppSettings::restoreTabs();
    // Windows come back hidden here, and none is made when nothing is restored.
    // controllerForEmbedding makes one when it finds the list empty.
    if (arguments_.contains(QStringLiteral("--harbor-embedded"))) {
        const bool restored = restoreTabs && restoreWindows(false);
        TWDebugLog::log(std::string("tabs: launch harbor-embedded restored=") + yesNo(restored));
    } else if (!e2e && restoreTabs && restoreWindows(true)) {
        TWDebugLog::log("tabs: launch restored(visible)");
    } else {
        TWDebugLog::log(std::string("tabs: launch newWindow (restoreTabs=") + yesNo(restoreTabs) +
                        " e2e=" + yesNo(e2e) + ")");
        newWindow();
    }
    // Asked after the restore attempt. The flag stays set while no window is visible, as after a
    // hidden restore, and reopen then tries again.
    keptLayoutUntold_ = windowStore_->keptUndecodable();
    tellKeptLayoutIfAny();

    // 37
    scheduleKeeperRecovery();
    TWDebugLog::tick("didFinishLaunching 完了");
    // Called after the windows are shown, because launchEnded looks for a visible one. Called
    // earlier it would find none and let the queued steps run ahead of the first frame.
    afterFirstWindow_.launchEnded();
    startMainLagProbe(0);
    return true;
}

void AppDelegate::applyWidgetStyle() {
    // The application takes ownership of the style, so it is not deleted here.
    app_.setStyle(new ApplicationStyle);
    followThemeWithApplicationPalette();
}

void AppDelegate::applyIcon() {
    // A missing or unreadable icon leaves the default one.
    auto path = TWResources::file("AppIcon.png");
    if (!path) return;
    QIcon icon(QString::fromStdString(*path));
    // A missing file returns silently above; one that is there but gives no icon is logged.
    if (icon.isNull()) {
        TWDebugLog::log("resources: AppIcon.png unreadable");
        return;
    }
    app_.setWindowIcon(icon);
}

void AppDelegate::buildMenu() {
    // Each window carries its own bar (made when it registers); here the
    // bars learn to follow the language, the bindings and the desktop.
    static bool wired = false;
    if (!wired) {
        wired = true;
        connect(&L10n::shared(), &L10n::languageDidChange, this, [this] {
            MainMenu::rebuildAll();
            for (TerminalWindowController* c : controllers()) c->applyLanguage();
        });
        KeyBindings::setChangeHandler([] { MainMenu::applyBindingsAll(); });
        auto* scheme = new SystemColorScheme(this);
        scheme->start();
        AgentSpriteSync::followDesktopSettings();
        connect(&ThemeStore::shared(), &ThemeStore::systemSchemeChanged, this, [this] {
            // A theme never chosen counts as "auto". With a fixed theme, a change of the desktop's
            // scheme alters nothing.
            const auto theme = AppSettings::readString("theme");
            if (!theme || *theme == "auto") applyAppearanceSettings();
        });
        ThemeStore::shared().setTheme(ThemeStore::shared().current());
    }
    MainMenu::rebuildAll();
    TWDebugLog::log("launch: AppDelegate.buildMenu");
}

// The action arrives as an int and is turned back into the enum here, so callers pass a value of
// FontSizeAction. The new size is stored before the panes are told, since applyFontPairEverywhere
// is given no size of its own.
void AppDelegate::changeFontSize(int action) {
    const double next = fontSizeAfter(static_cast<FontSizeAction>(action), TerminalAppearance::storedFontSize());
    AppSettings::writeString("fontSize", QString::number(next).toStdString());
    TerminalPanes::applyFontPairEverywhere();
}

void AppDelegate::fontBigger() { changeFontSize(static_cast<int>(FontSizeAction::bigger)); }
void AppDelegate::fontSmaller() { changeFontSize(static_cast<int>(FontSizeAction::smaller)); }
void AppDelegate::fontReset() { changeFontSize(static_cast<int>(FontSizeAction::reset)); }

// Brings the whole program into line with the stored settings. The font size is normalised and
// written back before the panes apply it, and the theme is set in the store before terminals and
// windows are recoloured from it.
void AppDelegate::applyAppearanceSettings() {
    const double size = normalisedFontSize(TerminalAppearance::storedFontSize());
    AppSettings::writeString("fontSize", QString::number(size).toStdString());
    TerminalPanes::applyFontPairEverywhere();
    ThemeStore::shared().setTheme(ThemeStore::shared().current());
    TerminalPanes::applyThemeEverywhere();
    for (TerminalWindowController* c : controllers()) {
        c->retheme();
        c->applyQuotaPanel();
    }
}

void AppDelegate::openSettings() { SettingsWindowController::shared().show(); }

// Sends the active window to the notch, or the oldest one when none is active. With no companion
// connected it beeps; with no window at all it does nothing.
void AppDelegate::stowToNotch() {
    HarborBridge& bridge = HarborBridge::shared();
    if (!bridge.connected()) {
        TWDebugLog::log("menu: sendToNotch beep (companion not connected)");
        QApplication::beep();
        return;
    }
    TerminalWindowController* chosen = nullptr;
    const auto all = controllers();
    for (TerminalWindowController* c : all)
        if (c->window() && c->window()->isActiveWindow()) chosen = c;
    if (!chosen && !all.empty()) chosen = all.front();
    if (chosen) bridge.stowToNotch(*chosen);
}

// Reuses the oldest window when there is one. A new one is registered but not shown, as its
// content is meant for the notch.
TerminalWindowController* AppDelegate::controllerForEmbedding() {
    if (const auto all = controllers(); !all.empty()) return all.front();
    auto* controller = new TerminalWindowController();
    registerController(controller);
    TWDebugLog::log("tabs: window made for the notch (not shown)");
    return controller;
}

TerminalWindowController* AppDelegate::newWindow() {
    auto* controller = new TerminalWindowController();
    registerController(controller);
    TerminalHostWindow* window = controller->window();
    // Placed before it is shown, so that the window does not jump. The available area leaves out
    // panels and docks; without a primary screen the position is left to the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    return controller;
}

void AppDelegate::showDebugView() {
    // Beeps when the focused widget, which may be none, yields no debug view.
    if (!DebugViewWindow::showFor(QApplication::focusWidget())) QApplication::beep();
}

// Each window made in this class passes through here. One left out would be missed by saving,
// recolouring, the language change and the shutdown at quit, and would have no menu bar.
void AppDelegate::registerController(TerminalWindowController* controller) {
    controllers_.emplace_back(controller);
    MainMenu::install(controller->window());
    connect(controller, &TerminalWindowController::closed, this,
            [this](TerminalWindowController* c) { unregister(c); });
}

void AppDelegate::unregister(TerminalWindowController* controller) {
    // Clears out entries whose controllers have already been destroyed along with the one named.
    std::erase_if(controllers_,
                  [controller](const QPointer<TerminalWindowController>& c) { return !c || c == controller; });
    // Not deleted at once: this runs inside the controller's own closed signal, and the object has
    // to live until the emission is over.
    controller->deleteLater();
}

// Gives the living controllers in the order they were registered, so front() is the oldest window.
// The result is a copy, so a window registered or removed while a caller walks it does not disturb
// the loop.
std::vector<TerminalWindowController*> AppDelegate::controllers() const {
    std::vector<TerminalWindowController*> out;
    for (const auto& c : controllers_)
        if (c) out.push_back(c);
    return out;
}

std::vector<TabHost*> AppDelegate::tabHosts() const {
    const auto windows = controllers();
    return {windows.begin(), windows.end()};
}

// The store hands the saved windows to buildWindows, which reports how many sessions it made.
bool AppDelegate::restoreWindows(bool visible) {
    return windowStore_->restore(visible,
                                 [this, visible](const panes::SavedWindows& w) { return buildWindows(w, visible); });
}

// Uses the screens connected now, without their panels; the test itself belongs to the store.
bool AppDelegate::frameLandsOnScreen(const QRect& frame) {
    std::vector<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    return SavedWindowsStore::frameLandsOnScreen(frame, screens);
}

// Returns the number of sessions built, not of windows: two windows that come up with three
// sessions and one give 4. A window saved without tabs is passed over.
int AppDelegate::buildWindows(const panes::SavedWindows& windows, bool visible) {
    int built = 0;
    for (const auto& tabs : windows) {
        if (tabs.empty()) continue;
        std::optional<QRect> frame = SavedWindowsStore::windowFrame(tabs);
        // A frame that lands on none of the present screens, for instance after one was unplugged,
        // is dropped. The window is then centred instead of opening out of sight.
        if (frame && !frameLandsOnScreen(*frame)) frame.reset();
        auto* controller = new TerminalWindowController(tabs, false, frame);
        registerController(controller);
        built += static_cast<int>(controller->sessions().size());
        // A hidden window is registered and counted, but gets no position and no pane ratios yet;
        // reopen applies the ratios when it brings the window up.
        if (!visible) continue;
        TerminalHostWindow* window = controller->window();
        if (!frame)
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                QRect centred = window->frameGeometry();
                centred.moveCenter(screen->availableGeometry().center());
                window->move(centred.topLeft());
            }
        window->show();
        // Once the shown window has laid out its tabs.
        QPointer<TerminalWindowController> weak(controller);
        // The zero timer fires at a later turn of the event loop. The window may be closed before
        // then, hence the weak pointer.
        QTimer::singleShot(0, this, [weak] {
            if (!weak) return;
            for (const auto& s : weak->sessions()) s->applyRestoredRatiosIfPending();
        });
    }
    // A second pass after all windows are shown. It follows the order of the list, so the last
    // visible one is raised and activated last.
    if (visible)
        for (TerminalWindowController* c : controllers())
            if (c->window() && c->window()->isVisible()) {
                c->window()->raise();
                c->window()->activateWindow();
            }
    return built;
}

// Answers a duplicate launch: its URLs are handled first, then something visible is brought up,
// whatever state the windows were in.
void AppDelegate::reopen(const std::vector<std::string>& urls) {
    TWDebugLog::log("instance: reopen urls=" + std::to_string(urls.size()));
    for (const auto& url : urls) services_.handleURL(url);
    // What Hide took away besides the terminal windows; those follow.
    ApplicationHide::revealHidden();
    // While the notch viewport is active, the terminal is turned back into a window from there,
    // and the windows in the list are left alone.
    if (NotchViewport::shared().active()) {
        EmbeddedPresenter::shared().revealAsWindow();
        return;
    }
    bool shown = false;
    for (TerminalWindowController* c : controllers()) {
        if (!c->window()) continue;
        WindowFront::bring(*c->window());
        shown = true;
        // Windows restored hidden get their ratios once laid out.
        QPointer<TerminalWindowController> weak(c);
        QTimer::singleShot(0, this, [weak] {
            if (weak)
                if (auto* s = weak->activeSession()) s->applyRestoredRatiosIfPending();
        });
    }
    // With no window left to bring forward, a new one opens, so that a reopen does not end with
    // nothing on screen.
    if (!shown) newWindow();
    tellKeptLayoutIfAny();
}

void AppDelegate::tellKeptLayoutIfAny() {
    // Shown at most once. A call that finds no visible window leaves the flag set for the next
    // one.
    if (!keptLayoutUntold_) return;
    for (TerminalWindowController* c : controllers())
        if (c->window() && c->window()->isVisible()) {
            // Cleared before the notice opens, so that a call arriving while it is up does not
            // open a second.
            keptLayoutUntold_ = false;
            showKeptLayoutNotice(c->window(), AppSettings::filePath(), SavedWindowsStore::undecodableKey);
            return;
        }
}

void AppDelegate::panesChanged() { RemoteBridge::shared().pushPanes(); }

void AppDelegate::agentPresentationChanged() { HarborBridge::shared().declareSessions(); }

void AppDelegate::saveWindowsSoon() { windowStore_->saveSoon(); }

void AppDelegate::persistWindows(const std::string& reason) { windowStore_->persist(reason); }

// Asks before programs are lost and returns whether the quit may go on. It closes and saves
// nothing itself; that is left to prepareToQuit.
bool AppDelegate::applicationShouldTerminate() {
    // Panes with a keeper live on in their keepers and come back at the
    // next launch; only the others would lose their programs.
    std::vector<std::shared_ptr<TerminalWindowController::Pane>> losing;
    // A pane without a terminal goes on the list as well, next to terminals that have no keeper
    // client.
    for (const auto& pane : sidebarOrderedPanes())
        if (TerminalPaneBody* terminal = pane->terminal(); !terminal || !terminal->keeper().client())
            losing.push_back(pane);
    // The question is attached to the first visible window, or to none when all are hidden.
    QWidget* parent = nullptr;
    for (TerminalWindowController* c : controllers())
        if (c->window() && c->window()->isVisible()) {
            parent = c->window();
            break;
        }
    if (!TerminalWindowController::confirmClose(losing, "tarnwick", parent)) {
        TWDebugLog::log("app: quit cancelled");
        return false;
    }
    // Set only after consent, so a cancelled quit leaves the program in its normal state.
    isTerminating = true;
    return true;
}

// The quit that asks first; quitNow goes straight to the final steps.
void AppDelegate::requestQuit() {
    if (!applicationShouldTerminate()) return;
    quitNow();
}

void AppDelegate::quitNow() {
    prepareToQuit();
    // Not QApplication::quit(): that asks every window to close and gives up
    // at the first that refuses, and ours only hide.
    QCoreApplication::exit(0);
}

void AppDelegate::prepareToQuit() {
    // The final steps run once, however many ways out of the program lead here. A second pass
    // would save the layout after the sessions have been shut down.
    if (finalStepsDone_) return;
    finalStepsDone_ = true;
    TWDebugLog::log("app: quit");
    // Set here as well, since quitNow reaches this point without the question that otherwise sets
    // it.
    isTerminating = true;
    // Drafts before the layout that names them, a code flip's too: its
    // shutdown after the save would name them too late.
    for (const auto& pane : sidebarOrderedPanes()) {
        if (TerminalPaneBody* terminal = pane->terminal()) terminal->keeper().writeSnapshotIfEligible();
        if (PaneBody* body = pane->body()) body->flush();
    }
    // Before the shells go: the layout names the keepers that reattach.
    if (!e2eSecondInstance()) {
        // With restoring switched off the saved layout is removed, so that an old one does not
        // come back when the setting is switched on again. A test instance neither saves nor
        // removes.
        if (AppSettings::restoreTabs())
            persistWindows("willTerminate");
        else
            windowStore_->removeCanonical();
    }
    for (TerminalWindowController* c : controllers()) c->shutdownAll();
    services_.flushImproveReports();
    // The log is flushed last, so that lines written during the shutdown are kept.
    TWDebugLog::flush();
}

// Ordered by window as registered, then by session within the window, then by pane within the
// session. The shared pointers keep the panes alive while a caller works through them.
std::vector<std::shared_ptr<TerminalWindowController::Pane>> AppDelegate::sidebarOrderedPanes() const {
    std::vector<std::shared_ptr<TerminalWindowController::Pane>> panes;
    for (TerminalWindowController* c : controllers())
        for (const auto& s : c->sessions()) panes.insert(panes.end(), s->panes.begin(), s->panes.end());
    return panes;
}

void AppDelegate::scheduleKeeperRecovery() {
    if (!KeeperManager::enabled()) return;
    QPointer<AppDelegate> weak(this);
    // The delay gives restored panes time to claim their keepers first. What is still unclaimed
    // after it belongs to no pane and is recovered here.
    QTimer::singleShot(3'000, this, [weak] {
        if (!weak) return;
        const auto sessions = KeeperManager::shared().unclaimedSessions();
        if (!sessions.empty()) {
            std::string ids;
            for (const auto& s : sessions) ids += (ids.empty() ? "" : ", ") + s.id;
            TWDebugLog::log("keeper: 復旧セッション [" + ids + "]");
            auto existing = weak->controllers();
            // The oldest window takes the recovered sessions; one is made and shown only when
            // there is none, as after a hidden launch that restored nothing.
            TerminalWindowController* controller = existing.empty() ? nullptr : existing.front();
            if (!controller) {
                controller = new TerminalWindowController({}, true);
                weak->registerController(controller);
                controller->window()->show();
            }
            // Every session comes back as a tab of its own; its pane reattaches
            // when its shell starts.
            for (const auto& s : sessions) {
                controller->addSession(s.cwd, nullptr, s.id);
                // Selects the tab just added, whose index is the count less one: with three
                // sessions, index 2. The last one recovered therefore ends up in front.
                controller->selectSession(static_cast<int>(controller->sessions().size()) - 1);
            }
        }
        // Runs whether or not anything was recovered, but after the unclaimed sessions have been
        // given their tabs.
        KeeperManager::shared().cleanupOldBinaries();
    });
}

// Measures how late the main thread gets to a one-second timer, which shows what blocks it after
// launch. Each probe starts the next, from 0 to 7, and without the debug log none runs.
void AppDelegate::startMainLagProbe(int probes) {
    if (!TWDebugLog::enabled() || probes >= lagProbeCount) return;
    QPointer<AppDelegate> weak(this);
    // Shared with the callback, as this function has returned by the time the timer fires.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QTimer::singleShot(1'000, Qt::PreciseTimer, this, [weak, started, probes] {
        // What exceeds the second is the lag: 1012.4 ms elapsed on the first probe is logged as
        // "t+1s 12ms".
        const double lateMs = static_cast<double>(started->nsecsElapsed()) / 1e6 - 1000.0;
        char line[96];
        std::snprintf(line, sizeof line, "startup: main-lag t+%ds %.0fms", probes + 1, lateMs);
        TWDebugLog::log(line);
        if (weak) weak->startMainLagProbe(probes + 1);
    });
}

// Registered but not shown; tearOff shows the window once it is known where it goes.
TerminalWindowController* AppDelegate::makeTearOffWindow() {
    auto* controller = new TerminalWindowController({}, true);
    registerController(controller);
    TWDebugLog::log("tabs: tear-off window");
    return controller;
}

void AppDelegate::tearOff(TerminalWindowController::Session& session, QPoint at) {
    // A session without a controller sits in no window, so there is nothing to tear it from.
    if (!session.controller) return;
    // The new window is passed as a function that makes it, so the registry can do without when
    // none is needed. A null result means nothing is shown.
    if (TerminalWindowController* target = registry::tearOffController(session, [this] { return makeTearOffWindow(); }))
        registry::showAt(*target, at);
}

}  // namespace tarnwick
