#pragma once
// What the pane agent probes share: how they read a process, and the check
// of the path from the one candidate up to the pane's shell. Stateless; any
// thread.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick {

// What a probe reads of each process; unset members read /proc.
struct PaneProbeReads {
    std::function<std::optional<std::vector<std::string>>(pid_t)> argv;
    std::function<std::optional<std::string>(pid_t)> name;
    PaneProbeReads withDefaults() const;
};

// A probe's answer when it will not guess, and when there is no agent.
struct PaneProbeAmbiguous {
    std::string reason;
    bool operator==(const PaneProbeAmbiguous&) const = default;
};
struct PaneProbeNone {
    bool operator==(const PaneProbeNone&) const = default;
};

// Nothing when the candidate is a direct child of the shell or reached only
// through "env" (as its parent) and shells (never two in a row), at most two
// of them; else the reason the probe gives for refusing.
std::optional<std::string> paneAgentPathProblem(pid_t candidate, pid_t shellPid, const ProcessInspector::Table& table,
                                                const PaneProbeReads& reads);

// "対話 claude が 2 つ(ネスト等)": more than one candidate.
std::string paneAgentCountProblem(const std::string& agent, std::size_t count);

}  // namespace tarnwick
