#pragma once
// The registry of extra Claude accounts (configuration folders
// ~/.claude-<name> used as CLAUDE_CONFIG_DIR), kept in the settings file as
// "claudeAccounts" (a JSON array as text) and "claudeAccountsIgnoredDirs".
// Every read decodes the stored value anew. Main thread, except where said.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Accounts/AccountRegistry.h"

namespace tarnwick {

using ClaudeAccount = AgentAccount;

class ClaudeAccountStore {
public:
    ClaudeAccountStore() = delete;

    using AddResult = AccountRegistry::AddResult;

    static std::vector<ClaudeAccount> extras();
    // Stores the list and announces the change (also when encoding failed).
    static void setExtras(const std::vector<ClaudeAccount>& accounts);
    static std::vector<std::string> ignoredDirs();
    static void setIgnoredDirs(const std::vector<std::string>& dirs);

    static std::optional<ClaudeAccount> account(const std::string& name);
    static bool isValidName(const std::string& name);
    static AddResult add(const std::string& name);
    static std::string nextAutoName();
    static std::vector<ClaudeAccount> importExistingDirectories();
    static void remove(const std::string& name);
    static void removeAndIgnore(const std::string& name);
    // Signs the account out and deletes its folder on a worker thread; true
    // when that work was started. `finished` runs on the main thread once the
    // work is over and its lock released.
    static bool removeAndDelete(const std::string& name, std::function<void()> finished = {});

    // The default configuration folder: home + "/.claude".
    static std::string defaultDir();
    // Where the CLI keeps the account file of `dir` (any thread).
    static std::string claudeJSONPath(const std::string& dir);
    static std::optional<std::string> accountUUID(const std::string& dir);
    static bool isLoggedIn(const std::string& dir);
    static std::vector<ClaudeAccount> visibleExtras();
    static bool isHiddenDuplicate(const ClaudeAccount& account);
    // "Claude Code-credentials-" + 8 hex digits of SHA-256 of the NFC path.
    static std::string keychainService(const std::string& dir);

    static const AccountRegistry& registry();
};

}  // namespace tarnwick
