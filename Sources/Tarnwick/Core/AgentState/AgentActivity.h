#pragma once
// What the coding agent in a pane is doing right now: every signal of the
// turn state plus process, CPU, output-timing and Codex evidence, reduced by
// one ordered table to an activity and a short reason, then mapped to the
// keys headers, the sidebar and remote viewers show. The monitor also runs
// the periodic refresh that expires stale signals, samples the agent's CPU
// and spots background jobs. Main thread; no Qt.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/AgentState/AgentTurnState.h"
#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"

namespace tarnwick {

enum class SessionActivity { idle, thinking, running, input, stalled, approval };

struct AgentStateEvidence {
    bool hasRunningChild = false;
    bool approvalPending = false;
    bool askPending = false;
    std::optional<bool> progressBusy{};
    std::optional<bool> eventBusy{};
    std::optional<bool> titleBusy{};
    bool stopPending = false;
    std::optional<std::string> hookPhase{};
    bool hadExplicitSignalEver = false;
    // Seconds since the program's own output, and since the agent started:
    // a start is no output, but a silence counts from it at the earliest.
    double quietFor = 0;
    double sinceAgentStart = std::numeric_limits<double>::infinity();
    bool cpuBusy = false;
    bool oneShotAgent = false;
    bool userSubmitted = false;
    bool hasBackgroundTask = false;
    bool titleBusyCanOutliveTurn = false;
    double approvalAge = 0;
    std::optional<CodexAppServer::ThreadStatus> codexStatus{};
    bool codexFooterBusy = false;
    bool codexFooterIdle = false;
};

struct AgentDecision {
    SessionActivity activity = SessionActivity::idle;
    std::string reason;
    bool operator==(const AgentDecision&) const = default;
};

struct AgentPresentationKeys {
    std::string activity;
    std::string sprite;
    std::string reason;
    bool operator==(const AgentPresentationKeys&) const = default;
};

// The ordered decision table; the first row that applies wins.
AgentDecision reduceExplicit(const AgentStateEvidence& e);
// The table's answer with an idle agent's background job named.
AgentDecision finalAgentDecision(const AgentStateEvidence& e);
AgentPresentationKeys presentationKeysFor(const AgentDecision& decision, bool failedTurnSeen);

// The agent's CPU use, hysteretic: busy after two busy samples in a row,
// idle after three idle ones, one sample per second at most.
class CpuBusyProbe {
public:
    using Time = WallTime;
    static constexpr double idleRate = 0.02;  // CPU seconds per second
    static constexpr double busyRate = 0.06;
    static constexpr double minInterval = 1.0;

    struct Sample {
        pid_t pid = 0;
        std::uint64_t cpuNS = 0;
        Time at{};
        bool verdict = false;
    };

    // The foreground group is gone or is the shell.
    void forget();
    // A new reading of `pid`'s CPU time (user + system, nanoseconds).
    bool sample(pid_t pid, std::uint64_t cpuNS, Time now);

    const std::optional<Sample>& last() const { return probe_; }
    int busyStreak() const { return busyStreak_; }
    int idleStreak() const { return idleStreak_; }

private:
    std::optional<Sample> probe_;
    int busyStreak_ = 0;
    int idleStreak_ = 0;
};

// The process facts the monitor asks about the pane's terminal.
struct AgentProcessQueries {
    // The terminal's foreground process group; nullopt without a process.
    std::function<std::optional<pid_t>()> foregroundGroup;
    std::function<pid_t()> shellPid;
    // User + system time of a process in nanoseconds; nullopt when unreadable.
    std::function<std::optional<std::uint64_t>(pid_t)> cpuTimeNS;
    // The process has a child in another valid process group.
    std::function<bool(pid_t)> hasForeignPgidChild;
};

// /proc readers for the queries above.
std::optional<std::uint64_t> procCpuTimeNS(pid_t pid);
bool procHasForeignPgidChild(pid_t pid);

class AgentActivityMonitor {
public:
    using Time = WallTime;
    static constexpr double cancelGraceSeconds = 4;
    static constexpr double staleBusySeconds = 15;
    static constexpr double stopSettleSeconds = 8;
    static constexpr double approvalLimitSeconds = 300;
    static constexpr int bgTaskStreakCap = 100;

    // What the view supplies beyond the turn state.
    struct ViewFacts {
        bool hasRunningChild = false;
        bool shellIsForeground = true;
        std::optional<AgentKind> foregroundAgentKind{};
        Time lastOutputAt{};
        std::optional<Time> agentStartedAt{};
        std::optional<CodexAppServer::ThreadStatus> codexStatus{};
        bool codexFooterBusy = false;
        bool codexFooterIdle = false;
    };

    AgentActivityMonitor(AgentTurnState& turn, AgentProcessQueries queries);

    AgentStateEvidence evidence(const ViewFacts& facts, Time now) const;
    AgentDecision decision(const ViewFacts& facts, Time now) const;
    AgentPresentationKeys presentationKeys(const ViewFacts& facts, Time now) const;
    // The periodic refresh: expire signals, sample CPU and background jobs.
    void refresh(const ViewFacts& facts, Time now);

    bool cachedAgentCPUBusy() const { return cachedAgentCPUBusy_; }
    bool cachedHasBackgroundTask() const { return cachedHasBackgroundTask_; }
    int bgTaskStreak() const { return bgTaskStreak_; }
    const CpuBusyProbe& cpuProbe() const { return cpu_; }

private:
    bool cpuIsBusy(Time now);

    AgentTurnState& turn_;
    AgentProcessQueries queries_;
    CpuBusyProbe cpu_;
    bool cachedAgentCPUBusy_ = false;
    int bgTaskStreak_ = 0;
    bool cachedHasBackgroundTask_ = false;
};

}  // namespace tarnwick
