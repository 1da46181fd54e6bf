/*
 * Connects the account sign-in flows to the running application: real timers, terminal tabs,
 * account stores, hooks, alerts and quota refreshes. A start adds an account, then either
 * refreshes the quota, when the new folder is already logged in, or opens a tab and hands it to
 * the flow. The flow sees the tab through SessionLoginTab, which holds it weakly and answers with
 * neutral values once it is gone. Each provider has one flow, made on first use with a table of
 * services, and both flows share one set of timers.
 */
#include "Tarnwick/UI/Accounts/AccountLogin.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <map>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Accounts/AgentAccountReader.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "Tarnwick/Core/AgentConfig/HookInstaller.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/ClaudeCredentialItems.h"
#include "Tarnwick/Core/Quota/CompanionLink.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"
#include "Tarnwick/UI/Agent/AgentPaneAdapters.h"
#include "Tarnwick/UI/Controls/PlainLabel.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Splits/TabHost.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/Terminal/ViewAgentReads.h"

namespace tarnwick {

namespace {

using accounts::LoginClock;
using accounts::LoginTab;
using accounts::LoginTimers;

// Timers on the main loop, parented to the application.
class QtLoginTimers final : public LoginTimers {
public:
    LoginClock::time_point now() const override { return LoginClock::now(); }

    // The timer is also the context of its own connection, so deleting it drops the step with it.
    // Ids count up from 1; 0 is never handed out.
    Id repeat(std::chrono::milliseconds interval, std::function<void()> step) override {
        auto* timer = new QTimer(qApp);
        timer->setInterval(interval);
        QObject::connect(timer, &QTimer::timeout, timer, std::move(step));
        timer->start();
        const Id id = ++next_;
        timers_[id] = timer;
        return id;
    }

    // Gives back no id, so a single shot can't be cancelled; its step must cope with a flow that
    // has ended meanwhile. With qApp as context it does not fire once the application object is
    // gone.
    void once(std::chrono::milliseconds delay, std::function<void()> step) override {
        QTimer::singleShot(delay, qApp, std::move(step));
    }

    void cancel(Id id) override {
        // An unknown id, or one cancelled before, is ignored, so cancelling twice does no harm.
        const auto it = timers_.find(id);
        if (it == timers_.end()) return;
        // The step that cancels may be this timer's own: delete it later.
        if (it->second) {
            // deleteLater waits for the event loop; without the stop the timer could tick once
            // more before then.
            it->second->stop();
            it->second->deleteLater();
        }
        timers_.erase(it);
    }

private:
    Id next_ = 0;
    // The application owns the timers and may delete them while this map, part of a function
    // static, lives on. The guarded pointers then turn null, which cancel() checks.
    std::map<Id, QPointer<QTimer>> timers_;
};

QtLoginTimers& timers() {
    static QtLoginTimers shared;
    return shared;
}

// A tab held weakly, read through its first pane's view.
class SessionLoginTab final : public LoginTab {
public:
    explicit SessionLoginTab(std::weak_ptr<Session> session) : session_(std::move(session)) {}

    bool hasPane() const override { return firstPane() != nullptr; }

