#pragma once
// Pure argument-vector classifiers for the processes under an agent (one-shot
// agent runs, MCP servers, infrastructure to hide) and the static process
// queries the tree scan builds on. No state; any thread. No Qt.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"

namespace tarnwick {

// A one-shot agent invocation found in an argument vector.
struct ProcessAgent {
    AgentKind kind = AgentKind::claude;
    std::optional<std::string> model{};
    std::optional<std::string> effort{};
    bool operator==(const ProcessAgent&) const = default;
    // Model and effort joined by " · "; nullopt when both are absent.
    std::optional<std::string> detail() const;
};

struct CohabInvocation {
    enum class Mode { cli, mcp, other };
    Mode mode = Mode::other;
    std::optional<std::string> model{};
    std::optional<std::string> prompt{};
    pid_t agentPid = 0;
    bool operator==(const CohabInvocation&) const = default;
};

struct CohabProc {
    pid_t pid = 0;
    std::vector<std::string> argv{};
    bool operator==(const CohabProc&) const = default;
};

struct NestedAgentPick {
    pid_t pid = 0;
    std::vector<std::string> argv{};
    ProcessAgent agent{};
    bool operator==(const NestedAgentPick&) const = default;
};

// none: an ordinary process; node: hide it, judge its children on their own;
// subtree: hide it and everything below it.
enum class InfraKind { none, node, subtree };

// Declaration order is the card sort order.
enum class ProcKind { shell, mcp, lsp, other };
std::string_view procKindName(ProcKind kind);
std::optional<ProcKind> procKindFromName(std::string_view name);

// Where our own daemons and cached app servers run from; both end in "/".
struct InfraFolders {
    std::string dataFolder{};
    std::string cacheFolder{};
    static const InfraFolders& current();
};

class ProcessClassification {
public:
    ProcessClassification() = delete;

    // Nested-agent search bounds a shell's subtree.
    static constexpr int nestedAgentMaxDepth = 6;
    static constexpr int nestedAgentLimit = 256;
    static constexpr std::size_t titleLength = 120;

    static std::optional<ProcessAgent> processAgent(std::span<const std::string> argv);
    static std::optional<CohabInvocation> classifyCohabitant(std::string_view agent, std::span<const CohabProc> chain);
    static std::optional<std::string> flagValue(std::span<const std::string> argv, const std::set<std::string>& names);
    static bool looksLikeUUID(std::string_view text);
    static std::string extractShellBody(std::string_view command);

    using ChildrenFn = std::function<std::vector<pid_t>(pid_t)>;
    using ArgvFn = std::function<std::vector<std::string>(pid_t)>;
    static std::vector<NestedAgentPick> nestedAgents(pid_t under, int maxDepth, int limit, const ChildrenFn& children,
                                                     const ArgvFn& argv);

    static InfraKind infrastructureKind(std::span<const std::string> argv, const std::optional<std::string>& executable,
                                        const InfraFolders& folders = InfraFolders::current());

    // Process queries over /proc.
    static std::vector<pid_t> children(pid_t of);
    static std::vector<pid_t> descendants(pid_t of, int maxDepth);
    static std::optional<std::string> processEnvironmentValue(pid_t pid, std::string_view key);
    static std::vector<std::string> openFilePaths(pid_t pid);

    // Card titles and the tool-shell command match.
    static std::string mcpTitle(std::span<const std::string> argv);
    static std::string codexProcessTitle(std::span<const std::string> argv);
    static bool commandsMatch(std::string_view procCmd, std::string_view toolCmd);

    static const std::set<std::string>& claudeValueFlags();
    static const std::set<std::string>& cohabValueFlags();
    static const std::set<std::string>& geminiValueFlags();
};

// Helpers shared by the scan.
std::string joinArgs(std::span<const std::string> argv);
std::string baseNameOf(std::string_view path);
std::string firstNonEmptyLine(std::string_view text);

}  // namespace tarnwick
