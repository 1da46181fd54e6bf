#pragma once
// The value records of an agent tree: one per card (sub-agent, process, call to
// another agent, peer session), per todo and per log row, plus the records the
// model keeps for its own bookkeeping. Plain values, built once here; the tree
// model derives from AgentTreeRecords so they read as AgentTreeModel::Subagent.
//
// The orderings are pure functions that take "now", so callers and tests pass
// their own clock.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"

namespace tarnwick {

using ActivityTime = std::chrono::system_clock::time_point;

struct AgentTreeRecords {
    using Time = ActivityTime;
    // Card key ("sub-", "ext-", "proc-", "peer-" + id) to the time a result or
    // message last came back to the main agent.
    using Pulses = std::map<std::string, Time, std::less<>>;

    // The process classifiers' own types: the scan and the cards share them.
    using ProcKind = tarnwick::ProcKind;
    static std::string_view procKindName(ProcKind kind) { return tarnwick::procKindName(kind); }
    // Only the four lower-case names give a kind.
    static std::optional<ProcKind> procKindFromName(std::string_view name) { return tarnwick::procKindFromName(name); }
    using ProcessAgent = tarnwick::ProcessAgent;

    struct Subagent {
        std::string id{};
        std::string name{};
        std::string desc{};
        std::optional<std::string> model{};
        std::optional<std::string> agentType{};
        bool running = false;
        std::optional<std::string> phase{};
        std::int64_t tokensOut = 0;
        std::string jsonlPath{};
        std::optional<Time> startedAt{};
        std::optional<Time> endedAt{};
        bool rolloutFormat = false;
        bool operator==(const Subagent&) const = default;
    };

    struct ChildProc {
        std::string id{};
        std::optional<std::int32_t> pid{};
        std::optional<std::string> parentID{};
        std::optional<std::string> owner{};
        ProcKind kind = ProcKind::other;
        std::string title{};
        std::string command{};
        std::optional<Time> startedAt{};
        // With the pid, tells this process from a later one with its pid.
        std::optional<std::uint64_t> startTicks{};
        bool stopping = false;
        bool ended = false;
        std::optional<Time> endedAt{};
        std::optional<ProcessAgent> agent{};
        bool operator==(const ChildProc&) const = default;
    };

    struct Todo {
        std::string id{};
        std::string subject{};
        std::optional<std::string> activeForm{};
        std::string status = "pending";
        bool operator==(const Todo&) const = default;
    };

    struct LogRow {
        std::int64_t id = 0;
        std::string time{};  // "H:mm:ss" local, empty without a usable stamp
        std::string text{};
        bool mono = false;
        bool ok = false;
        bool operator==(const LogRow&) const = default;
    };

    struct ExternalAgentCall {
        enum class Via { mcp, cli };
        std::string id{};
        std::string agent{};
        std::string title{};
        std::optional<std::string> model{};
        std::string prompt{};
        std::optional<std::string> reply{};
        std::optional<Time> startedAt{};
        std::optional<Time> endedAt{};
        Via via = Via::mcp;
        std::optional<std::string> threadId{};
        std::optional<std::string> cwd{};
        std::optional<std::string> backgroundTaskId{};
        bool confirmedEnd = false;
        std::optional<std::string> activity{};
        bool running() const { return !endedAt.has_value(); }
        bool operator==(const ExternalAgentCall&) const = default;
    };

    struct PeerMessage {
        bool outgoing = false;
        std::string text{};
        Time at{};
        bool operator==(const PeerMessage&) const = default;
    };

    struct PeerSession {
        std::string id{};
        std::vector<PeerMessage> messages{};  // ascending by at
        Time lastAt{};
        std::optional<std::string> address{};
        std::optional<Time> endedAt{};
        std::optional<std::string> activity{};
        std::optional<std::string> sprite{};
        std::optional<Time> observedAt{};
        bool operator==(const PeerSession&) const = default;
    };

    // Not compared: the model keeps these per session id.
    struct CohabSession {
        enum class Mode { cli, ignored };
        Mode mode = Mode::cli;
        std::string agent{};
        std::string title{};
        std::optional<std::string> model{};
        std::string prompt{};
        Time startedAt{};
        std::optional<Time> endedAt{};
        std::int32_t agentPid = 0;
        std::optional<Time> agentStartedAt{};
    };

    using CohabInvocation = tarnwick::CohabInvocation;
    using CohabProc = tarnwick::CohabProc;

