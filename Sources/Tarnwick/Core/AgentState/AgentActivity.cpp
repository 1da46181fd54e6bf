/*
 * Turns the signals gathered about a coding agent in a pane into one activity, a reason string and
 * the keys used to present it. The monitor's refresh ages out old signals and samples the process,
 * then caches the CPU and background-task results. The const decision methods read those caches,
 * so their answers are only as current as the last refresh. Evidence passes through an ordered
 * chain of rules where the first match wins, and the reason it yields is matched again by later
 * steps, so reason strings are part of the logic.
 */
#include "Tarnwick/Core/AgentState/AgentActivity.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tarnwick {

namespace {

using Kind = CodexAppServer::ThreadStatus::Kind;

bool hasFlag(const CodexAppServer::ThreadStatus& status, std::string_view flag) {
    return std::find(status.activeFlags.begin(), status.activeFlags.end(), flag) != status.activeFlags.end();
}

}  // namespace

// The order of the tests is the priority: app-server status, hook approvals and questions, the
// Codex footer, hook phases, progress, agent events, title, and last the guesses from output and
// CPU. Moving a line changes which signal wins when two disagree.
AgentDecision reduceExplicit(const AgentStateEvidence& e) {
    using A = SessionActivity;
    if (!e.hasRunningChild) return {A::idle, "no-running-child"};
    // A pending approval that reaches the age limit stops counting, and the later signals decide.
    const bool freshApproval = e.approvalPending && e.approvalAge < AgentActivityMonitor::approvalLimitSeconds;
    if (e.codexStatus) {
        const auto& s = *e.codexStatus;
        if (s.kind == Kind::idle) return {A::input, "appserver.idle"};
        if (s.kind == Kind::active) {
            if (hasFlag(s, "waitingOnApproval")) return {A::approval, "appserver.waitingOnApproval"};
            if (hasFlag(s, "waitingOnUserInput")) return {A::input, "appserver.waitingOnUserInput"};
            // With a fresh hook approval an active thread falls through, so the approval can still
            // be reported below. Status kinds other than idle and active fall through as well.
            if (!freshApproval) return {A::running, "appserver.active"};
        }
    }
    // A busy title overrules the approval, unless the title can stay busy after the turn, when it
    // proves nothing about the approval.
    if (freshApproval && !(e.titleBusy == true && !e.titleBusyCanOutliveTurn)) return {A::approval, "hook.permission"};
    if (e.askPending) return {A::input, "hook.question"};
    if (e.codexFooterBusy) return {A::running, "tui.codex-working"};
    if (e.eventBusy == true && e.hookPhase == "thinking") return {A::thinking, "hook.thinking"};
    if (e.eventBusy == true && e.hookPhase == "running") return {A::running, "hook.tool"};
    // An explicit "not busy" also ends the chain. Progress false with a stop still pending reads
    // as running; without one, a busy title that can outlive the turn means stalled, otherwise
    // input.
    if (e.progressBusy) {
        if (*e.progressBusy) return {A::running, "osc.progress"};
        if (e.stopPending) return {A::running, "osc.progress"};
        if (e.titleBusy == true && e.titleBusyCanOutliveTurn) return {A::stalled, "background-agents"};
        return {A::input, "osc.waiting"};
    }
    if (e.eventBusy) {
        if (*e.eventBusy) return {A::running, "osc.agent-event"};
        if (e.stopPending) return {A::running, "osc.agent-event"};
        return {A::input, "event.waiting"};
    }
    if (e.titleBusy)
        return *e.titleBusy ? AgentDecision{A::running, "title.busy"} : AgentDecision{A::input, "title.waiting"};
    if (e.codexFooterIdle) return {A::input, "tui.codex-idle"};
    if (e.quietFor < 6) return {A::running, "pty.recent-output"};
    // An agent that has ever signalled explicitly is not judged by CPU or by the 90 second rule.
    if (e.hadExplicitSignalEver) return {A::input, "quiet>6s+cpu-idle"};
    if (e.cpuBusy) return {A::running, "process.cpu"};
    // The smaller time counts, so an agent started 20 s ago in a pane quiet for 300 s gives 20 and
    // is not stalled.
    if (std::min(e.quietFor, e.sinceAgentStart) > 90 && (e.oneShotAgent || e.userSubmitted))
        return {A::stalled, "quiet>90s+cpu-idle"};
    return {A::input, "quiet>6s+cpu-idle"};
}

