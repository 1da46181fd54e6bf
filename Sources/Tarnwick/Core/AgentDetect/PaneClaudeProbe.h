#pragma once
// The one interactive Claude Code process below a pane's shell, from one
// snapshot of the shell's subtree of the process table. One-shot ("-p",
// "--print") and MCP-server runs do not count; more than one candidate, or a
// path to the shell through processes not recognised, is ambiguous: the
// probe never guesses. Stateless; main thread in practice, any thread
// allowed.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Tarnwick/Core/AgentDetect/PaneAgentPath.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick {

class PaneClaudeProbe {
public:
    PaneClaudeProbe() = delete;

    struct Found {
        pid_t pid = 0;
        std::optional<std::uint64_t> startTicks{};
        std::vector<std::string> argv{};  // program name included
        bool operator==(const Found&) const = default;
    };
    using Ambiguous = PaneProbeAmbiguous;
    using None = PaneProbeNone;
    using Outcome = std::variant<Found, Ambiguous, None>;
    using Reads = PaneProbeReads;

    // Without a table the shell's subtree is read afresh.
    static Outcome probe(pid_t shellPid, std::optional<ProcessInspector::Table> table = std::nullopt, Reads reads = {});
};

}  // namespace tarnwick
