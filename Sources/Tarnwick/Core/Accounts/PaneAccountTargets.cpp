/*
 * Works out what an account menu shows from values the caller has already gathered. The two mark
 * functions rewrite isCurrent across the whole item list, and title then reads that flag, so
 * marking has to come before asking for the title. Folder comparisons put both sides through the
 * same normalizedPath, so two spellings of a folder are compared in one form. The remaining
 * functions build strings from their arguments alone, and nothing is kept between calls.
 */
#include "Tarnwick/Core/Accounts/PaneAccountTargets.h"

namespace tarnwick {

std::optional<std::string> PaneAccountTargets::quotaNote(const std::vector<AgentQuota>& quotas,
                                                         const std::string& agent,
                                                         const std::optional<std::string>& account) {
    for (const AgentQuota& quota : quotas) {
        // Two empty optionals compare equal, so a missing account matches only a quota that has no
        // account either, never a named one.
        if (quota.agent != agent || quota.account != account) continue;
        if (quota.limits.empty()) return std::nullopt;
        const QuotaLimit* highest = &quota.limits.front();
        for (const QuotaLimit& limit : quota.limits)
            if (limit.used > highest->used) highest = &limit;  // the first wins a tie
        // The limits hold fractions, so 0.917 becomes 91.7 and the cast below cuts it to "91%".
        const double percent = highest->used * 100;
        // Written as a negated range because every comparison with NaN is false. The upper bound
        // also keeps the cast to long long in range.
        if (!(percent >= 0 && percent < 1e9)) return std::nullopt;  // NaN or absurd: no note
        return std::to_string(static_cast<long long>(percent)) + "%";
    }
    return std::nullopt;
}

std::string PaneAccountTargets::label(const std::optional<AgentAccountReader::Info>& info,
                                      const std::string& fallback) {
    if (info)
        if (auto line = info->line(); line && !line->empty()) return *line;
    return fallback;
}

void PaneAccountTargets::markCurrentClaude(
    std::vector<PaneAccountBarItem>& items, const std::optional<AgentInfo::ClaudeConfigDir>& current,
    const std::function<std::optional<std::string>(const std::string&)>& uuidOf) {
    // Old marks are cleared first, so the early return for an unknown folder leaves no item
    // current.
    for (auto& item : items) item.isCurrent = false;
    if (!current) return;
    if (!current->raw) {
        for (auto& item : items) item.isCurrent = !item.target.storeName;
    } else {
        const std::string currentPath = PaneAccountSwitchChecks::normalizedPath(current->path);
        for (auto& item : items)
            item.isCurrent =
                item.target.storeName && PaneAccountSwitchChecks::normalizedPath(item.target.dir.path) == currentPath;
    }
    // The uuid lookup below is a fallback: a match by folder ends the function here, and uuidOf is
    // not called.
    for (const auto& item : items)
        if (item.isCurrent) return;
    // A folder nobody registered can still hold a known account.
    const auto uuid = uuidOf ? uuidOf(current->path) : std::nullopt;
    // An empty uuid identifies no account and must not be compared with the targets.
    if (!uuid || uuid->empty()) return;
    for (auto& item : items) item.isCurrent = item.target.uuid == *uuid;
}

void PaneAccountTargets::markCurrentCodex(std::vector<PaneAccountBarItem>& items,
                                          const std::optional<std::string>& currentPath,
                                          const std::string& defaultDir) {
    const std::string wanted = currentPath ? PaneAccountSwitchChecks::normalizedPath(*currentPath) : "";
    for (auto& item : items) {
        if (!currentPath) {
            item.isCurrent = false;
            continue;
        }
        const auto& dir = item.target.dir;
        // A target without a store name is judged by defaultDir, whatever its own dir holds. A
        // named one prefers the raw spelling of its folder over path.
        const std::string path = item.target.storeName ? dir.raw.value_or(dir.path) : defaultDir;
        item.isCurrent = PaneAccountSwitchChecks::normalizedPath(path) == wanted;
    }
}

std::string PaneAccountTargets::title(const std::vector<PaneAccountBarItem>& items,
                                      const std::optional<std::string>& currentFolder,
                                      const std::optional<std::string>& switchTarget, const std::string& agentName) {
    for (const auto& item : items)
        if (item.isCurrent) return item.target.displayName;
    if (currentFolder && !currentFolder->empty()) return lastComponent(*currentFolder);
    if (switchTarget && !switchTarget->empty()) return *switchTarget;
    return agentName;
}

std::string PaneAccountTargets::switchMessage(const std::string& raw, AgentKind kind, const std::string& targetName) {
    if (kind != AgentKind::codex) return raw;
    static constexpr std::string_view claude = "claude", codex = "codex";
    std::string out;
    std::size_t at = 0;
    while (at < raw.size()) {
        // The target name is tried before "claude", so "claude to claude-work" with target
        // "claude-work" becomes "codex to claude-work". An empty name has to be skipped: it would
        // match everywhere without advancing, and the loop would never end.
        if (!targetName.empty() && raw.compare(at, targetName.size(), targetName) == 0) {
            out += targetName;
            at += targetName.size();
        } else if (raw.compare(at, claude.size(), claude) == 0) {
            out += codex;
            at += claude.size();
        } else {
            out += raw[at++];
        }
    }
    return out;
}

std::string PaneAccountTargets::lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Trailing slashes are gone by now, so "/a/b//" gives "b". A lone "/" survives the trimming
    // and gives "".
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace tarnwick
