#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"

#include <algorithm>
#include <array>
#include <map>

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 5> shellNames{"zsh", "bash", "sh", "-zsh", "-bash"};
constexpr std::string_view wrapperName = "env";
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

bool valued(std::string_view arg) {
    return std::find(valuedOptions.begin(), valuedOptions.end(), arg) != valuedOptions.end();
}

bool isShell(std::string_view name) {
    return std::find(shellNames.begin(), shellNames.end(), name) != shellNames.end();
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

PaneCodexProbe::Reads withDefaults(PaneCodexProbe::Reads reads) {
    if (!reads.argv)
        reads.argv = [](pid_t pid) -> std::optional<std::vector<std::string>> {
            auto read = ProcessInspector::argsAndEnvironment(pid);
            if (!read) return std::nullopt;
            return read->argv;
        };
    if (!reads.name) reads.name = [](pid_t pid) { return ProcessInspector::name(pid); };
    return reads;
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
    if (!table) table = ProcessInspector::processTable();
    if (!table->contains(shellPid)) return None{};
    reads = withDefaults(std::move(reads));

    std::map<pid_t, std::vector<std::string>> codex;
    for (pid_t pid : ProcessInspector::descendants(shellPid, *table))
        if (auto argv = reads.argv(pid))
            if (auto args = codexArgs(*argv)) codex.emplace(pid, std::move(*args));

    std::vector<Found> candidates;
    for (const auto& [pid, args] : codex) {
        const auto entry = table->find(pid);
        if (entry == table->end() || codex.contains(entry->second.ppid) || !isInteractive(args)) continue;
        Found found{.pid = pid, .startTicks = entry->second.startTicks, .args = args};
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
    if (candidates.size() > 1) return Ambiguous{"対話 codex が " + std::to_string(candidates.size()) + " つ(ネスト等)"};

    const auto path = ProcessInspector::ancestry(candidates.front().pid, shellPid, *table);
    if (!path) return Ambiguous{"祖先経路がペインのシェルに届かない"};
    std::vector<std::string> names;
    for (std::size_t i = 1; i < path->size(); ++i) names.push_back(reads.name((*path)[i]).value_or("?"));
    if (names.size() > 2) {
        std::string list = "[";
        for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", \"" : "\"") + names[i] + "\"";
        return Ambiguous{"中間プロセスが多い: " + list + "]"};
    }
    bool previousWasShell = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool wrapper = i == 0 && names[i] == wrapperName;
        const bool shell = isShell(names[i]) && !previousWasShell;
        if (!wrapper && !shell) return Ambiguous{"経路外のプロセス: " + names[i]};
        previousWasShell = shell;
    }
    return candidates.front();
}

}  // namespace tarnwick
