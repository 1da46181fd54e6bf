/*
 * Turns the decision's keys into what a pane publishes, adding states that depend on history: a
 * short "done" after a turn ends and "peerwait" while a peer is awaited. Each refresh compares the
 * result with the last published one and raises the revision only on a visible change. The Outcome
 * hands follow-up work, such as a checkpoint, a webhook event or clearing a failure, to the
 * caller.
 */
#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"

#include <initializer_list>

namespace tarnwick {

namespace {

bool oneOf(const std::string& s, std::initializer_list<std::string_view> set) {
    for (auto v : set)
        if (s == v) return true;
    return false;
}

bool isBusy(const std::string& activity) { return oneOf(activity, {"running", "thinking", "stalled", "background"}); }

// Busy only because the program wrote or used the CPU lately: no agent said
// a turn began.
bool busyFromTimingAlone(const std::string& reason) {
    return oneOf(reason, {"pty.recent-output", "process.cpu", "quiet>90s+cpu-idle"});
}

}  // namespace

PaneAgentPresentation::PaneAgentPresentation(Time createdAt) : observedAt_(secondsSince1970(createdAt)) {}

PaneAgentPresentation::Outcome PaneAgentPresentation::refresh(const Input& input, Time now) {
    std::optional<AgentKind> agent;
    std::string activity = "inactive";
    std::optional<std::string> sprite;
    std::string reason = "no-agent";
    Outcome out;
    if (input.agent) {
        agent = input.agent;
        activity = input.keys.activity;
        sprite = input.keys.sprite;
        reason = input.keys.reason;
        // Kept from before the update, because the done flash below needs to know that this
        // refresh closed the turn.
        const bool turnWasOpen = turnOpen_;
        if (!isBusy(activity)) {
            turnOpen_ = false;
        } else if (!turnOpen_ && !busyFromTimingAlone(reason)) {
            turnOpen_ = true;
            // Set only on the refresh that opens the turn, so going from "thinking" to "running"
            // gives no second checkpoint.
            out.turnCheckpoint = activity == "running" || activity == "thinking";
        }
        if (turnWasOpen && activity == "logo" &&
            oneOf(reason, {"osc.waiting", "event.waiting", "title.waiting", "appserver.idle"}))
            doneFlashUntil_ =
                now + std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(doneFlashSeconds));
        if (doneFlashUntil_) {
            // The flash replaces only "logo". Any other activity, such as a new "running", ends it
            // early, and so does reaching its time limit.
            if (activity == "logo" && now < *doneFlashUntil_) {
                activity = "done";
                sprite = "done";
                reason = "done-flash";
            } else if (now >= *doneFlashUntil_ || activity != "done") {
                doneFlashUntil_.reset();
            }
        }
        if ((activity == "inactive" || activity == "logo") && peerWaitSince &&
            secondsBetween(now, *peerWaitSince) < peerWaitSeconds) {
            activity = "peerwait";
            sprite = "peerwait";
            reason = "transcript.peerwait";
        }
        // activity_ still holds the last published activity here, so this catches the step from
        // "failed" back to work.
        if ((activity == "running" || activity == "thinking") && activity_ == "failed") out.clearFailedTurn = true;
    }
    const std::optional<pid_t> group = input.agent ? input.processGroup : std::nullopt;
    // sprite and group count as changes too, so a new process group publishes even when the
    // activity is the same.
    if (agent == agent_ && activity == activity_ && sprite == sprite_ && group == pid_) {
        // Readers see the current reason; it alone is no change to publish.
        reason_ = reason;
        return out;
    }

    out.published = true;
    out.oldActivity = activity_;
    agent_ = agent;
    activity_ = activity;
    sprite_ = sprite;
    reason_ = reason;
    pid_ = group;
    ++revision_;
    observedAt_ = secondsSince1970(now);
    // A publish caused only by a new sprite, agent or group sends no event, so one approval is not
    // announced twice.
    if (activity != out.oldActivity && oneOf(activity, {"approval", "input", "failed", "done"}))
        out.webhookEvent = activity;
    return out;
}

std::string_view agentDisplayName(AgentKind kind) {
    switch (kind) {
        case AgentKind::claude: return "Claude Code";
        case AgentKind::codex: return "Codex CLI";
        case AgentKind::gemini: return "Gemini CLI";
    }
    return "";
}

}  // namespace tarnwick
