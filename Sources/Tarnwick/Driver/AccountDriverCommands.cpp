// The test driver's account commands: "accountAdd" (what the quota panel's +
// does, in the active window), "accountLogin", "accountRefreshLogin",
// "accountRelogin", "accountCancel" and "accounts" (the registries with each
// account's sign-in, pending login, first-run setup and folder lock).
#include <QApplication>

#include "Tarnwick/App/AppDelegate.h"
#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Accounts/AccountLogin.h"

namespace tarnwick {

namespace {

using nlohmann::json;
namespace field = driverfield;

// Prefers the controller whose window Qt reports as active and falls back to the first one, so a
// command still finds a target while another application has the focus. Null without a delegate or
// controllers, which the callers report as "no window".
TerminalWindowController* activeController() {
    AppDelegate* app = AppDelegate::shared();
    if (!app || app->controllers().empty()) return nullptr;
    for (TerminalWindowController* c : app->controllers())
        if (c->window() && c->window()->isActiveWindow()) return c;
    // The emptiness test at the top is what makes front() valid here.
    return app->controllers().front();
}

// The optional says whether the agent was recognised, the bool inside says which one it is.
// Callers must test the optional first and then dereference it: for "codex" the optional is set
// and holds false, while a missing or different agent gives nullopt.
std::optional<bool> isClaude(const json& request) {
    const auto agent = field::string(request, "agent");
    if (agent == "claude") return true;
    if (agent == "codex") return false;
    return std::nullopt;
}

json accountAdd(const json& request) {
    const auto claude = isClaude(request);
    if (!claude) return field::error("agent must be claude or codex");
    TerminalWindowController* controller = activeController();
    if (!controller) return field::error("no window");
    // The window serves as the parent argument and the controller as the place to work in. Both
    // agents hand back an optional account, and an empty one becomes the "not added" reply.
    const auto account = *claude ? ClaudeAccountLogin::start(controller->window(), *controller)
                                 : CodexAccountLogin::start(controller->window(), *controller);
    if (!account) return field::error("not added");
    return {{"name", account->name}, {"dir", account->dir}};
}

// The named account of the request's agent, or an error reply.
std::variant<std::pair<bool, AgentAccount>, json> named(const json& request) {
    const auto claude = isClaude(request);
    if (!claude) return field::error("agent must be claude or codex");
    const auto name = field::string(request, "name");
    if (!name) return field::error("name required");
    // The agent picks the store, so a name that exists only for the other agent ends in "no such
    // account".
    auto account = *claude ? ClaudeAccountStore::account(*name) : CodexAccountStore::account(*name);
    if (!account) return field::error("no such account");
    return std::pair{*claude, *account};
}

// Shared path of the commands that act on an existing account: resolve the account, refuse codex
// if claudeOnly is set, find a window, then call run once. Any failure returns its error before
// run is called, so run can rely on a non-null controller. Since run returns nothing, "ok" says
// that the step was called, not that a login succeeded; "accounts" shows the progress.
json accountFlow(const json& request, bool claudeOnly,
                 const std::function<void(bool claude, const AgentAccount&, TerminalWindowController*)>& run) {
    auto found = named(request);
    if (auto* error = std::get_if<json>(&found)) return *error;
    // These names refer into found, so the account passed to run lives until this function
    // returns. A callback that needs it later has to copy it.
    const auto& [claude, account] = std::get<std::pair<bool, AgentAccount>>(found);
    if (claudeOnly && !claude) return field::error("only for claude");
    // A window is required for every command on this path, even accountCancel, whose callback
    // ignores the controller.
    TerminalWindowController* controller = activeController();
    if (!controller) return field::error("no window");
    run(claude, account, controller);
    return {{"ok", true}};
}

// Brings the folder into the form the lock keys use before comparing, since a held lock is matched
// by its key's dir and a differently written path would be missed. Other parts of the key play no
// role.
bool folderLocked(const std::string& dir) {
    const std::string key = accounts::lockKeyDir(dir);
    for (const auto& [k, _] : ClaudeAccountLocks::held())
        if (k.dir == key) return true;
    return false;
}

json accountsReply(const json&) {
    // Starting from json::array() makes an empty store appear as [], where a default json value
    // would be written as null.
    json claude = json::array();
    for (const auto& a : ClaudeAccountStore::extras()) {
        // The phase is optional: without a first-run setup for this name the reply has null under
        // "setup", otherwise the phase's name.
        const auto phase = ClaudeAccountLogin::flow().setupPhase(a.name);
        claude.push_back({{"name", a.name},
                          {"dir", a.dir},
                          {"loggedIn", ClaudeAccountStore::isLoggedIn(a.dir)},
                          {"pendingLogin", ClaudeAccountLogin::flow().pendingLogin(a.name)},
                          {"setup", phase ? json(accounts::ClaudeLoginFlow::phaseName(*phase)) : json(nullptr)},
                          {"setupSawPrompt", ClaudeAccountLogin::flow().setupSawPrompt(a.name)},
                          {"locked", folderLocked(a.dir)}});
    }
    json codex = json::array();
    // Codex entries carry no "setup", "setupSawPrompt" or "locked", so a reader must not expect
    // those keys here.
    for (const auto& a : CodexAccountStore::extras())
        codex.push_back({{"name", a.name},
                         {"dir", a.dir},
                         {"loggedIn", CodexAccountStore::isLoggedIn(a.dir)},
                         {"pendingLogin", CodexAccountLogin::flow().pendingLogin(a.name)}});
    return {{"claude", claude}, {"codex", codex}};
}

}  // namespace

void registerAccountCommands(TestDriver& driver) {
    driver.registerCommand("accountAdd", accountAdd);
    driver.registerCommand("accountLogin", [](const json& request) {
        // Passing false for claudeOnly admits both agents, so this callback has to branch on its
        // first argument.
        return accountFlow(request, false, [](bool claude, const AgentAccount& a, TerminalWindowController* c) {
            if (claude)
                ClaudeAccountLogin::startLoginPane(a, *c);
            else
                CodexAccountLogin::startLoginPane(a, *c);
        });
    });
    driver.registerCommand("accountRefreshLogin", [](const json& request) {
        // Passing true makes accountFlow refuse codex beforehand, which is why the callback can
        // leave its bool unnamed and call the Claude login directly.
        return accountFlow(request, true, [](bool, const AgentAccount& a, TerminalWindowController* c) {
            ClaudeAccountLogin::startRefreshPane(a, *c);
        });
    });
    driver.registerCommand("accountRelogin", [](const json& request) {
        return accountFlow(request, true, [](bool, const AgentAccount& a, TerminalWindowController* c) {
            ClaudeAccountLogin::startReloginPane(a, *c);
        });
    });
    driver.registerCommand("accountCancel", [](const json& request) {
        return accountFlow(request, false, [](bool claude, const AgentAccount& a, TerminalWindowController*) {
            if (claude)
                ClaudeAccountLogin::cancel(a);
            else
                CodexAccountLogin::cancel(a);
        });
    });
    driver.registerCommand("accounts", accountsReply);
}

}  // namespace tarnwick
