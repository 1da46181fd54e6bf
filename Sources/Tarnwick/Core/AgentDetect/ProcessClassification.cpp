/*
 * Tells from argument lists what a process is: an agent run for one prompt, an MCP server, part of
 * the agent's own machinery, or a command that needs a title. processAgent finds the agent kind
 * and where its own arguments begin, asks classifyCohabitant whether claude or codex was started
 * one-shot, then reads model and effort itself. nestedAgents applies that to a process tree
 * through reader functions passed in. Both parsers lean on the value flag tables to tell a flag's
 * value from a positional argument. Nothing is kept between calls except constant tables, and the
 * pid lookups go through ProcessInspector.
 */
#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"

#include <array>
#include <cctype>
#include <unordered_set>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"

namespace tarnwick {

namespace {

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes above 0x7F can be as plain char.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Expects a base name that is already lower case; "Node" would not match.
bool isInterpreter(std::string_view lowerBase) {
    return lowerBase == "node" || lowerBase == "nodejs" || lowerBase == "bun";
}

// A suffix starts with a slash, so it matches whole path components wherever the package is
// installed.
struct ScriptEntry {
    std::string_view suffix;
    AgentKind kind;
};

// Script entry points run by an interpreter. Gemini's bundle re-executes
// itself as "node --max-old-space-size=N …/gemini"; its bundle script and the
// interpreter options before it are accepted.
constexpr std::array scriptEntries{
    ScriptEntry{"/@anthropic-ai/claude-code/cli.js", AgentKind::claude},
    ScriptEntry{"/@openai/codex/bin/codex.js", AgentKind::codex},
    ScriptEntry{"/@google/gemini-cli/dist/index.js", AgentKind::gemini},
    ScriptEntry{"/@google/gemini-cli/bundle/gemini.js", AgentKind::gemini},
};

// Compares by kind, so agent must be spelled exactly as agentKindName spells it, while arg may be
// a path.
bool sameAgent(std::string_view arg, std::string_view agent) {
    auto kind = agentKindFromBaseName(baseNameOf(arg));
    return kind && agentKindName(*kind) == agent;
}

// Removes one matching outer pair only: "high" in quotes becomes high, while a lone quote or a
// mixed pair stays as it is.
std::string trimQuotes(std::string text) {
    if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') ||
                             (text.front() == '\'' && text.back() == '\'')))
        return text.substr(1, text.size() - 2);
    return text;
}

std::string trimBlanks(std::string_view text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// Drops every quote character, inner ones too. The result is for comparing commands, not for
// showing or running them.
std::string withoutQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '"' && c != '\'')
            out.push_back(c);
    return out;
}

}  // namespace

std::string joinArgs(std::span<const std::string> argv) {
    std::string out;
    for (const auto& arg : argv) {
        // The address test keeps the separator after an empty first argument: {"", "x"} gives "
        // x", where testing out alone would give "x".
        if (!out.empty() || &arg != argv.data())
            out += ' ';
        out += arg;
    }
    return out;
}

// Trailing slashes are dropped first, so "/usr/bin/" gives "bin". A lone "/" gives an empty
// string.
std::string baseNameOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string firstNonEmptyLine(std::string_view text) {
    std::size_t i = 0;
    // The bound includes text.size(), and a last line without a newline sets i to size + 1, which
    // ends the loop. The returned line has its outer spaces and tabs removed.
    while (i <= text.size()) {
        auto end = text.find('\n', i);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line = trimBlanks(text.substr(i, end - i));
        if (!line.empty())
            return line;
        i = end + 1;
    }
    return {};
}

std::optional<std::string> ProcessAgent::detail() const {
    if (!model && !effort)
        return std::nullopt;
    // The escaped bytes are the UTF-8 form of a middle dot, so the text reads as model, dot,
    // effort.
    if (model && effort)
        return *model + " \xC2\xB7 " + *effort;
    return model ? *model : *effort;
}

