#pragma once
// The registry of extra Codex accounts (homes ~/.codex-<name> used as
// CODEX_HOME), kept in the settings file as "codexAccounts" (a JSON array as
// text) and "codexAccountsIgnoredDirs". Main thread, except `defaultDir`.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Accounts/AccountRegistry.h"
#include "Tarnwick/Core/AgentConfig/AgentHomes.h"
#include "Tarnwick/Core/Codex/Client/CodexHome.h"

namespace tarnwick {

using CodexAccount = AgentAccount;

class CodexAccountStore {
public:
    CodexAccountStore() = delete;

    using AddResult = AccountRegistry::AddResult;

    static std::vector<CodexAccount> extras();
    static void setExtras(const std::vector<CodexAccount>& accounts);
    static std::vector<std::string> ignoredDirs();
    static void setIgnoredDirs(const std::vector<std::string>& dirs);

    // CODEX_HOME with "~" expanded when set and not empty, else ~/.codex. Any thread.
    static std::string defaultDir();
    static bool isLoggedIn(const std::string& dir);
    static std::optional<CodexAccount> account(const std::string& name);
    static bool isValidName(const std::string& name);
    static std::string nextAutoName();
    // Also starts the home's preparation on a worker thread (not awaited).
    static AddResult add(const std::string& name);
    static std::vector<CodexAccount> importExistingDirectories();
    static void remove(const std::string& name);
    static void removeAndIgnore(const std::string& name);
    // Signs out and deletes on a worker thread; `finished` runs on the main
    // thread when that is over (not at all when nothing was started).
    static bool removeAndDelete(const std::string& name, std::function<void()> finished = {});

    static const AccountRegistry& registry();

    // The account lists as the app-server plumbing and the hook installer see them.
    class Dirs final : public CodexAccountDirs {
    public:
        std::string defaultDir() const override { return CodexAccountStore::defaultDir(); }
        std::vector<std::string> extras() const override;
    };
};

// Both registries' folders for the configuration writers.
class RegisteredAccountFolders final : public AccountFolders {
public:
    std::vector<std::string> claudeAccountDirs() const override;
    std::vector<std::string> codexAccountDirs() const override;
    std::vector<std::string> claudeFormerAccountDirs() const override;
};

}  // namespace tarnwick
