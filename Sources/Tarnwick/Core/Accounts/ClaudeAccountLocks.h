#pragma once
// In-process advisory locks on agent configuration folders (Claude folders
// and Codex homes), so a login, a deletion and an account switch never work
// on one folder at once. Main thread only: no lock of its own.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class ClaudeAccountLocks {
public:
    ClaudeAccountLocks() = delete;

    struct Key {
        std::string dir;                       // normalised (see accounts::lockKeyDir)
        std::optional<std::string> sessionId;  // absent: the whole folder
        auto operator<=>(const Key&) const = default;
    };

    // All or nothing; an empty list succeeds.
    static bool tryAcquire(const std::vector<Key>& keys, const std::string& owner);
    static void release(const std::string& owner);
    static const std::map<Key, std::string>& held();
};

}  // namespace tarnwick