std::string_view procKindName(ProcKind kind) {
    switch (kind) {
    case ProcKind::shell: return "shell";
    case ProcKind::mcp: return "mcp";
    case ProcKind::lsp: return "lsp";
    case ProcKind::other: return "other";
    }
    // Reached only for a value outside the four enumerators, which a cast could produce.
    return "other";
}

// Inverse of procKindName and built on it, so the names live in one place. The match is exact, and
// an unknown name gives nullopt rather than other.
std::optional<ProcKind> procKindFromName(std::string_view name) {
    for (auto kind : {ProcKind::shell, ProcKind::mcp, ProcKind::lsp, ProcKind::other})
        if (procKindName(kind) == name)
            return kind;
    return std::nullopt;
}

// Flags whose next argument is their value. Without "--model" here, "--model opus -p hi" would
// take "opus" for the prompt. "-p" must stay out: for claude it is a switch and the prompt is
// positional.
const std::set<std::string>& ProcessClassification::claudeValueFlags() {
    static const std::set<std::string> flags{
        "--model", "--effort", "--output-format", "--input-format", "--permission-mode", "--permission-prompts",
        "--resume", "-r", "--session-id", "--max-turns", "--max-budget-usd", "--system-prompt",
        "--append-system-prompt", "--system-prompt-file", "--append-system-prompt-file", "--settings",
        "--setting-sources", "--json-schema", "--mcp-config", "--allowedTools", "--disallowedTools", "--tools",
        "--agent", "--agents", "--add-dir", "--fallback-model", "--debug-file"};
    return flags;
}

// The table for codex command lines. Here "-p" does take a value, unlike in the claude table, so
// the two cannot be merged.
const std::set<std::string>& ProcessClassification::cohabValueFlags() {
    static const std::set<std::string> flags{"-m", "--model", "-c", "--config", "-s", "--sandbox", "-p", "--profile",
                                             "-C", "--cd", "-i", "--image", "-o", "--output-last-message",
                                             "--output-schema", "--color"};
    return flags;
}

// For gemini "-p" carries the prompt as its value, so processAgent steps over the prompt text
// instead of reading it as a flag.
const std::set<std::string>& ProcessClassification::geminiValueFlags() {
    static const std::set<std::string> flags{"-m", "--model", "-p", "--prompt", "--prompt-interactive",
                                             "--approval-mode", "--output-format", "--include-directories"};
    return flags;
}

