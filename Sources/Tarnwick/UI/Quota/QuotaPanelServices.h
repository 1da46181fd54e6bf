#pragma once
// What the quota panel reads and what its buttons and menus start: one
// gathering of the quota service, status pages, account registries and
// identities into the panel's inputs, and the account actions (sign-in tabs,
// cancelling a sign-in, removal, the beep). Tests replace both. Main thread.

#include <functional>
#include <optional>
#include <string>

#include "Tarnwick/Core/Accounts/AccountRegistry.h"
#include "Tarnwick/UI/Quota/QuotaPanelModel.h"

class QWidget;

namespace tarnwick {

class TabHost;

// The account flows behind the panel's controls. `controller` is the
// terminal window that hosts the panel; the flows open their tabs there.
class QuotaAccountActions {
public:
    virtual ~QuotaAccountActions() = default;

    enum class Agent { claude, codex };

    virtual std::optional<AgentAccount> account(Agent agent, const std::string& name) = 0;
    // The identity's name read from the account's folder, if any.
    virtual std::optional<std::string> identityName(Agent agent, const std::string& dir) = 0;
    // The controller of the terminal window `window`, if it is one.
    virtual TabHost* controllerFor(QWidget* window) = 0;

    // Adding an account: its sign-in in a new tab of `controller`.
    virtual void startAdd(Agent agent, QWidget* window, TabHost& controller) = 0;
    virtual void startLoginPane(Agent agent, const AgentAccount& account, TabHost& controller) = 0;
    virtual void startRefreshPane(const AgentAccount& account, TabHost& controller) = 0;
    virtual void startReloginPane(const AgentAccount& account, TabHost& controller) = 0;
    virtual void cancelLogin(Agent agent, const AgentAccount& account) = 0;
    // Off the list; with `deleteDir` signed out and its folder deleted,
    // else its folder ignored from now on.
    virtual void remove(Agent agent, const std::string& name, bool deleteDir) = 0;
    virtual void beep() = 0;
    virtual void log(const std::string& line) = 0;
};

// The application's own: the registries, the window list and the sign-in tabs.
QuotaAccountActions& liveQuotaAccountActions();

struct QuotaPanelSources {
    std::function<std::vector<AgentQuota>()> quotas;
    std::function<std::optional<AgentAccountReader::Info>()> tarnwickAccount;
};

// Everything one rebuild reads, from the running services.
quotapanel::Inputs gatherQuotaPanelInputs(const QuotaPanelSources& sources);
// Texts and dates in the current interface language.
quotapanel::Env currentQuotaPanelEnv();

}  // namespace tarnwick