// Only the reason changes here; the activity stays input. A hook question keeps its reason because
// presentationKeysFor looks for it.
AgentDecision finalAgentDecision(const AgentStateEvidence& e) {
    auto d = reduceExplicit(e);
    if (d.activity == SessionActivity::input && d.reason != "hook.question" && e.hasBackgroundTask)
        d.reason = "background-task";
    return d;
}

AgentPresentationKeys presentationKeysFor(const AgentDecision& d, bool failedTurnSeen) {
    switch (d.activity) {
        case SessionActivity::idle: return {"inactive", "logo", d.reason};
        case SessionActivity::thinking: return {"thinking", "thinking", d.reason};
        case SessionActivity::running: return {"running", "running", d.reason};
        case SessionActivity::stalled: return {"stalled", "stalled", d.reason};
        case SessionActivity::approval: return {"approval", "approval", d.reason};
        case SessionActivity::input: break;
    }
    if (d.reason == "hook.question" || d.reason == "appserver.waitingOnUserInput") return {"input", "input", d.reason};
    // A failed turn hides the background-task state but not a question, which has already returned
    // above.
    if (failedTurnSeen) return {"failed", "failed", "error-signature"};
    if (d.reason == "background-task") return {"background", "background", "background-task"};
    return {"logo", "logo", d.reason};
}

void CpuBusyProbe::forget() {
    probe_.reset();
    busyStreak_ = 0;
    idleStreak_ = 0;
}

// Gives a verdict with hysteresis: two samples in a row above busyRate turn it busy, three in a
// row below idleRate turn it idle. A new pid only sets the baseline and reports not busy.
bool CpuBusyProbe::sample(pid_t pid, std::uint64_t cpuNS, Time now) {
    if (!probe_ || probe_->pid != pid) {
        probe_ = Sample{pid, cpuNS, now, false};
        busyStreak_ = 0;
        idleStreak_ = 0;
        return false;
    }
    const double elapsed = secondsBetween(now, probe_->at);
    // The baseline is left alone, so frequent calls still add up to a full interval.
    if (elapsed < minInterval) return probe_->verdict;
    // A counter that went backwards counts as no use, since the unsigned subtraction would wrap to
    // a huge value.
    const double used = cpuNS >= probe_->cpuNS ? static_cast<double>(cpuNS - probe_->cpuNS) : 0.0;
    // Share of one core: 500,000,000 ns used over 2 s gives 0.25.
    const double rate = used / 1e9 / elapsed;
    bool verdict;
    if (probe_->verdict) {
        busyStreak_ = 0;
        idleStreak_ = rate < idleRate ? idleStreak_ + 1 : 0;
        verdict = idleStreak_ < 3;
    } else {
        idleStreak_ = 0;
        busyStreak_ = rate > busyRate ? busyStreak_ + 1 : 0;
        verdict = busyStreak_ > 1;
    }
    probe_ = Sample{pid, cpuNS, now, verdict};
    return verdict;
}

std::optional<std::uint64_t> procCpuTimeNS(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) return std::nullopt;
    // The name may hold blanks and parentheses: fields start after the last ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    // The first field after the name is number 3, so 14 and 15 are user and system time in clock
    // ticks. At 100 ticks per second, 150 + 50 ticks become 2,000,000,000 ns.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        try {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        } catch (...) {
            return std::nullopt;
        }
        if (i == 15) {
            const long ticks = sysconf(_SC_CLK_TCK);
            return (utime + stime) * (1'000'000'000ull / static_cast<std::uint64_t>(ticks > 0 ? ticks : 100));
        }
    }
    return std::nullopt;
}

// A child in its parent's own process group does not count. If the children list cannot be read,
// the loop never runs and the answer is false.
bool procHasForeignPgidChild(pid_t pid) {
    const pid_t own = getpgid(pid);
    if (own < 0) return false;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    long child = 0;
    while (in >> child) {
        const pid_t group = getpgid(static_cast<pid_t>(child));
        // getpgid returns -1 for a child that has exited since the list was read, which this
        // skips.
        if (group > 0 && group != own) return true;
    }
    return false;
}

AgentActivityMonitor::AgentActivityMonitor(AgentTurnState& turn, AgentProcessQueries queries)
    : turn_(turn), queries_(std::move(queries)) {}

