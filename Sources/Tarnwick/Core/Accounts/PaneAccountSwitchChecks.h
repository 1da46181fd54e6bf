#pragma once
// Whether a pane's agent may be moved to another account, the reasons it
// may not (with the texts the user sees), and the readers of Claude Code's
// per-process session files the switch consults. Also the value types the
// switch, the pane and its account bar share. Every process and file read
// goes through `Reads`, so tests drive the checks with a table of their own.
// Stateless; main thread in practice, any thread allowed.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/PaneAgentPath.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/AgentState/AgentTurnState.h"
#include "Tarnwick/Core/Codex/Client/CodexHome.h"

namespace tarnwick {

// The switch's value types; the switch itself derives from the checks, so
// they read `PaneAccountSwitch::State` and so on there.
struct PaneAccountSwitchValues {
    enum class State { idle, preflight, pending, exiting, finalizing, relaunching, firstRun, loginWait, done, failed };

    struct Target {
        std::optional<std::string> storeName{};  // none: the default account
        std::string displayName{};
        AgentInfo::ClaudeConfigDir dir{};  // for Codex: the home
        std::string uuid{};
        AgentKind kind = AgentKind::claude;
        bool operator==(const Target&) const = default;

        // The default Codex home: raw = this program's CODEX_HOME (none when
        // unset), path = the default home folder.
        static Target codexDefault(const std::string& displayName);
    };

    struct Recovery {
        std::string label{};
        std::string command{};  // what is copied
        std::string display{};  // what the menu shows
        bool operator==(const Recovery&) const = default;
    };

    struct Failure {
        std::string reason{};
        std::vector<Recovery> recover{};
        std::vector<std::string> warnings{};
        bool operator==(const Failure&) const = default;
    };

    struct Ineligible {
        enum class Kind {
            ambiguous,
            apiKeyEnv,
            argv,
            targetDiverged,
            shellKind,
            noShell,
            noClaude,
            envUnavailable,
            sessionUnverified,
            cwdMismatch,
            cwdMissing,
            transcriptMissing,
            transcriptInvalid,
            executableMissing,
            targetNotLoggedIn,
            targetLocked,
            targetInUse,
            targetUnknownUse,
            targetNotWritable,
            resourceBusy,
            broadcast,
            exec,
        };
        Kind kind = Kind::ambiguous;
        std::string payload{};  // ambiguous, apiKeyEnv, argv, targetDiverged, shellKind
        std::string description() const;
        bool operator==(const Ineligible&) const = default;
    };

    enum class Usage { free, inUse, unknown };
};

std::string_view stateName(PaneAccountSwitchValues::State state);

class PaneAccountSwitchChecks : public PaneAccountSwitchValues {
protected:
    // Only the switch itself is made; the checks are static.
    PaneAccountSwitchChecks() = default;

public:
    // The shell names the switch knows how to drive.
    static bool isKnownShell(std::string_view name);

    // What the checks read of the system; unset members read /proc.
    struct Reads {
        std::function<ProcessInspector::Table()> table;
        PaneProbeReads probe;
        std::function<std::optional<ProcessInspector::ArgsAndEnvironment>(pid_t)> argsAndEnvironment;
        std::function<std::optional<std::string>(pid_t)> shellName;
        std::function<ProcessInspector::Liveness(pid_t)> liveness;
        std::function<std::optional<std::uint64_t>(pid_t)> startTicks;
        Reads withDefaults() const;
    };

    // `shellPid`: the pane's shell when its process runs with a master
    // descriptor (else none, which is `noShell`).
    static std::optional<Ineligible> eligibility(std::optional<pid_t> shellPid, const Reads& reads = {});
    // `threadProblem`: why the state bridge cannot name the pane's thread
    // (none when it can, or when the UI has not asked for one yet).
    static std::optional<Ineligible> eligibilityCodex(std::optional<pid_t> shellPid,
                                                      const std::function<std::optional<std::string>()>& threadProblem,
                                                      const CodexAccountDirs& dirs, const Reads& reads = {});

    // The home a Codex environment selects and its raw CODEX_HOME (none when
    // unset or empty); nothing for a folder neither default nor registered.
    static std::optional<std::pair<CodexHome, std::optional<std::string>>> codexHome(
        const std::vector<std::string>& env, const CodexAccountDirs& dirs);

    // A session that just started and has had no prompt yet.
    static bool looksFresh(const AgentTurnState::HookTurnState& hookTurn, const std::string& sessionId);

    // The "status" of `pid`'s session file, only when the file belongs to
    // that very process.
    static std::optional<std::string> sessionStatus(pid_t pid, const std::string& configDir, const Reads& reads = {});
    static Usage sessionUsage(const std::string& sessionId, const std::string& configDir,
                              std::optional<pid_t> excluding = std::nullopt, const Reads& reads = {});

    // "~" expanded, standardised and symbolic links resolved.
    static std::string normalizedPath(const std::string& path);
};

}  // namespace tarnwick
