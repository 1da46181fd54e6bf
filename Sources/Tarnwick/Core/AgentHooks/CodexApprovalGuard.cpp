#include "Tarnwick/Core/AgentHooks/CodexApprovalGuard.h"

namespace tarnwick {

namespace {

// The hook tool's stand-ins for a missing session id say nothing.
bool knownSession(const std::string& sid) { return !sid.empty() && sid != "unknown" && sid != "codex"; }

std::string turnOf(const HookEvent& event) {
    const std::string* turn = event.dataString("turn_id");
    return turn ? *turn : std::string();
}

}  // namespace

bool CodexApprovalGuard::Outstanding::sameSession(const HookEvent& event) const {
    return !knownSession(session) || !knownSession(event.sessionId) || session == event.sessionId;
}

bool CodexApprovalGuard::Outstanding::sameTurn(const HookEvent& event) const {
    const std::string other = turnOf(event);
    return sameSession(event) && (turn.empty() || other.empty() || turn == other);
}

CodexApprovalGuard::Verdict CodexApprovalGuard::admit(const std::string& paneKey, const HookEvent& event) {
    if (event.agent != "codex") return {};
    if (byPane_.size() > pruneAbove)
        std::erase_if(byPane_, [&](const auto& entry) { return event.ts - entry.second.since >= holdSeconds; });

    const std::string& name = event.event;
    if (name == "PermissionRequest") {
        byPane_[paneKey] = Outstanding{.session = event.sessionId, .turn = turnOf(event), .since = event.ts};
        return {};
    }
    auto it = byPane_.find(paneKey);
    if (it == byPane_.end()) return {};
    const Outstanding& held = it->second;
    if (name == "Stop") {
        if (!held.sameTurn(event) && event.ts - held.since < holdSeconds)
            return {.deliver = false, .heldTurn = held.turn.empty() ? held.session : held.turn};
        byPane_.erase(it);
    } else if (name == "PostToolUse") {
        // The approved tool ran.
        if (held.sameTurn(event)) byPane_.erase(it);
    } else if (name == "UserPromptSubmit" || name == "SessionStart" || name == "SessionEnd") {
        if (held.sameSession(event)) byPane_.erase(it);
    }
    return {};
}

}  // namespace tarnwick