    // Empty when the tab is gone and also when its view has no open terminal descriptor. The
    // descriptor, process id and generation are read together, so they describe the same moment.
    std::optional<Process> process() const override {
        SuggestingTerminalView* v = paneView();
        if (!v) return std::nullopt;
        const int fd = v->connection().masterFD();
        if (fd < 0) return std::nullopt;
        return Process{.childfd = fd, .shellPid = v->connection().programPid(), .generation = v->ptyGeneration()};
    }
    bool keeperReplayActive() const override {
        SuggestingTerminalView* v = paneView();
        return v && v->keeperReplayActive();
    }
    bool isShellForeground() const override {
        SuggestingTerminalView* v = paneView();
        return v && v->isShellForeground();
    }
    // The shell integration marks where a prompt starts, not where it ends:
    // until a first key the view knows an empty line only from its mirror,
    // which the injector trusts the same way.
    bool agentPromptLooksEmpty() override {
        // Either sign is enough: a mirror that exists and is empty, or the view's own judgement of
        // the prompt. A missing mirror is not taken for an empty line; the second test then
        // decides alone.
        SuggestingTerminalView* v = paneView();
        if (!v) return false;
        const auto& mirror = v->typedLine().mirror();
        return (mirror && mirror->empty()) || v->typedLine().promptLooksEmpty();
    }
    // A tab that is gone reports the clock's epoch, which reads as a last key pressed very long
    // ago.
    LoginClock::time_point lastUserKeyAt() const override {
        SuggestingTerminalView* v = paneView();
        return v ? v->lastUserKeyAt() : LoginClock::time_point{};
    }
    // Returns the reason for a refusal and nothing when the injector took the line. A closed tab
    // counts as a refusal: exited.
    std::optional<cliproto::CLIErrorToken> runCommand(const std::string& line) override {
        SuggestingTerminalView* v = paneView();
        if (!v) return cliproto::CLIErrorToken::exited;
        ViewInjectTarget target(*v);
        return AgentInjector::runCommand(line, target).rejected;
    }
    // Empty when the tab is gone; otherwise whatever the detector finds in the view's prompt box
    // lines, read by Claude's rules.
    std::optional<std::string> claudePromptBox() override {
        SuggestingTerminalView* v = paneView();
        if (!v) return std::nullopt;
        ViewInjectTarget target(*v);
        return PromptBoxDetector::content(target.promptBoxLines(), AgentKind::claude);
    }
    std::optional<std::string> lastCommandOutput() override {
        SuggestingTerminalView* v = paneView();
        return v ? agentReadLastCommand(*v) : std::nullopt;
    }

private:
    // The lock lasts only for this call, so the raw pointer returned does not keep the pane alive.
    // Use it at once on the main thread and look it up again next time, as the methods above do;
    // never store it.
    Pane* firstPane() const {
        auto session = session_.lock();
        if (!session || session->panes.empty()) return nullptr;
        return session->panes.front().get();
    }
    // Null when the tab is closed, has no panes, or has a first pane without a terminal view. Each
    // reader above must check for it.
    SuggestingTerminalView* paneView() const {
        Pane* pane = firstPane();
        return pane ? TerminalPaneBody::viewOf(*pane) : nullptr;
    }