// Accepts "--model x" and "--model=x"; the earliest match in argv wins. A flag that comes last
// without a value is passed over, while "--model=" yields an empty string, not nullopt.
std::optional<std::string> ProcessClassification::flagValue(std::span<const std::string> argv,
                                                            const std::set<std::string>& names) {
    for (std::size_t i = 0; i < argv.size(); ++i) {
        for (const auto& name : names) {
            if (argv[i] == name && i + 1 < argv.size())
                return argv[i + 1];
            // The size test must come first so that the index is in range. Requiring '=' right
            // after the name keeps "--model" from matching a longer flag that begins with it.
            if (argv[i].size() > name.size() && argv[i].starts_with(name) && argv[i][name.size()] == '=')
                return argv[i].substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

// Checks length and character counts, not dash positions: 36 characters, four of them dashes and
// the other 32 hex digits.
bool ProcessClassification::looksLikeUUID(std::string_view text) {
    if (text.size() != 36)
        return false;
    int dashes = 0;
    for (char c : text) {
        if (c == '-')
            ++dashes;
        else if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dashes == 4;
}

// Takes the command out of a shell wrapper: "eval 'git status' < /dev/null" gives "git status". A
// body with a closing mark is returned whole; without the marker or the closing mark, the text is
// cut to titleLength code points.
std::string ProcessClassification::extractShellBody(std::string_view command) {
    constexpr std::string_view evalMarker = "eval '";
    auto at = command.find(evalMarker);
    if (at == std::string_view::npos)
        return prefixCodePoints(command, titleLength);
    auto body = command.substr(at + evalMarker.size());
    auto end = body.find("' <");
    if (end == std::string_view::npos)
        end = body.find("' &&");
    if (end == std::string_view::npos)
        return prefixCodePoints(body, titleLength);
    return std::string(body.substr(0, end));
}

// Picks the first process of the chain that runs the agent and reads its arguments. Returns
// nullopt when none does; mode other means the agent runs, but neither one-shot nor as a server.
std::optional<CohabInvocation> ProcessClassification::classifyCohabitant(std::string_view agent,
                                                                         std::span<const CohabProc> chain) {
    const CohabProc* found = nullptr;
    std::span<const std::string> args;
    for (const auto& proc : chain) {
        if (proc.argv.empty())
            continue;
        // Covers an interpreter in front: "node /x/bin/codex exec hi" leaves "exec hi" as args.
        // The span points into chain, so nothing here may outlive it.
        if (proc.argv.size() >= 2 && sameAgent(proc.argv[1], agent)) {
            found = &proc;
            args = std::span(proc.argv).subspan(2);
            break;
        }
        if (sameAgent(proc.argv[0], agent)) {
            found = &proc;
            args = std::span(proc.argv).subspan(1);
            break;
        }
    }
    if (!found)
        return std::nullopt;
    CohabInvocation out{.mode = CohabInvocation::Mode::other, .model = std::nullopt, .prompt = std::nullopt,
                        .agentPid = found->pid};
    if (agent == "claude") {
        // The server name may sit on another process of the chain than the one found above, so the
        // whole chain is searched before any flag is read. Model and prompt stay unset for a
        // server.
        for (const auto& proc : chain)
            for (std::size_t i = 0; i < proc.argv.size() && i < 2; ++i)
                if (baseNameOf(proc.argv[i]) == "claude-mcp-server") {
                    out.mode = CohabInvocation::Mode::mcp;
                    return out;
                }
        bool oneShot = false;
        std::optional<std::string> prompt;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const auto& arg = args[i];
            if (arg == "--") {
                // What follows "--" replaces a positional seen earlier, and a bare "--" at the end
                // clears it.
                prompt = i + 1 < args.size() ? std::optional<std::string>(args[i + 1]) : std::nullopt;
                break;
            }
            if (arg == "-p" || arg == "--print") {
                oneShot = true;
            } else if (arg.starts_with("-")) {
                // Steps over the flag's value. The "--model=opus" form is not in the table, so
                // nothing is skipped for it.
                if (claudeValueFlags().contains(arg))
                    ++i;
            } else if (!prompt) {
                prompt = arg;
            }
        }
        out.model = flagValue(args, {"--model"});
        // A positional prompt counts only with "-p" or "--print". An interactive run keeps mode
        // other but still reports its model.
        if (oneShot) {
            out.mode = CohabInvocation::Mode::cli;
            out.prompt = prompt;
        }
        return out;
    }
    // Agents other than claude are read by subcommand, so flags and their values are filtered out
    // first: "-m x exec 'fix the build'" leaves "exec" and "fix the build".
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (arg.starts_with("-")) {
            if (cohabValueFlags().contains(arg))
                ++i;
            continue;
        }
        positional.push_back(arg);
    }
    if (positional.empty())
        return out;
    const auto& first = positional.front();
    if (first == "exec" || first == "e") {
        out.mode = CohabInvocation::Mode::cli;
        out.model = flagValue(args, {"-m", "--model"});
        // These words are subcommands of exec, not prompt text, so "exec review" alone has no
        // prompt.
        bool hasText = false;
        for (std::size_t i = 1; i < positional.size(); ++i)
            if (positional[i] != "resume" && positional[i] != "fork" && positional[i] != "review")
                hasText = true;
        if (hasText) {
            const auto& candidate = positional.back();
            // The last positional may be a session id, as in "exec resume <uuid>", so UUIDs are
            // rejected. Text under 8 bytes is rejected too: "exec hi" is still cli mode, but
            // without a prompt.
            if (candidate.size() >= 8 && !looksLikeUUID(candidate))
                out.prompt = candidate;
        }
    } else if (first == "mcp-server" || first == "app-server" || first == "mcp") {
        out.mode = CohabInvocation::Mode::mcp;
    }
    return out;
}

// Returns an agent only for a one-shot run; interactive sessions, servers and other programs give
// nullopt. The command is either the agent itself or an interpreter running its script.
std::optional<ProcessAgent> ProcessClassification::processAgent(std::span<const std::string> argv) {
    if (argv.empty())
        return std::nullopt;
    std::optional<AgentKind> kind = agentKindFromBaseName(baseNameOf(argv[0]));
    std::span<const std::string> args;
    if (kind) {
        args = argv.subspan(1);
    } else {
        // The size test also guards the access to argv[1] below: an interpreter without arguments
        // has no script.
        if (!isInterpreter(lower(baseNameOf(argv[0]))) || argv.size() == 1)
            return std::nullopt;
        std::size_t script = 1;
        // For "node --max-old-space-size=4096 /x/gemini -p hi" this stops at index 2. The bound
        // keeps script a valid index even when only options follow.
        while (script + 1 < argv.size() && argv[script].starts_with("-"))
            ++script;  // interpreter options such as --max-old-space-size=N
        kind = agentKindFromBaseName(baseNameOf(argv[script]));
        if (!kind)
            for (const auto& entry : scriptEntries)
                if (argv[script].ends_with(entry.suffix))
                    kind = entry.kind;
        if (!kind)
            return std::nullopt;
        args = argv.subspan(script + 1);
    }
    const std::set<std::string>* valueFlags = &geminiValueFlags();
    if (*kind != AgentKind::gemini) {
        // Puts the agent's name back in front, because classifyCohabitant looks only at the first
        // two arguments and interpreter options can push the script further back. The pid is a
        // filler, as only the mode is read.
        std::vector<std::string> probe{std::string(agentKindName(*kind))};
        probe.insert(probe.end(), args.begin(), args.end());
        std::array chain{CohabProc{.pid = 0, .argv = std::move(probe)}};
        auto invocation = classifyCohabitant(agentKindName(*kind), chain);
        if (!invocation || invocation->mode != CohabInvocation::Mode::cli)
            return std::nullopt;
        valueFlags = *kind == AgentKind::claude ? &claudeValueFlags() : &cohabValueFlags();
    }
    std::optional<std::string> flagModel, configModel, effort;
    bool promptSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg == "--")
            break;
        if (!arg.starts_with("-"))
            continue;
        std::string name = arg;
        std::optional<std::string> value;
        // Splits at the first '=', so "--config=model=x" gives the value "model=x", whose own '='
        // is split further down.
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (valueFlags->contains(name) && i + 1 < args.size()) {
            value = args[++i];
        }
        // Noted before the test for an empty value, so "-p" counts as one-shot even with nothing
        // after it. "--prompt-interactive" does not count.
        if (*kind == AgentKind::gemini && (name == "-p" || name == "--prompt"))
            promptSeen = true;
        if (!value || value->empty())
            continue;
        // A repeated flag overwrites the earlier value, so the last one wins.
        if (name == "--model" || (name == "-m" && *kind != AgentKind::claude)) {
            flagModel = value;
        } else if (name == "--effort" && *kind == AgentKind::claude) {
            effort = value;
        } else if (*kind == AgentKind::codex && (name == "-c" || name == "--config")) {
            auto eq = value->find('=');
            if (eq == std::string::npos)
                continue;
            // For -c 'model_reasoning_effort = "high"' the key loses its blanks and the value its
            // blanks, then its quotes, leaving high. Blanks must go first, or the quotes would not
            // be outermost.
            std::string key = trimBlanks(std::string_view(*value).substr(0, eq));
            std::string right = trimQuotes(trimBlanks(std::string_view(*value).substr(eq + 1)));
            if (right.empty())
                continue;
            if (key == "model")
                configModel = right;
            else if (key == "model_reasoning_effort")
                effort = right;
        }
    }
    // Gemini skipped the classifyCohabitant check above, so the prompt flag is its proof of a
    // one-shot run.
    if (*kind == AgentKind::gemini && !promptSeen)
        return std::nullopt;
    // A model flag beats a model set through "-c", whatever their order on the command line.
    return ProcessAgent{.kind = *kind, .model = flagModel ? flagModel : configModel, .effort = effort};
}

