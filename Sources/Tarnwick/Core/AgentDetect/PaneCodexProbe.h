#pragma once
// The one interactive Codex process below a pane's shell, from one snapshot
// of the shell's subtree of the process table: its launcher (the process the
// user started) and the native process right below it. More than one
// candidate, or a path to the shell through processes not recognised, is
// ambiguous: the probe never guesses. Stateless; main thread in practice,
// any thread allowed.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Tarnwick/Core/AgentDetect/PaneAgentPath.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick {

class PaneCodexProbe {
public:
    PaneCodexProbe() = delete;

    struct Found {
        pid_t pid = 0;
        std::optional<std::uint64_t> startTicks{};
        std::optional<pid_t> implPid{};
        std::optional<std::uint64_t> implStartTicks{};
        std::vector<std::string> args{};
        bool operator==(const Found&) const = default;
    };
    using Ambiguous = PaneProbeAmbiguous;
    using None = PaneProbeNone;
    using Outcome = std::variant<Found, Ambiguous, None>;

    // What the probe reads of each process; the defaults read /proc.
    using Reads = PaneProbeReads;

    // Without a table the shell's subtree is read afresh.
    static Outcome probe(pid_t shellPid, std::optional<ProcessInspector::Table> table = std::nullopt, Reads reads = {});

    // The Codex arguments of a process's argument vector (program, and for a
    // node launch the script, left out); nothing when it is no Codex launch.
    static std::optional<std::vector<std::string>> codexArgs(const std::vector<std::string>& argv);
    // Whether those arguments start the interactive terminal UI.
    static bool isInteractive(const std::vector<std::string>& args);
};

}  // namespace tarnwick