    std::weak_ptr<Session> session_;
};

// A new tab at the home folder in the active tab's group, placed and
// selected by the window.
std::shared_ptr<LoginTab> openTab(TabHost& controller) {
    // With no active tab the new one gets no group. The active tab is looked up before the add,
    // since the new tab becomes the selected one.
    auto* active = controller.activeSession();
    auto session = controller.addSession(accounts::homeFolder(), active ? active->group : nullptr);
    // Marked before the flow gets hold of the tab, so the mark is there when the first command is
    // typed.
    session->signIn = true;
    return std::make_shared<SessionLoginTab>(session);
}

// Prefers whichever window of the application is active, then the first tab window. It may return
// null, and showAlert then makes the alert application-modal.
QWidget* mainWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    if (WindowHost* app = WindowHost::shared(); app && !app->tabHosts().empty())
        return app->tabHosts().front()->window();
    return nullptr;
}

// Window-modal on `window`, else application-modal; never blocks the loop.
void showAlert(QWidget* window, QMessageBox::Icon icon, const std::string& message, const std::string& informative) {
    // The box deletes itself on close, and open() returns at once, so nothing here may use it
    // afterwards. Plain text keeps an account name or error message holding markup from being
    // rendered; the message is set again once that format is in place.
    auto* box = new QMessageBox(icon, QString::fromStdString(message), QString(), QMessageBox::Ok, window);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(message));
    box->setObjectName("accountLoginAlert");
    setPlainInformativeText(*box, QString::fromStdString(informative));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

std::string text(std::string_view key) { return L10n::shared().string(key); }

// Made at the first call, so the application object must exist by then. It is kept for all later
// refresh requests.
CompanionLink& companion() {
    static auto* link = new CompanionLink("claudeAccounts: ", qApp);
    return *link;
}

// The hook entries for one new folder, written as the launch's automatic
// wiring writes them (same tool, same settings file).
void installClaudeHooksIfConsented(const std::string& dir) {
    // A setting that was never stored reads as false: without recorded consent nothing is written.
    if (!AppSettings::readBool(HookInstaller::consentKey.data(), false)) return;
    QSettingsAgentConfigSettings settings(AppSettings::openStore());
    RegisteredAccountFolders folders;
    HookInstaller installer(AgentHomes::fromEnvironment(),
                            HookInstaller::locateHookTool(QCoreApplication::applicationDirPath().toStdString()),
                            settings, folders);
    // A failure is logged and goes no further; the sign-in carries on without the hooks.
    if (!installer.installClaude(dir)) TWDebugLog::log("claudeAccounts: フックを書けなかった " + dir);
}

// The duplicate alert; true when the account is a hidden duplicate.
bool reportDuplicateIfAny(const AgentAccount& account, QWidget* window) {
    if (!ClaudeAccountStore::isHiddenDuplicate(account)) return false;
    const auto identity = AgentAccountReader::claude(account.dir);
    // Names the account by its signed-in identity when that can be read, else by its registered
    // name.
    const std::string label = identity && identity->name ? *identity->name : account.name;
    std::string informative = text("quota.account.duplicate");
    // Fills in the first "%@" only. A translation without the placeholder is shown as it stands.
    if (const auto at = informative.find("%@"); at != std::string::npos) informative.replace(at, 2, label);
    showAlert(window ? window : mainWindow(), QMessageBox::Information, text("quota.account.add"), informative);
    return true;
}

// The functions capture nothing and look up stores and services when called. The flow can
// therefore keep them for the whole run and still see accounts added or removed later.
accounts::ClaudeLoginFlow::Services claudeServices() {
    return {.account = [](const std::string& name) { return ClaudeAccountStore::account(name); },
            .isLoggedIn = [](const std::string& dir) { return ClaudeAccountStore::isLoggedIn(dir); },
            .remove = [](const std::string& name) { ClaudeAccountStore::remove(name); },
            .home = [] { return accounts::homeFolder(); },
            .log = [](const std::string& line) { TWDebugLog::log(line); },
            .installHooksIfConsented = installClaudeHooksIfConsented,
            .reportDuplicate = [](const AgentAccount& a) { reportDuplicateIfAny(a, nullptr); },
            .announce = [] { Q_EMIT AccountsNotifier::shared().claudeAccountsDidChange(); },
            .forceQuotaRefresh = [] { QuotaService::shared().refresh(true); },
            .postRefreshRequest = [] { companion().postRefreshRequest(); },
            .credentialsModifiedAt =
                [](const std::string& dir) {
                    // The keychain service is derived from the account's folder, and both are
                    // passed on to find when the credentials last changed.
                    return ClaudeCredentialItems::modifiedAt(ClaudeAccountStore::keychainService(dir), dir);
                },
            .noteCredentialsRefreshed =
                [](const std::string& name) { QuotaService::shared().noteCredentialsRefreshed(name); },
            .guidance = [] { return text("quota.account.setup.guidance"); },
            .processes = accounts::LoginProcesses::system()};
}

// A shorter table than Claude's: no hooks, duplicate report, companion request, credential times
// or guidance text.
accounts::CodexLoginFlow::Services codexServices() {
    return {.account = [](const std::string& name) { return CodexAccountStore::account(name); },
            .isLoggedIn = [](const std::string& dir) { return CodexAccountStore::isLoggedIn(dir); },
            .remove = [](const std::string& name) { CodexAccountStore::remove(name); },
            .home = [] { return accounts::homeFolder(); },
            .log = [](const std::string& line) { TWDebugLog::log(line); },
            .announce = [] { Q_EMIT AccountsNotifier::shared().codexAccountsDidChange(); },
            .forceQuotaRefresh = [] { QuotaService::shared().refresh(true); },
            .processes = accounts::LoginProcesses::system()};
}

// What both + buttons share: the add, its beep or alert.
std::optional<AccountRegistry::AddResult> addAccount(const AccountRegistry::AddResult& result, QWidget* window,
                                                     const char* addKey) {
    using Kind = AccountRegistry::AddResult::Kind;
    // A bad or taken name only beeps, while a failed add shows its error under the title of the
    // add action. In each of these cases the caller gets nothing and must stop; only an added
    // account is passed through.
    switch (result.kind) {
        case Kind::invalidName:
        case Kind::exists: QApplication::beep(); return std::nullopt;
        case Kind::failed: showAlert(window, QMessageBox::Warning, text(addKey), result.error); return std::nullopt;
        case Kind::added: return result;
    }
    // Reached only by a value outside the enumeration; each case above returns.
    return std::nullopt;
}

}  // namespace

