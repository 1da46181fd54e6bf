/*
 * Finds the Codex launch below a pane's shell. probe() first gathers every descendant that
 * codexArgs() recognises, then keeps those that are interactive and not themselves children of
 * another Codex process. A single survivor is returned with its native child, provided its path to
 * the shell is accepted.
 */
#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"

#include <algorithm>
#include <array>
#include <map>

namespace tarnwick {

namespace {

// Options whose value is the next argument.
constexpr std::array<std::string_view, 21> valuedOptions{"-c",
                                                         "--config",
                                                         "-m",
                                                         "--model",
                                                         "-p",
                                                         "--profile",
                                                         "-C",
                                                         "--cd",
                                                         "-s",
                                                         "--sandbox",
                                                         "-a",
                                                         "--ask-for-approval",
                                                         "--enable",
                                                         "--disable",
                                                         "--effort",
                                                         "--remote",
                                                         "--remote-auth-token-env",
                                                         "--add-dir",
                                                         "-i",
                                                         "--image",
                                                         "--local-provider"};

// Matches the whole argument. A joined form such as "--model=x" is not found here and
// isInteractive() passes over it as one option, which is right because its value is not a separate
// argument.
bool valued(std::string_view arg) {
    return std::find(valuedOptions.begin(), valuedOptions.end(), arg) != valuedOptions.end();
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::vector<std::string>> PaneCodexProbe::codexArgs(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    const std::string_view program = lastComponent(argv[0]);
    if (program == "codex") return std::vector<std::string>(argv.begin() + 1, argv.end());
    if (program.starts_with("node") && argv.size() >= 2) {
        const std::string_view script = lastComponent(argv[1]);
        if (script == "codex" || script == "codex.js") return std::vector<std::string>(argv.begin() + 2, argv.end());
    }
    return std::nullopt;
}

// Skips options and their values until the first plain word. For "-m x resume", "-m" swallows "x"
// and "resume" makes it interactive; "exec" makes it not. With options alone, or none, the run is
// interactive.
bool PaneCodexProbe::isInteractive(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (valued(arg)) {
            ++i;  // its value; a trailing valued option ends the walk
            continue;
        }
        if (arg == "--") return true;
        if (arg.starts_with("-")) continue;
        return arg == "resume" || arg == "fork";
    }
    return true;
}

PaneCodexProbe::Outcome PaneCodexProbe::probe(pid_t shellPid, std::optional<ProcessInspector::Table> table,
                                              Reads reads) {
    if (shellPid < 1) return None{};
    if (!table) table = ProcessInspector::subtreeTable(shellPid);
    if (!table->contains(shellPid)) return None{};
    reads = reads.withDefaults();

    // Gathered in full before any is judged, since the loop below needs to know whether a parent
    // or child is Codex as well.
    std::map<pid_t, std::vector<std::string>> codex;
    for (pid_t pid : ProcessInspector::descendants(shellPid, *table))
        if (auto argv = reads.argv(pid))
            if (auto args = codexArgs(*argv)) codex.emplace(pid, std::move(*args));

    std::vector<Found> candidates;
    for (const auto& [pid, args] : codex) {
        const auto entry = table->find(pid);
        // With shell 100, launcher 200 and native process 201, 201 is dropped because its parent
        // 200 is in the map, leaving one candidate instead of two.
        if (entry == table->end() || codex.contains(entry->second.ppid) || !isInteractive(args)) continue;
        Found found{.pid = pid, .startTicks = entry->second.startTicks, .args = args};
        // The map runs in ascending pid order, so the lowest child pid is taken. A native binary
        // started directly has no such child and leaves implPid unset.
        for (const auto& [child, _] : codex) {
            const auto c = table->find(child);
            if (c != table->end() && c->second.ppid == pid) {
                found.implPid = child;
                found.implStartTicks = c->second.startTicks;
                break;
            }
        }
        candidates.push_back(std::move(found));
    }
    if (candidates.empty()) return None{};
    if (candidates.size() > 1) return Ambiguous{paneAgentCountProblem("codex", candidates.size())};
    if (auto problem = paneAgentPathProblem(candidates.front().pid, shellPid, *table, reads))
        return Ambiguous{std::move(*problem)};
    return candidates.front();
}

}  // namespace tarnwick