    struct OrphanProc {
        std::int32_t pid = 0;
        std::int32_t ppid = 0;
        std::int64_t depth = 0;
        std::string title{};
        std::string command{};
        std::optional<Time> startedAt{};
        std::optional<std::uint64_t> startTicks{};
        std::optional<ProcessAgent> agent{};
        bool operator==(const OrphanProc&) const = default;
    };

    // A shell tool call read from a transcript; private to the model.
    struct ToolShell {
        std::string toolId{};
        std::optional<std::string> owner{};
        std::string command{};
        std::optional<std::string> description{};
        std::optional<Time> startedAt{};
        std::optional<Time> endedAt{};
        bool suppressed = false;
    };

    struct DetachedPick {
        std::int32_t pid = 0;
        std::int32_t ppid = 0;
        std::int64_t depth = 0;
        std::optional<Time> start{};
        bool operator==(const DetachedPick&) const = default;
    };

    struct PaneLink {
        std::optional<std::string> token{};
        std::optional<std::string> origin{};
        std::int32_t shellPid = 0;
        std::string title{};
        bool operator==(const PaneLink&) const = default;
    };

    struct SubordinatePane {
        std::string token{};
        std::int32_t shellPid = 0;
        std::string title{};
        bool operator==(const SubordinatePane&) const = default;
    };

    using NestedAgentPick = tarnwick::NestedAgentPick;
    using InfraKind = tarnwick::InfraKind;

    enum class SubagentTailShape { done, generating, runningTool, unknown };

    struct CodexTurnState {
        bool active = false;
        bool observed = false;
        std::optional<Time> startedAt{};
        std::optional<std::string> lastPrompt{};
        bool operator==(const CodexTurnState&) const = default;
    };

    struct McpThreadState {
        std::string id{};
        std::string rollout{};
        CodexTurnState turn{};
        std::optional<Time> createdAt{};
    };

    struct McpRolloutCacheEntry {
        Time mtime{};
        std::uint64_t size = 0;
        CodexTurnState turn{};
    };

    struct CodexClaudeCall {
        std::string tool{};  // "claude" or "claude-reply"
        std::string prompt{};
        std::optional<std::string> model{};
        std::optional<std::string> sessionId{};
        std::optional<std::string> cwd{};
        bool operator==(const CodexClaudeCall&) const = default;
    };

    // The argument object of a Claude MCP call: "prompt" is required; the
    // others are texts when present (null counts as absent); other keys are
    // ignored. Decoding from JSON5 text fails on anything else.
    struct ClaudeCallArguments {
        std::string prompt{};
        std::optional<std::string> model{};
        std::optional<std::string> sessionId{};
        std::optional<std::string> cwd{};
        static std::optional<ClaudeCallArguments> decodeJson5(std::string_view text);
    };

    // Seconds since 1970 as a time, clamped to what the clock can hold (NaN
    // gives 1970); and back.
    static Time timeFromSeconds(double seconds);
    static double secondsSince1970(Time time);

    // ---- Orderings and filters (all stable) ----

    // A result that came back keeps a finished card in place this long.
    static constexpr std::chrono::milliseconds onStageWindow{2500};
    // Pulses are forgotten half a second after they stop mattering.
    static constexpr std::chrono::milliseconds pulseLifetime{3000};

    // Ascending by the integer value of id (optional sign, decimal digits);
    // anything else counts as 0.
    static void sortTodos(std::vector<Todo>& todos);
    static std::int64_t todoOrderValue(std::string_view id);

    static bool pulseFresh(const Pulses& pulses, std::string_view key, Time now);
    static void sortSubagents(std::vector<Subagent>& list, const Pulses& pulses, Time now);
    static void sortExternalCalls(std::vector<ExternalAgentCall>& list, const Pulses& pulses, Time now);
    static void sortProcs(std::vector<ChildProc>& list, const Pulses& pulses, Time now);
    static void sortPeerSessions(std::vector<PeerSession>& list);
    static void sortPeerMessages(std::vector<PeerMessage>& messages);
    // Drops pulses 3 s old or older; true when the count changed (the caller
    // reassigns the published map only then).
    static bool prunePulses(Pulses& pulses, Time now);
    // Cohabitant sessions stay while running or ended less than an hour ago.
    static void pruneCohabSessions(std::map<std::string, CohabSession, std::less<>>& sessions, Time now);
    // Removes every equal entry, keeping the order of the rest.
    static void removeAll(std::vector<std::string>& ids, std::string_view id);
};

}  // namespace tarnwick
