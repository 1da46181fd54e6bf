// Agents that the pane's own agent starts inside the same pane (a Claude run
// from Codex's shell tool, say): their hook sessions are kept on the pane and
// projected as call cards on every tree that follows the pane.

#include <cerrno>

#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

using Time = AgentTreeModel::Time;

// Start time of a process on the wall clock, used when the caller passes no lookup of its own. A
// missing stat record, or a time less than one second after the epoch, counts as unknown, so such
// a value never becomes a session's start.
std::optional<Time> kernelStart(pid_t pid) {
    auto record = ProcessInspector::statRecord(pid);
    if (!record) return std::nullopt;
    auto start = ProcessInspector::wallTime(record->startTicks);
    if (!start || start->time_since_epoch() < std::chrono::seconds(1)) return std::nullopt;
    return *start;
}

}  // namespace

// Turns one hook event into an entry of the pane's session table, keyed by session id. A known id
// is updated in place; an unknown one is classified from the process chain. `processStart` and
// `clock` may be empty, and then kernelStart() and the system clock stand in.
void AgentTreeModel::noteCohabitantAgentHook(TreeSourcePane& pane, const HookEvent& event,
                                             std::span<const CohabProc> chain,
                                             const std::function<std::optional<Time>(pid_t)>& processStart,
                                             const std::function<Time()>& clock) {
    auto startOf = processStart ? processStart : kernelStart;
    Time current = clock ? clock() : std::chrono::system_clock::now();
    // An event of the pane's own agent kind is left alone, so a Claude run inside a Claude pane
    // gets no entry here.
    if (auto info = pane.agentInfo(); info && agentKindName(info->kind) == event.agent) return;
    const std::string& sid = event.sessionId;
    if (sid.empty() || sid == "unknown") return;
    auto& table = pane.treeCohabSessions();
    std::string shortSid = sid.substr(0, 8);
    auto refreshModels = [&] {
        // Trimming waits until the table has outgrown its limit and then drops only sessions that
        // ended at least cohabEndedKeep ago. A running session is kept whatever the size.
        if (table.size() > cohabTableTrimAbove) {
            std::erase_if(table, [&](const auto& entry) {
                return entry.second.endedAt && current - *entry.second.endedAt >= cohabEndedKeep;
            });
        }
        // Several trees may follow the same pane, and each holds its own cards, so each of them
        // has to be projected and published again.
        for (const auto& model : liveModels()) {
            if (!model || model->sourcePane() != &pane) continue;
            model->projectCohabSessions();
            model->publishExternalCalls();
        }
    };
    if (auto known = table.find(sid); known != table.end()) {
        auto& session = known->second;
        if (event.event == "Stop" || event.event == "SessionEnd") {
            // The first end wins: a SessionEnd after a Stop leaves the time of the Stop in place.
            if (!session.endedAt) {
                session.endedAt = current;
                TWDebugLog::log("tree: cohabitant done sid=" + shortSid + " (" + event.event + ")");
            }
        } else if (event.event == "UserPromptSubmit") {
            if (const auto* prompt = event.dataString("prompt"); prompt && !prompt->empty()) {
                session.prompt = agenttext::prefixCharacters(*prompt, promptLimit);
                session.title = cohabTitle(*prompt, session.agent);
            }
            // A new prompt can reopen an ended session, often under another pid. The pid and the
            // start time are replaced together, because projectCohabSessions() checks one against
            // the other.
            if (session.endedAt && session.mode == CohabSession::Mode::cli) {
                auto invocation = ProcessClassification::classifyCohabitant(event.agent, chain);
                if (invocation && invocation->mode == CohabInvocation::Mode::cli) {
                    session.endedAt.reset();
                    session.agentPid = invocation->agentPid;
                    session.agentStartedAt = startOf(invocation->agentPid);
                    TWDebugLog::log("tree: cohabitant resumed sid=" + shortSid +
                                    " pid=" + std::to_string(invocation->agentPid));
                }
            }
        }
        refreshModels();
        return;
    }
    // An end for a session that is not in the table has nothing to close and must not create an
    // entry.
    if (event.event == "Stop" || event.event == "SessionEnd") return;
    auto invocation = ProcessClassification::classifyCohabitant(event.agent, chain);
    if (!invocation) {
        TWDebugLog::log("tree: cohabitant unresolved agent=" + event.agent + " sid=" + shortSid +
                        " hops=" + std::to_string(chain.size()));
        return;
    }
    CohabSession session;
    session.agent = event.agent;
    session.agentPid = invocation->agentPid;
    // Stored as already ended, so that later events with this id stop at the branch for known
    // sessions instead of being classified again, while projectCohabSessions() passes over the
    // entry.
    if (invocation->mode != CohabInvocation::Mode::cli) {
        session.mode = CohabSession::Mode::ignored;
        session.startedAt = current;
        session.endedAt = current;
        table[sid] = std::move(session);
        return;
    }
    std::string prompt;
    // A prompt field in the event wins even when it is empty. Without one, claude's transcript is
    // tried, and the prompt from the classification comes last.
    if (!event.data) {
        prompt = invocation->prompt.value_or("");
    } else if (const auto* given = event.dataString("prompt")) {
        prompt = *given;
    } else {
        std::optional<std::string> fromTranscript;
        if (event.agent == "claude") {
            if (const auto* path = event.dataString("transcript_path")) fromTranscript = claudeCohabitantPrompt(*path, sid);
        }
        prompt = fromTranscript ? *fromTranscript : invocation->prompt.value_or("");
    }
    session.mode = CohabSession::Mode::cli;
    session.agentStartedAt = startOf(invocation->agentPid);
    // The hook arrives after the process has begun, so the kernel's time is preferred and the
    // hook's time only fills in.
    session.startedAt = session.agentStartedAt.value_or(current);
    session.title = cohabTitle(prompt, event.agent);
    session.model = invocation->model;
    session.prompt = agenttext::prefixCharacters(prompt, promptLimit);
    table[sid] = std::move(session);
    TWDebugLog::log("tree: cohabitant start agent=" + event.agent + " sid=" + shortSid +
                    " pid=" + std::to_string(invocation->agentPid));
    refreshModels();
}