// Searches breadth first and does not look below an agent it finds, so agents started by that one
// are not picked here. limit caps the processes inspected, not the picks.
std::vector<NestedAgentPick> ProcessClassification::nestedAgents(pid_t under, int maxDepth, int limit,
                                                                 const ChildrenFn& children, const ArgvFn& argv) {
    std::vector<NestedAgentPick> picks;
    if (maxDepth <= 0)
        return picks;
    std::unordered_set<pid_t> seen{under};
    std::vector<pid_t> frontier{under};
    int inspected = 0;
    for (int level = 0; level < maxDepth && !frontier.empty(); ++level) {
        std::vector<pid_t> next;
        for (pid_t parent : frontier) {
            for (pid_t child : children(parent)) {
                // Guards against a pid turning up twice, which can happen when processes move
                // while the tree is being read.
                if (!seen.insert(child).second)
                    continue;
                // Hitting the limit is no error: the agents found so far are returned.
                if (inspected >= limit)
                    return picks;
                auto args = argv(child);
                if (auto agent = processAgent(args))
                    picks.push_back(NestedAgentPick{.pid = child, .argv = std::move(args), .agent = *agent});
                else
                    next.push_back(child);
                // Counts non-agents and processes with empty arguments as well; the children of
                // both are still searched on the next level.
                ++inspected;
            }
        }
        frontier = std::move(next);
    }
    return picks;
}

