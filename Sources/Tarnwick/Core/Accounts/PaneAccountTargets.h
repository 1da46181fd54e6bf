#pragma once
// The rules behind a pane's account bar that need no widgets: the quota note
// of an account, an account's menu label, and which offered account the
// running agent uses. The pane gathers the accounts and the agent's folder;
// these decide. Pure; any thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Accounts/AgentAccountReader.h"
#include "Tarnwick/Core/Accounts/PaneAccountSwitchChecks.h"
#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {

// One entry of the bar's account menu.
struct PaneAccountBarItem {
    PaneAccountSwitchValues::Target target{};
    std::optional<std::string> note{};  // shown after the name
    bool enabled = true;
    bool isCurrent = false;
    bool operator==(const PaneAccountBarItem&) const = default;
};

class PaneAccountTargets {
public:
    PaneAccountTargets() = delete;

    // The highest use among the limits of the first quota of `agent` and
    // `account` (none: the default account), as "91%" (truncated).
    static std::optional<std::string> quotaNote(const std::vector<AgentQuota>& quotas, const std::string& agent,
                                                const std::optional<std::string>& account);

    // "name · plan", the one known, else `fallback`.
    static std::string label(const std::optional<AgentAccountReader::Info>& info, const std::string& fallback);

    // Claude: `current` is the agent's configuration folder (none when
    // unknown). The default target is current when the agent runs on the
    // default folder; others by their folder with links resolved; failing
    // both, by the account uuid `uuidOf` gives for the agent's folder.
    static void markCurrentClaude(std::vector<PaneAccountBarItem>& items,
                                  const std::optional<AgentInfo::ClaudeConfigDir>& current,
                                  const std::function<std::optional<std::string>(const std::string&)>& uuidOf);

    // Codex: `currentPath` is the agent's home folder (none when unknown);
    // `defaultDir` the default home every default target stands for.
    static void markCurrentCodex(std::vector<PaneAccountBarItem>& items, const std::optional<std::string>& currentPath,
                                 const std::string& defaultDir);

    // The popup's title: the first current item's name; else the last
    // component of the agent's folder when known; else the name of the
    // account a running switch moves to; else `agentName`.
    static std::string title(const std::vector<PaneAccountBarItem>& items,
                             const std::optional<std::string>& currentFolder,
                             const std::optional<std::string>& switchTarget, const std::string& agentName);

    // The switch's status line as a pane running `kind` shows it: in a
    // Codex pane the agent the texts name is codex, while `targetName` (an
    // account's own name, which may hold anything) is left as it is.
    static std::string switchMessage(const std::string& raw, AgentKind kind, const std::string& targetName);

    // The last component of a folder path ("" for none).
    static std::string lastComponent(const std::string& path);
};

}  // namespace tarnwick
