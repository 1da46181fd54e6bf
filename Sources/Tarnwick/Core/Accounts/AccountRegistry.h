#pragma once
// What the Claude and Codex registries share: the stored list and ignore
// list, adopting signed-in folders, forgetting, and the guarded deletion.
// Each registry supplies its keys, folder prefix, texts and tests. Main
// thread, except the deletion's worker.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// An extra account: a name and its configuration folder.
struct AgentAccount {
    std::string name;
    std::string dir;
    std::chrono::system_clock::time_point addedAt{};
    bool operator==(const AgentAccount&) const = default;
};

struct AccountRegistry {
    const char* accountsKey;  // the JSON array, as text
    const char* ignoredKey;   // a list of folders never adopted again
    const char* dirPrefix;    // ".claude-" or ".codex-"
    std::function<void()> announce;
    std::function<bool(const std::string& dir)> isLoggedIn;

    struct AddResult {
        enum class Kind { added, failed, invalidName, exists };
        Kind kind = Kind::invalidName;
        AgentAccount account{};        // when added
        bool alreadyLoggedIn = false;  // when added
        std::string error{};           // when failed
    };

    // Deletion: the lock owner, the sign-out, and its log texts.
    struct Deletion {
        std::string owner;
        std::function<void()> forget;  // the registry's logged remove
        std::string lockedLog;
        std::string unexpectedLog;  // the folder follows
        std::function<std::optional<std::string>(const std::string& dir)> signOut;
        std::function<std::string(const std::optional<std::string>& output)> doneLog;
        std::function<std::string(const std::string& error)> failedLog;
    };

    std::vector<AgentAccount> extras() const;
    void setExtras(const std::vector<AgentAccount>& accounts) const;
    std::vector<std::string> ignoredDirs() const;
    void setIgnoredDirs(const std::vector<std::string>& dirs) const;
    std::optional<AgentAccount> account(const std::string& name) const;
    std::string nextAutoName() const;
    // Home + prefix + the trimmed name, created 0700. `created` is true when
    // the folder did not exist before. Registers the account.
    AddResult add(const std::string& rawName, bool& created) const;
    // Signed-in home folders with the prefix nobody registered or ignored.
    std::vector<AgentAccount> adoptable() const;
    void forget(const std::string& name) const;
    // Puts the account's folder on the ignore list (once).
    void ignore(const std::string& name) const;
    bool removeAndDelete(const std::string& name, const Deletion& deletion, std::function<void()> finished) const;

    static std::optional<std::string> encode(const std::vector<AgentAccount>& accounts);
    static std::vector<AgentAccount> decode(const std::string& text);
};

}  // namespace tarnwick