// Tests run in order and the first match decides. A process without arguments is treated as
// infrastructure with its subtree.
InfraKind ProcessClassification::infrastructureKind(std::span<const std::string> argv,
                                                    const std::optional<std::string>& executable,
                                                    const InfraFolders& folders) {
    if (argv.empty())
        return InfraKind::subtree;
    // The executable is checked beside argv[0], because a process can carry any text as its
    // argv[0].
    for (const std::string* value : {&argv[0], executable ? &*executable : nullptr}) {
        if (!value)
            continue;
        // The test for an empty folder is essential: find("") succeeds on every string and would
        // turn every process into infrastructure.
        if (!folders.dataFolder.empty() && value->find(folders.dataFolder) != std::string::npos)
            return InfraKind::subtree;
        if (baseNameOf(*value) == "codex-code-mode-host")
            return InfraKind::node;
    }
    // Searches the joined line, so the folder and "app-server" may stand in different arguments.
    std::string joined = joinArgs(argv);
    if (joined.find("app-server") != std::string::npos && !folders.cacheFolder.empty() &&
        joined.find(folders.cacheFolder) != std::string::npos)
        return InfraKind::subtree;
    // Codex's managed app-server daemon keeps the pane token and outlives the
    // terminal UI under init: it is Codex's own, never a detached job.
    if (agentKindFromBaseName(baseNameOf(argv[0])) == AgentKind::codex) {
        // Both must appear as whole arguments. A codex app-server without the daemon flag falls
        // through to none.
        bool appServer = false, managed = false;
        for (const auto& arg : argv) {
            appServer = appServer || arg == "app-server";
            managed = managed || arg == "--managed-daemon";
        }
        if (appServer && managed)
            return InfraKind::subtree;
    }
    return InfraKind::none;
}

std::vector<pid_t> ProcessClassification::children(pid_t of) {
    return ProcessInspector::children(of);
}

