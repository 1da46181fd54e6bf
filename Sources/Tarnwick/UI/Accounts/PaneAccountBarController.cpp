/*
 * Decides when a pane's account strip is shown and builds the model it draws. A refresh finds the
 * pane's shell, probes it for a running Claude, then for Codex, lists the logged-in accounts,
 * marks the one in use, adds the state of any switch, and renders. The pane's own refresh call,
 * account, quota and theme signals all end in a redraw of the bar. The bar, the view and the
 * switch can each be absent, so methods test them before use. While a switch is not idle, the
 * checks that would hide the bar are skipped, so its progress stays visible.
 */
#include "Tarnwick/UI/Accounts/PaneAccountBarController.h"

#include <QApplication>
#include <QClipboard>
#include <QVBoxLayout>

#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Accounts/AgentAccountReader.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Quota/ClaudeQuotaSource.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Accounts/AccountLogin.h"
#include "Tarnwick/UI/Accounts/PaneAccountBar.h"
#include "Tarnwick/UI/Accounts/PaneAccountSwitchView.h"
#include "Tarnwick/UI/Splits/PaneViews.h"

namespace tarnwick {

namespace {

using Checks = PaneAccountSwitchChecks;
using ConfigDir = AgentInfo::ClaudeConfigDir;

std::string defaultLabel(const std::optional<AgentAccountReader::Info>& info) {
    return PaneAccountTargets::label(info, L10n::shared().string("pane.account.menu.default"));
}

// The agent's configuration folder from its environment: the default one
// when unset; none when unreadable or rejected.
std::optional<ConfigDir> claudeConfigDir(pid_t pid) {
    const auto env = ProcessInspector::environmentValue(pid, "CLAUDE_CONFIG_DIR");
    switch (env.state) {
        case ProcessInspector::EnvRead::State::absent: return ConfigDir::defaultDir();
        // Kept apart from absent: an unset variable means the default folder, but an unreadable
        // one says nothing, and treating it as the default could mark the wrong account as
        // current.
        case ProcessInspector::EnvRead::State::unreadable: return std::nullopt;
        case ProcessInspector::EnvRead::State::value: return ConfigDir::fromEnvironmentValue(env.value);
    }
    return std::nullopt;
}

// Gives the bridge's reason only when the pane's thread is unresolved; any other kind counts as no
// problem and yields nothing.
std::optional<std::string> threadProblem(const std::string& paneID) {
    const auto thread = CodexStateBridge::shared().threadState(paneID);
    if (thread.kind == CodexStateBridge::ThreadState::Kind::unresolved) return thread.reason;
    return std::nullopt;
}

}  // namespace

// The pane becomes the QObject parent, so it deletes the controller and the `pane_` reference
// stays usable for the controller's life. `of` also depends on this parentage.
PaneAccountBarController::PaneAccountBarController(Pane& pane, SuggestingTerminalView& view, PaneAccountBar* bar)
    : QObject(&pane), pane_(pane), view_(&view), bar_(bar) {}

// Neither `new` needs a matching delete here, because Qt parents own both objects. `viewLentOut_`
// is set before the wiring calls, so a refresh set off by any wired signal already finds it.
void PaneAccountBarController::attach(Pane& pane, SuggestingTerminalView& view, std::function<bool()> viewLentOut,
                                      QBoxLayout& column) {
    auto* bar = new PaneAccountBar(pane.container());
    // Height 0 and hidden is exactly the state `setAccountBarVisible(false)` checks for, so a
    // first refresh that hides the bar returns early without touching the layout.
    bar->setFixedHeight(0);
    bar->hide();
    column.addWidget(bar);
    auto* controller = new PaneAccountBarController(pane, view, bar);
    controller->viewLentOut_ = std::move(viewLentOut);
    controller->setObjectName(QStringLiteral("paneAccountBarController"));
    controller->wireAccountBar();
    controller->wireAccountSwitch();
}

// Finds the controller by type among the pane's direct children, so one nested deeper is not
// picked up. Null when `attach` was not called for this pane.
PaneAccountBarController* PaneAccountBarController::of(const Pane& pane) {
    return pane.findChild<PaneAccountBarController*>(QString(), Qt::FindDirectChildrenOnly);
}

void PaneAccountBarController::refresh(Pane& pane) {
    if (auto* controller = of(pane)) controller->refreshAccountBar();
}

void PaneAccountBarController::paneStateChanged(const Pane& pane) {
    if (auto* controller = of(pane); controller && controller->switch_) controller->switch_->poke();
}

std::string PaneAccountBarController::shortID() const { return pane_.dragID().substr(0, 6); }

// Needs a live view, a master descriptor of 0 or more and a pid of at least 1. With nothing
// returned, the refresh methods skip their probes.
std::optional<pid_t> PaneAccountBarController::foregroundShell() const {
    SuggestingTerminalView* view = view_;
    if (!view) return std::nullopt;
    if (view->connection().masterFD() < 0 || view->connection().programPid() < 1) return std::nullopt;
    return view->connection().programPid();
}

void PaneAccountBarController::wireAccountBar() {
    if (!bar_) return;
    QPointer<PaneAccountBarController> weak(this);
    PaneAccountBar* accountBar = bar_;
    // The callback is stored in the bar, which has a different parent from the controller, so it
    // holds a weak pointer and tests each link up to the tab host. The login offered follows the
    // kind in the last rendered model.
    accountBar->onAddAccount = [weak] {
        if (!weak || !weak->bar_ || !weak->pane_.session() || !TabHost::of(*weak->pane_.session())) return;
        TabHost& controller = *TabHost::of(*weak->pane_.session());
        if (weak->bar_->model().kind == AgentKind::codex)
            CodexAccountLogin::start(controller.window(), controller);
        else
            ClaudeAccountLogin::start(controller.window(), controller);
    };
    accountBar->onCopy = [](const std::string& text) {
        if (QClipboard* clipboard = QApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(QString::fromStdString(text));
        }
    };
    auto refresh = [weak] {
        if (weak) weak->refreshAccountBar();
    };
    // Quota updates rebuild the bar too, because the quota notes are part of the items. Passing
    // `this` as context drops these connections when the controller is destroyed.
    connect(&AccountsNotifier::shared(), &AccountsNotifier::claudeAccountsDidChange, this, refresh);
    connect(&AccountsNotifier::shared(), &AccountsNotifier::codexAccountsDidChange, this, refresh);
    connect(&QuotaService::shared(), &QuotaService::didUpdate, this, refresh);
    // A theme change only recolours the stored model; it runs no probe and gathers no accounts.
    connect(&ThemeStore::shared(), &ThemeStore::themeChanged, this, [weak] {
        if (weak && weak->bar_) weak->bar_->retheme();
    });
}

void PaneAccountBarController::setAccountBarVisible(bool visible) {
    PaneAccountBar* accountBar = bar_;
    if (!accountBar) return;
    const int height = visible ? PaneAccountBar::shownHeight : 0;
    // Both visibility and height must already match. For example, a shown bar with maximum height
    // 22 asked to show again returns here, so frequent refreshes neither invalidate the layout nor
    // fill the log.
    if (accountBar->isHidden() == !visible && accountBar->maximumHeight() == height) return;
    accountBar->setFixedHeight(height);
    accountBar->setVisible(visible);
    if (auto* container = pane_.container(); container && container->layout()) container->layout()->invalidate();
    TWDebugLog::log(std::string("pane: accountBar ") + (visible ? "show" : "hide") + " " + shortID());
}

// Lists the default account first, when an identity can be read for it, then the visible extras
// that are logged in. An empty `storeName` is what stands for the default account.
std::vector<PaneAccountBarItem> PaneAccountBarController::accountTargets() const {
    std::vector<PaneAccountBarItem> items;
    const auto& quotas = QuotaService::shared().quotas();
    if (auto identity = AgentAccountReader::claude()) {
        items.push_back({.target = {.storeName = std::nullopt,
                                    .displayName = defaultLabel(identity),
                                    .dir = ConfigDir::defaultDir(),
                                    .uuid = ClaudeQuotaSource::accountID(),
                                    .kind = AgentKind::claude},
                         .note = PaneAccountTargets::quotaNote(quotas, "claude", std::nullopt),
                         .enabled = true});
    }
    for (const ClaudeAccount& account : ClaudeAccountStore::visibleExtras()) {
        if (!ClaudeAccountStore::isLoggedIn(account.dir)) continue;
        std::string label = PaneAccountTargets::label(AgentAccountReader::claude(account.dir), account.name);
        // An account still being set up stays in the list with a suffix on its label, but is
        // disabled so it cannot be chosen yet. It still counts towards the two accounts the bar
        // needs.
        const bool settingUp = ClaudeAccountLogin::setupInProgress(account.dir);
        if (settingUp) label += " " + L10n::shared().string("pane.account.menu.settingUp");
        items.push_back({.target = {.storeName = account.name,
                                    .displayName = label,
                                    .dir = {.raw = account.dir, .path = account.dir},
                                    .uuid = ClaudeAccountStore::accountUUID(account.dir).value_or(""),
                                    .kind = AgentKind::claude},
                         .note = PaneAccountTargets::quotaNote(quotas, "claude", account.name),
                         .enabled = !settingUp});
    }
    return items;
}

// Unlike the Claude list, the default entry depends on the login check, not on a readable
// identity; the identity only feeds its label. Codex extras carry an empty `uuid`.
std::vector<PaneAccountBarItem> PaneAccountBarController::codexAccountTargets() const {
    std::vector<PaneAccountBarItem> items;
    const auto& quotas = QuotaService::shared().quotas();
    const std::string defaultDir = CodexAccountStore::defaultDir();
    if (CodexAccountStore::isLoggedIn(defaultDir))
        items.push_back({.target = PaneAccountBar::Target::codexDefault(defaultLabel(AgentAccountReader::codex())),
                         .note = PaneAccountTargets::quotaNote(quotas, "codex", std::nullopt),
                         .enabled = true});
    for (const CodexAccount& account : CodexAccountStore::extras()) {
        if (!CodexAccountStore::isLoggedIn(account.dir)) continue;
        // `raw` keeps the folder as stored while `path` has the tilde expanded: a stored "~/work"
        // stays "~/work" in `raw` and becomes a path under the home folder in `path`.
        items.push_back(
            {.target = {.storeName = account.name,
                        .displayName = PaneAccountTargets::label(AgentAccountReader::codex(account.dir), account.name),
                        .dir = {.raw = account.dir, .path = expandTilde(account.dir)},
                        .uuid = "",
                        .kind = AgentKind::codex},
             .note = PaneAccountTargets::quotaNote(quotas, "codex", account.name),
             .enabled = true});
    }
    return items;
}

void PaneAccountBarController::refreshAccountBar() {
    if (!bar_) return;
    if (!view_) {
        setAccountBarVisible(false);
        return;
    }
    // Any state other than idle counts as active, not just a step in progress.
    const bool active = switch_ && switch_->state() != PaneAccountSwitch::State::idle;
    // A Codex switch has ended codex for a moment: the bar stays Codex's.
    if (active && switch_->kind() == AgentKind::codex) {
        // With `true` passed, the codex path returns false only when its setting is off, so a
        // codex process that is gone does not hide the bar.
        if (!refreshAccountBarCodex(true)) setAccountBarVisible(false);
        return;
    }
    const auto shell = foregroundShell();

    // The probe gives one outcome, so at most one of these is set. Both stay empty when there is
    // no shell or no Claude was seen.
    std::optional<PaneClaudeProbe::Found> found;
    std::optional<std::string> ambiguity;
    if (shell) {
        auto outcome = PaneClaudeProbe::probe(*shell);
        if (auto* f = std::get_if<PaneClaudeProbe::Found>(&outcome)) found = std::move(*f);
        if (auto* a = std::get_if<PaneClaudeProbe::Ambiguous>(&outcome)) ambiguity = a->reason;
    }
    if (!found && !ambiguity && lastSeenClaude_) {
        // A probe can miss a process that is busy starting a child: keep the
        // last one while it is the same process.
        if (ProcessInspector::liveness(lastSeenClaude_->pid, lastSeenClaude_->startTicks) ==
            ProcessInspector::Liveness::gone)
            lastSeenClaude_.reset();
        else
            found = lastSeenClaude_;
    }
    if (found) lastSeenClaude_ = found;

    auto items = accountTargets();
    if (!active) {
        if (!found && !ambiguity) {
            // Codex gets its turn only once Claude is neither found, ambiguous nor remembered as
            // alive.
            if (!refreshAccountBarCodex(active)) setAccountBarVisible(false);
            return;
        }
        // With fewer than two accounts there is nothing to switch to: the default plus one extra
        // shows the bar, the default alone hides it.
        if (items.size() < 2 || (viewLentOut_ && viewLentOut_())) {
            setAccountBarVisible(false);
            return;
        }
    }

    std::optional<ConfigDir> current;
    if (found) current = claudeConfigDir(found->pid);
    PaneAccountTargets::markCurrentClaude(items, current,
                                          [](const std::string& dir) { return ClaudeAccountStore::accountUUID(dir); });

    PaneAccountBar::Model model;
    model.title = PaneAccountTargets::title(items, current ? std::optional(current->path) : std::nullopt,
                                            switchTargetName(), "Claude");
    // Moved only after the title has been built from the items, since the move leaves the local
    // list unusable.
    model.items = std::move(items);
    // Eligibility is judged only while idle. An ambiguous probe supplies its own reason, as there
    // is no single process to check.
    if (!active) {
        if (ambiguity)
            model.ineligible = ambiguity;
        else if (found)
            if (auto reason = Checks::eligibility(shell)) model.ineligible = reason->description();
    }
    if (current && ClaudeAccountLogin::setupInProgress(current->path))
        model.setupGuidance = L10n::shared().string("quota.account.setup.guidance");
    model.kind = AgentKind::claude;
    showSwitch(model);
    // Rendered before being shown, so the bar never appears with an older model.
    bar_->render(model);
    setAccountBarVisible(true);
}

std::optional<std::string> PaneAccountBarController::switchTargetName() const {
    if (!switch_ || !switch_->target()) return std::nullopt;
    return switch_->target()->displayName;
}

// Without a switch the model keeps its defaults: idle, no message, no failure. When no target is
// set, the message is built with an empty name.
void PaneAccountBarController::showSwitch(PaneAccountBar::Model& model) const {
    if (!switch_) return;
    model.state = switch_->state();
    model.message =
        PaneAccountTargets::switchMessage(switch_->messageTextRaw(), switch_->kind(), switchTargetName().value_or(""));
    model.failure = switch_->failure();
}

// True means the bar was rendered and shown. False means nothing was drawn, and hiding the bar is
// left to the caller.
bool PaneAccountBarController::refreshAccountBarCodex(bool active) {
    if (!AppSettings::readBool("codexAppServer", false)) return false;
    const auto shell = foregroundShell();
    std::optional<PaneCodexProbe::Found> found;
    std::optional<std::string> ambiguity;
    if (shell) {
        auto outcome = PaneCodexProbe::probe(*shell);
        if (auto* f = std::get_if<PaneCodexProbe::Found>(&outcome)) found = std::move(*f);
        if (auto* a = std::get_if<PaneCodexProbe::Ambiguous>(&outcome)) ambiguity = a->reason;
    }
    auto items = codexAccountTargets();
    if (!active) {
        if (!found && !ambiguity) return false;
        if (items.size() < 2 || (viewLentOut_ && viewLentOut_())) return false;
    }

    const CodexAccountStore::Dirs dirs;
    std::optional<std::string> currentPath;
    // Each step can fail, and then no current path is known. A home found without a `rawDir`
    // counts as the default folder.
    if (found)
        if (auto process = ProcessInspector::argsAndEnvironment(found->pid))
            if (auto home = Checks::codexHome(process->environment, dirs))
                currentPath = home->first.rawDir.value_or(CodexAccountStore::defaultDir());
    PaneAccountTargets::markCurrentCodex(items, currentPath, CodexAccountStore::defaultDir());

    PaneAccountBar::Model model;
    model.title = PaneAccountTargets::title(items, currentPath, switchTargetName(), "Codex");
    model.items = std::move(items);
    if (!active) {
        if (ambiguity)
            model.ineligible = ambiguity;
        else if (found) {
            // The id is copied so the lambda holds its own string, and the thread state is read
            // only if the check calls it. `dirs` is the same value used above to find the current
            // home.
            const std::string paneID = pane_.dragID();
            if (auto reason = Checks::eligibilityCodex(
                    shell, [paneID] { return threadProblem(paneID); }, dirs))
                model.ineligible = reason->description();
        }
    }
    model.kind = AgentKind::codex;
    showSwitch(model);
    bar_->render(model);
    setAccountBarVisible(true);
    return true;
}

}  // namespace tarnwick