// Copies the pane's cli sessions into this tree's external calls and ends those whose process has
// gone. Callers follow it with publishExternalCalls(), which makes the cards visible. An end found
// here is written to the shared session, so other trees on the pane see it too.
void AgentTreeModel::projectCohabSessions() {
    auto* pane = sourcePane_.data();
    if (!pane || ended_) return;
    auto& table = pane->treeCohabSessions();
    for (auto& [sid, session] : table) {
        if (session.mode == CohabSession::Mode::ignored) continue;
        std::string cardId = "cli-" + sid;
        std::string key = "ext-" + cardId;
        if (!session.endedAt) {
            // Pids below 1 must not reach the probe, since kill() takes them for process groups.
            // Only ESRCH means gone; EPERM would mean a living process of another user.
            bool gone = session.agentPid < 1 || services_.probe(session.agentPid) == ESRCH;
            if (!gone && session.agentStartedAt) {
                auto start = services_.processStart(session.agentPid);
                if (!start) {
                    gone = true;
                } else {
                    // The pid may belong to a new process by now. A start time that differs by
                    // cohabStartTolerance or more, in either direction, tells the two apart.
                    auto apart = *start > *session.agentStartedAt ? *start - *session.agentStartedAt
                                                                  : *session.agentStartedAt - *start;
                    gone = apart >= cohabStartTolerance;
                }
            }
            if (gone) {
                session.endedAt = now();
                TWDebugLog::log("tree: cohabitant gone card=" + cardId + " pid=" + std::to_string(session.agentPid));
            }
        }
        // A dismissal holds only for an ended session. While the session runs, for instance after
        // a resume, the key is erased and the card returns.
        if (dismissed_.contains(key)) {
            if (session.endedAt) continue;
            eraseDismissed(key);
        }
        auto existing = externalById_.find(cardId);
        // Read before the card is replaced below, so the pulse comes only on the change from
        // running to ended and not on later passes.
        bool wasRunning = existing != externalById_.end() && !existing->second.endedAt;
        if (existing == externalById_.end()) externalOrder_.push_back(cardId);
        ExternalAgentCall card;
        card.id = cardId;
        card.agent = session.agent;
        card.title = session.title;
        card.model = session.model;
        card.prompt = session.prompt;
        card.startedAt = session.startedAt;
        card.endedAt = session.endedAt;
        card.via = ExternalAgentCall::Via::cli;
        externalById_[cardId] = std::move(card);
        if (wasRunning && session.endedAt) stampPulse(key, now());
    }
}

}  // namespace tarnwick