// Returns nearer generations first and leaves out the starting pid. maxDepth bounds the walk; 0
// gives an empty list.
std::vector<pid_t> ProcessClassification::descendants(pid_t of, int maxDepth) {
    std::vector<pid_t> out;
    std::vector<pid_t> level{of};
    for (int depth = 0; depth < maxDepth; ++depth) {
        std::vector<pid_t> next;
        for (pid_t pid : level)
            for (pid_t child : children(pid))
                next.push_back(child);
        if (next.empty())
            break;
        out.insert(out.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return out;
}

// Every read state other than value becomes nullopt, so callers cannot tell why there is no value.
std::optional<std::string> ProcessClassification::processEnvironmentValue(pid_t pid, std::string_view key) {
    auto read = ProcessInspector::environmentValue(pid, key);
    if (read.state != ProcessInspector::EnvRead::State::value)
        return std::nullopt;
    return read.value;
}

std::vector<std::string> ProcessClassification::openFilePaths(pid_t pid) {
    return ProcessInspector::openFilePaths(pid);
}

// Builds the title around the first argument containing "mcp" in lower case; without one, the
// program's base name serves.
std::string ProcessClassification::mcpTitle(std::span<const std::string> argv) {
    if (argv.empty())
        return {};
    std::size_t found = argv.size();
    for (std::size_t i = 0; i < argv.size(); ++i)
        if (argv[i].find("mcp") != std::string::npos) {
            found = i;
            break;
        }
    if (found == argv.size())
        return baseNameOf(argv[0]);
    const std::string& arg = argv[found];
    if (arg.starts_with("@")) {
        auto at = arg.rfind('@');
        return at > 0 ? arg.substr(0, at) : arg;
    }
    std::string base = baseNameOf(arg);
    // A bare word after a program is its subcommand, so "/bin/tool mcp" gives "tool mcp". After a
    // runner or an option, as in "npx -y mcp-x", the word itself is the name.
    if (found > 0 && arg.find('/') == std::string::npos) {
        static const std::unordered_set<std::string> runners{"node", "npm", "npx", "bun", "bunx", "deno", "python",
                                                            "python3", "uv", "uvx", "sh", "bash", "zsh"};
        std::string previous = baseNameOf(argv[found - 1]);
        if (!runners.contains(previous) && !previous.starts_with("-"))
            return previous + " " + base;
    }
    // Keeps a following word, as in "python mcp.py files", which gives "mcp.py files"; options are
    // left out.
    if (found + 1 < argv.size() && !argv[found + 1].starts_with("-"))
        return base + " " + argv[found + 1];
    return base;
}

// Shows the script after "-c" without its shell: "bash -c 'make test'" gives "make test". When
// "-c" is absent or last, the whole command line is used.
std::string ProcessClassification::codexProcessTitle(std::span<const std::string> argv) {
    for (std::size_t i = 0; i < argv.size(); ++i)
        if (argv[i] == "-c") {
            if (i + 1 < argv.size())
                return prefixCodePoints(argv[i + 1], titleLength);
            break;
        }
    return prefixCodePoints(joinArgs(argv), titleLength);
}

bool ProcessClassification::commandsMatch(std::string_view procCmd, std::string_view toolCmd) {
    // Quotes go on both sides: the shell strips them from the process's
    // arguments while the transcript keeps them.
    std::string key = prefixCodePoints(withoutQuotes(firstNonEmptyLine(toolCmd)), 60);
    // Counts code points, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx).
    std::size_t chars = 0;
    for (char c : key)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // A short key such as "ls" would be found inside many unrelated commands. The count comes
    // after quotes are removed, so 'ls "a"' has 4 characters and never matches.
    if (chars < 6)
        return false;
    // A substring search, because the process's command line may carry a shell and its options
    // around the command.
    return withoutQuotes(procCmd).find(key) != std::string::npos;
}

}  // namespace tarnwick
