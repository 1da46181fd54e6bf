#pragma once
// Sign-in tabs for extra Claude and Codex accounts: the quota panel's + and
// its sign-in, refresh, re-login and cancel controls land here. The flows
// themselves (typing, watches, Claude's first-run setup) are
// accounts::ClaudeLoginFlow and accounts::CodexLoginFlow; this opens the
// tabs, shows the alerts and wires the running services. Main thread.

#include <optional>
#include <string>

#include "Tarnwick/Core/Accounts/AccountLoginFlows.h"
#include "Tarnwick/Core/Accounts/AccountRegistry.h"

class QWidget;

namespace tarnwick {

class TabHost;

class ClaudeAccountLogin {
public:
    ClaudeAccountLogin() = delete;

    // Adds an account under the next automatic name and signs it in; alerts
    // attach to `window` (none: application-modal). The account when one was
    // added.
    static std::optional<AgentAccount> start(QWidget* window, TabHost& controller);
    static void startLoginPane(const AgentAccount& account, TabHost& controller);
    static void startRefreshPane(const AgentAccount& account, TabHost& controller);
    static void startReloginPane(const AgentAccount& account, TabHost& controller);
    static void cancel(const AgentAccount& account);
    static bool setupInProgress(const std::string& dir);

    static accounts::ClaudeLoginFlow& flow();
};

class CodexAccountLogin {
public:
    CodexAccountLogin() = delete;

    static std::optional<AgentAccount> start(QWidget* window, TabHost& controller);
    static void startLoginPane(const AgentAccount& account, TabHost& controller);
    static void cancel(const AgentAccount& account);

    static accounts::CodexLoginFlow& flow();
};

}  // namespace tarnwick