// One flow for the whole application, so cancel() and setupInProgress() see the sign-ins that the
// start methods began. The timers are created while the flow is being built, and statics are
// destroyed in reverse order, so the timers outlive the flow that uses them.
accounts::ClaudeLoginFlow& ClaudeAccountLogin::flow() {
    static accounts::ClaudeLoginFlow shared(timers(), claudeServices());
    return shared;
}

// The returned account means that one was added, not that it is signed in: the login may still be
// running in its tab, or the account may have been reported as a duplicate.
std::optional<AgentAccount> ClaudeAccountLogin::start(QWidget* window, TabHost& controller) {
    const auto added =
        addAccount(ClaudeAccountStore::add(ClaudeAccountStore::nextAutoName()), window, "quota.account.add");
    if (!added) return std::nullopt;
    // Done before the login tab opens, so the folder's hook entries are in place when the agent
    // starts there.
    installClaudeHooksIfConsented(added->account.dir);
    // A folder that already holds a login needs no tab. The duplicate check, which the flow
    // otherwise asks for through its services, is then made here, and the quota is refreshed at
    // once.
    if (added->alreadyLoggedIn) {
        reportDuplicateIfAny(added->account, window);
        QuotaService::shared().refresh(true);
    } else {
        startLoginPane(added->account, controller);
    }
    return added->account;
}

void ClaudeAccountLogin::startLoginPane(const AgentAccount& account, TabHost& controller) {
    // The tab is opened before the flow is called, so each call adds a tab, even for an account
    // whose sign-in is already under way. The same holds for the refresh and re-login variants.
    flow().startLoginPane(account, openTab(controller));
}

void ClaudeAccountLogin::startRefreshPane(const AgentAccount& account, TabHost& controller) {
    flow().startRefreshPane(account, openTab(controller));
}

void ClaudeAccountLogin::startReloginPane(const AgentAccount& account, TabHost& controller) {
    flow().startReloginPane(account, openTab(controller));
}

void ClaudeAccountLogin::cancel(const AgentAccount& account) { flow().cancel(account); }

bool ClaudeAccountLogin::setupInProgress(const std::string& dir) { return flow().setupInProgress(dir); }

accounts::CodexLoginFlow& CodexAccountLogin::flow() {
    static accounts::CodexLoginFlow shared(timers(), codexServices());
    return shared;
}

// The same path as for Claude, without the hooks and the duplicate check.
std::optional<AgentAccount> CodexAccountLogin::start(QWidget* window, TabHost& controller) {
    const auto added =
        addAccount(CodexAccountStore::add(CodexAccountStore::nextAutoName()), window, "quota.codexAccount.add");
    if (!added) return std::nullopt;
    if (added->alreadyLoggedIn)
        QuotaService::shared().refresh(true);
    else
        startLoginPane(added->account, controller);
    return added->account;
}

void CodexAccountLogin::startLoginPane(const AgentAccount& account, TabHost& controller) {
    flow().startLoginPane(account, openTab(controller));
}

void CodexAccountLogin::cancel(const AgentAccount& account) { flow().cancel(account); }

}  // namespace tarnwick
