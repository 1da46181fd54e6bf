/*
 * Decides whether the processes between an agent candidate and its pane's shell form a launch path
 * that is accepted, and words the reason when they do not. The caller's read functions supply the
 * process names, with withDefaults() filling in those left unset.
 */
#include "Tarnwick/Core/AgentDetect/PaneAgentPath.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 5> shellNames{"zsh", "bash", "sh", "-zsh", "-bash"};
constexpr std::string_view wrapperName = "env";
// More processes between an agent and its shell are no launch we know.
constexpr std::size_t maxIntermediates = 2;

bool isShell(std::string_view name) {
    return std::find(shellNames.begin(), shellNames.end(), name) != shellNames.end();
}

}  // namespace

PaneProbeReads PaneProbeReads::withDefaults() const {
    PaneProbeReads reads = *this;
    if (!reads.argv)
        reads.argv = [](pid_t pid) -> std::optional<std::vector<std::string>> {
            auto read = ProcessInspector::argsAndEnvironment(pid);
            if (!read) return std::nullopt;
            return read->argv;
        };
    // Each unset function is filled in on its own, so a caller can replace just one of the two.
    if (!reads.name) reads.name = [](pid_t pid) { return ProcessInspector::name(pid); };
    return reads;
}

std::optional<std::string> paneAgentPathProblem(pid_t candidate, pid_t shellPid, const ProcessInspector::Table& table,
                                                const PaneProbeReads& reads) {
    const auto path = ProcessInspector::ancestry(candidate, shellPid, table);
    if (!path) return "祖先経路がペインのシェルに届かない";
    std::vector<std::string> names;
    // The candidate itself is skipped. An unreadable name becomes "?", which is neither a wrapper
    // nor a shell, so the path is refused.
    for (std::size_t i = 1; i < path->size(); ++i) names.push_back(reads.name((*path)[i]).value_or("?"));
    if (names.size() > maxIntermediates) {
        std::string list = "[";
        for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", \"" : "\"") + names[i] + "\"";
        return "中間プロセスが多い: " + list + "]";
    }
    bool previousWasShell = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the first name may be the wrapper: env then zsh passes, zsh then env does not. zsh
        // then bash also fails, at bash, as the second shell in a row.
        const bool wrapper = i == 0 && names[i] == wrapperName;
        const bool shell = isShell(names[i]) && !previousWasShell;
        if (!wrapper && !shell) return "経路外のプロセス: " + names[i];
        previousWasShell = shell;
    }
    return std::nullopt;
}

std::string paneAgentCountProblem(const std::string& agent, std::size_t count) {
    return "対話 " + agent + " が " + std::to_string(count) + " つ(ネスト等)";
}

}  // namespace tarnwick
