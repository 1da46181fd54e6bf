/*
 * Collects the Claude processes below a pane's shell, leaves out runs that are not sessions, and
 * returns one only if it is the sole candidate and paneAgentPathProblem() accepts its path to the
 * shell.
 */
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"

#include <algorithm>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"

namespace tarnwick {

namespace {

// A run that answers once or serves MCP is no interactive session.
bool oneShotOrServer(const std::vector<std::string>& argv) {
    if (std::any_of(argv.begin(), argv.end(), [](const std::string& a) { return a == "-p" || a == "--print"; }))
        return true;
    // Only the first argument is compared, so "mcp" later in the line does not rule a session out.
    return argv.size() >= 2 && argv[1] == "mcp";
}

}  // namespace

PaneClaudeProbe::Outcome PaneClaudeProbe::probe(pid_t shellPid, std::optional<ProcessInspector::Table> table,
                                                Reads reads) {
    if (shellPid < 1) return None{};
    if (!table) table = ProcessInspector::subtreeTable(shellPid);
    if (!table->contains(shellPid)) return None{};
    // Must come before the first read, as calling an empty std::function throws.
    reads = reads.withDefaults();

    std::vector<Found> candidates;
    for (pid_t pid : ProcessInspector::descendants(shellPid, *table)) {
        auto argv = reads.argv(pid);
        // A process can exit between the snapshot and this read; it is then passed over rather
        // than failing the probe.
        if (!argv) continue;
        if (agentKindFromProcess(reads.name(pid), *argv) != AgentKind::claude || oneShotOrServer(*argv)) continue;
        const auto entry = table->find(pid);
        candidates.push_back({.pid = pid,
                              .startTicks = entry == table->end() ? std::nullopt : entry->second.startTicks,
                              .argv = std::move(*argv)});
    }
    if (candidates.empty()) return None{};
    if (candidates.size() > 1) return Ambiguous{paneAgentCountProblem("claude", candidates.size())};
    if (auto problem = paneAgentPathProblem(candidates.front().pid, shellPid, *table, reads))
        return Ambiguous{std::move(*problem)};
    return candidates.front();
}

}  // namespace tarnwick
