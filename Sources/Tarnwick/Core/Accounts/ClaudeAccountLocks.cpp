#include "Tarnwick/Core/Accounts/ClaudeAccountLocks.h"

namespace tarnwick {

namespace {

std::map<ClaudeAccountLocks::Key, std::string>& table() {
    static std::map<ClaudeAccountLocks::Key, std::string> held;
    return held;
}

// A whole-folder claim excludes every other claim on that folder; two claims
// on different conversations coexist; an owner never conflicts with itself.
bool conflicts(const ClaudeAccountLocks::Key& wanted, const ClaudeAccountLocks::Key& key, const std::string& owner,
               const std::string& holder) {
    if (holder == owner || key.dir != wanted.dir) return false;
    return !key.sessionId || !wanted.sessionId || *key.sessionId == *wanted.sessionId;
}

}  // namespace

bool ClaudeAccountLocks::tryAcquire(const std::vector<Key>& keys, const std::string& owner) {
    auto& held = table();
    for (const auto& wanted : keys)
        for (const auto& [key, holder] : held)
            if (conflicts(wanted, key, owner, holder)) return false;
    for (const auto& key : keys) held[key] = owner;
    return true;
}

void ClaudeAccountLocks::release(const std::string& owner) {
    std::erase_if(table(), [&](const auto& entry) { return entry.second == owner; });
}

const std::map<ClaudeAccountLocks::Key, std::string>& ClaudeAccountLocks::held() { return table(); }

}  // namespace tarnwick