AgentStateEvidence AgentActivityMonitor::evidence(const ViewFacts& f, Time now) const {
    AgentStateEvidence e;
    e.hasRunningChild = f.hasRunningChild;
    e.approvalPending = turn_.approvalPending;
    e.askPending = turn_.askPending;
    e.progressBusy = turn_.progressBusy;
    e.eventBusy = turn_.agentEventBusy;
    e.titleBusy = turn_.titleBusy;
    e.stopPending = turn_.agentStopPending;
    e.hookPhase = turn_.hookPhase;
    e.hadExplicitSignalEver = turn_.hadExplicitSignalEver;
    e.quietFor = secondsBetween(now, f.lastOutputAt);
    if (f.agentStartedAt) e.sinceAgentStart = secondsBetween(now, *f.agentStartedAt);
    e.cpuBusy = cachedAgentCPUBusy_;
    e.oneShotAgent = turn_.agentIsOneShot;
    e.userSubmitted = turn_.userSubmittedToAgent;
    e.hasBackgroundTask = cachedHasBackgroundTask_;
    // Only for Claude is a busy title treated as possibly outlasting the turn.
    e.titleBusyCanOutliveTurn = f.foregroundAgentKind == AgentKind::claude;
    e.approvalAge = turn_.approvalPending ? secondsBetween(now, turn_.approvalPendingSince) : 0;
    e.codexStatus = f.codexStatus;
    e.codexFooterBusy = f.codexFooterBusy;
    e.codexFooterIdle = f.codexFooterIdle;
    return e;
}

AgentDecision AgentActivityMonitor::decision(const ViewFacts& facts, Time now) const {
    return finalAgentDecision(evidence(facts, now));
}

AgentPresentationKeys AgentActivityMonitor::presentationKeys(const ViewFacts& facts, Time now) const {
    return presentationKeysFor(decision(facts, now), turn_.failedTurnSeen);
}

void AgentActivityMonitor::refresh(const ViewFacts& f, Time now) {
    // An explicit signal newer than the cancel request withdraws it; without one, the signals are
    // reset once the grace period has passed.
    if (turn_.cancelRequestedAt) {
        if (turn_.lastExplicitAt > *turn_.cancelRequestedAt)
            turn_.cancelRequestedAt.reset();
        else if (secondsBetween(now, *turn_.cancelRequestedAt) > cancelGraceSeconds)
            turn_.resetAgentSignals(true);
    }
    // A busy claim lapses when neither an explicit signal nor output has come for
    // staleBusySeconds.
    if (turn_.progressBusy == true || turn_.agentEventBusy == true || turn_.titleBusy == true) {
        const auto latest = std::max(turn_.lastExplicitAt, f.lastOutputAt);
        if (secondsBetween(now, latest) > staleBusySeconds) turn_.resetAgentSignals(true);
    }
    // A stop takes effect once output has been quiet long enough; until then reduceExplicit keeps
    // reading the pending stop as running.
    if (turn_.agentStopPending && secondsBetween(now, f.lastOutputAt) > stopSettleSeconds) {
        turn_.agentStopPending = false;
        turn_.agentEventBusy = false;
    }
    cachedAgentCPUBusy_ = cpuIsBusy(now);

    std::optional<pid_t> group;
    if (!f.shellIsForeground && queries_.foregroundGroup) group = queries_.foregroundGroup();
    if (group && *group > 0 && queries_.hasForeignPgidChild && queries_.hasForeignPgidChild(*group))
        bgTaskStreak_ = std::min(bgTaskStreak_ + 1, bgTaskStreakCap);
    else
        bgTaskStreak_ = 0;
    // Two refreshes in a row must see such a child, so a short-lived one does not show as a
    // background task; a single miss starts the count again.
    cachedHasBackgroundTask_ = bgTaskStreak_ > 1;

    turn_.refreshFailedTurnVisibility(now);
}

bool AgentActivityMonitor::cpuIsBusy(Time now) {
    if (!queries_.foregroundGroup || !queries_.shellPid) return false;
    const pid_t shell = queries_.shellPid();
    if (shell <= 0) return false;
    const auto group = queries_.foregroundGroup();
    if (!group) return false;
    // The shell itself is in the foreground, so the samples are dropped and the next agent starts
    // from a new baseline.
    if (*group < 1 || *group == shell) {
        cpu_.forget();
        return false;
    }
    // The group id is passed as the pid, so the time measured is that of the group's leader.
    const auto ns = queries_.cpuTimeNS ? queries_.cpuTimeNS(*group) : std::nullopt;
    if (!ns) return false;
    return cpu_.sample(*group, *ns, now);
}

}  // namespace tarnwick
