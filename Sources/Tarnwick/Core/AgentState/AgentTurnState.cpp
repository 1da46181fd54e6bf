/*
 * Keeps separate busy answers for titles, progress reports and events, the last shared by hooks
 * and the agent protocol, so a reader can weigh them against each other. Hooks, recognised titles,
 * progress reports and known protocol events refresh lastExplicitAt through markExplicit and then
 * call the host's onSignal; cancel keys and error text only signal. The approval, question and
 * failure marks are shared between channels, so the branches clear those that a new event
 * outdates. A failure mark outlives the turn that set it: a new prompt or a few seconds of looking
 * at the pane clears it.
 */
#include "Tarnwick/Core/AgentState/AgentTurnState.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"

namespace tarnwick {

namespace {

// Searched in this order; the first that occurs wins.
constexpr std::array<std::string_view, 5> errorSignatures = {"API Error", "rate_limit_error", "overloaded_error",
                                                             "Rate limit reached", "RESOURCE_EXHAUSTED"};

// ASCII entries must stay in lower case, because messageMeansApproval lowers the message before it
// searches for them.
constexpr std::array<std::string_view, 7> approvalKeywords = {"permission", "approve",      "approval",          "承認",
                                                              "許可",       "tool confirm", "requires execution"};

// The first code point of UTF-8 text and its length; nullopt when the text
// is empty or does not start with a whole sequence.
std::optional<std::pair<char32_t, std::size_t>> firstCodePoint(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[0]);
    // The lead byte alone gives the length; a continuation byte in first place gives 0 and is
    // refused. For "✳" (E2 9C B3), E2 >> 4 is 0xE, so the length is 3 and the payload starts as 2;
    // 9C adds 0x1C to make 0x9C, and B3 adds 0x33 to make U+2733.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || s.size() < len) return std::nullopt;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    return std::pair{cp, len};
}

bool containsCodePoint(std::u32string_view set, char32_t cp) { return set.find(cp) != std::u32string_view::npos; }

// The first `count` code points of UTF-8 text (fewer bytes when cut short).
std::string_view prefixCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        auto cp = firstCodePoint(text.substr(at));
        // A byte that starts no whole sequence counts as one character, so the loop moves on
        // through broken text too.
        at += cp ? cp->second : 1;
    }
    return text.substr(0, std::min(at, text.size()));
}

}  // namespace

AgentTurnState::AgentTurnState(Host host) : host_(std::move(host)) {}

AgentTurnState::Time AgentTurnState::now() const { return host_.now ? host_.now() : std::chrono::system_clock::now(); }

void AgentTurnState::signal() {
    if (host_.onSignal) host_.onSignal();
}

void AgentTurnState::log(std::string_view line) const {
    if (host_.log) host_.log(line);
}

void AgentTurnState::markExplicit() {
    // Takes the host's clock, not a hook's own timestamp, so a hook delivered late still counts as
    // a signal received now.
    lastExplicitAt = now();
    hadExplicitSignalEver = true;
}

bool AgentTurnState::messageMeansApproval(const std::optional<std::string>& message) {
    if (!message || message->empty()) return false;
    std::string lower = *message;
    // Folds only A to Z, which leaves the bytes of the Japanese keywords intact. "Permission
    // needed" becomes "permission needed" and matches on its first word.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::any_of(approvalKeywords.begin(), approvalKeywords.end(),
                       [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

// Each agent has its own glyph set, and only the first code point is examined. Braille cells,
// U+2800 to U+28FF, are Claude spinner frames and mean busy. Codex gets no verdict here, so its
// titles never reach titleBusy.
std::optional<bool> AgentTurnState::classifyTitleMarker(std::string_view firstCharacter, AgentKind kind) {
    auto cp = firstCodePoint(firstCharacter);
    if (!cp) return std::nullopt;
    const char32_t c = cp->first;
    switch (kind) {
        case AgentKind::claude:
            if ((c >= 0x2800 && c <= 0x28FF) || containsCodePoint(U"✢✶✻✽◐◓◑◒", c)) return true;
            if (containsCodePoint(U"✳·⏺∗*", c)) return false;
            return std::nullopt;
        case AgentKind::codex: return std::nullopt;
        case AgentKind::gemini:
            if (containsCodePoint(U"✦⏲", c)) return true;
            if (containsCodePoint(U"◇✋", c)) return false;
            return std::nullopt;
    }
    return std::nullopt;
}

bool AgentTurnState::isGeminiApprovalTitle(std::string_view title) {
    auto cp = firstCodePoint(title);
    return cp && cp->first == U'✋';
}

std::string_view AgentTurnState::progressStateName(ProgressState state) {
    switch (state) {
        case ProgressState::remove: return "remove";
        case ProgressState::set: return "set";
        case ProgressState::error: return "error";
        case ProgressState::indeterminate: return "indeterminate";
        case ProgressState::pause: return "pause";
    }
    return "?";
}

// Updates two records from one event: hookTurn, the per-session history with the event's own
// times, and the live flags that describe the turn now. The staleness check guards only the
// history; a late event still changes the flags. An unknown name changes neither the busy nor the
// approval flag, but still counts as an explicit signal.
void AgentTurnState::noteHookEvent(const std::string& name, const std::string& agent,
                                   const std::optional<std::string>& message,
                                   const std::optional<std::string>& toolName,
                                   const std::optional<std::string>& sessionId, Time at) {
    std::string line = "hook: " + agent + " " + name;
    if (toolName) line += " tool=" + *toolName;
    if (message) line += " msg=" + std::string(prefixCharacters(*message, 60));
    log(line);

    if (agent == "claude" && sessionId && !sessionId->empty() && *sessionId != "unknown") {
        // With the newest event at 100 s, one stamped 95 s is still recorded and one stamped 94 s
        // is not. The check comes before the session comparison, so a late event from an earlier
        // session can't replace the current record.
        const bool stale =
            hookTurn.lastEventAt && at < *hookTurn.lastEventAt - std::chrono::duration_cast<Time::duration>(
                                                                     std::chrono::duration<double>(staleHookSeconds));
        if (!stale) {
            // Another session id starts a blank record, or the new session would inherit the old
            // one's prompt and stop times.
            if (hookTurn.sessionId != sessionId) hookTurn = HookTurnState{.sessionId = sessionId};
            hookTurn.lastEventAt = at;
            if (name == "SessionStart")
                hookTurn.sawSessionStart = true;
            else if (name == "UserPromptSubmit")
                hookTurn.lastPromptSubmitAt = at;
            else if (name == "Stop")
                hookTurn.lastStopAt = at;
            else if (name == "StopFailure")
                hookTurn.lastStopFailureAt = at;
        }
    }

    // An event other than a Notification shows that the agent has moved past its question. This
    // must run before the branches below, where a question tool's PreToolUse sets the flag again.
    if (name != "Notification") askPending = false;
    // The name is tested first because calling dropHeldAgentReply has an effect: it discards the
    // held reply.
    if ((name == "UserPromptSubmit" || name == "PreToolUse" || name == "SessionStart") && host_.dropHeldAgentReply &&
        host_.dropHeldAgentReply())
        log("agentReply: drop held (" + name + ")");

    if (name == "UserPromptSubmit") {
        agentEventBusy = true;
        agentStopPending = false;
        approvalPending = false;
        hookPhase = "thinking";
        clearFailedTurn("next-turn");
    } else if (name == "Stop") {
        // Stop is final for the event channel, unlike the protocol's "stop", which only sets
        // agentStopPending.
        agentEventBusy = false;
        agentStopPending = false;
        hookPhase.reset();
        if (host_.fastTrackAgentSuggest) host_.fastTrackAgentSuggest();
        approvalPending = false;
    } else if (name == "SubagentStop" || name == "SessionStart") {
        // agentEventBusy stays as it was: a finished subagent does not end the main turn.
        approvalPending = false;
    } else if (name == "StopFailure") {
        const std::string what = message.value_or("unknown");
        // Any open signal puts the failure inside a turn; failing that, so does a last signal less
        // than 30 s old. With all flags clear, a failure 12 s after the last signal marks the turn
        // as failed, and one 45 s after is only logged. lastExplicitAt has to be read before
        // markExplicit at the end refreshes it.
        const bool inTurn = agentEventBusy == true || progressBusy == true || titleBusy == true || hookPhase ||
                            agentStopPending || approvalPending ||
                            secondsBetween(now(), lastExplicitAt) < stopFailureTurnSeconds;
        if (inTurn) {
            agentEventBusy = false;
            agentStopPending = false;
            hookPhase.reset();
            approvalPending = false;
            failedTurnSeen = true;
            log("agent: StopFailure (" + what + ")");
        } else {
            log("agent: StopFailure ignored — ターン外 (" + what + ")");
        }
    } else if (name == "PreToolUse" && toolName && (*toolName == "AskUserQuestion" || *toolName == "ExitPlanMode")) {
        // These two tools wait for the user, so the turn stops counting as busy. The branch must
        // precede the general PreToolUse one, which would report a running tool.
        askPending = true;
        approvalPending = false;
        agentEventBusy = false;
        hookPhase.reset();
    } else if (name == "PreToolUse" || name == "PostToolUse") {
        agentEventBusy = true;
        approvalPending = false;
        hookPhase = "running";
    } else if (name == "PermissionRequest") {
        // A repeated request keeps the first time, so the age covers the whole wait.
        if (!approvalPending) approvalPendingSince = now();
        approvalPending = true;
    } else if (name == "Notification") {
        if (messageMeansApproval(message)) {
            // Its age counts from here, or the decision takes it for stale
            // at once (Gemini asks only through this event).
            if (!approvalPending) approvalPendingSince = now();
            approvalPending = true;
        } else {
            // A notification without an approval keyword is taken as the agent having come to
            // rest. askPending survives it, as the check above leaves Notification out.
            approvalPending = false;
            agentEventBusy = false;
            agentStopPending = false;
            hookPhase.reset();
        }
    } else if (name == "SessionEnd") {
        resetAgentSignals(false);
    }

    // When this method returns, hookPhase has a value only if agentEventBusy is true, whichever
    // branch ran.
    if (agentEventBusy != true) hookPhase.reset();
    markExplicit();
    signal();
}

void AgentTurnState::noteAgentSessionStarted(bool oneShot, std::optional<Time> agentStartedAt) {
    agentIsOneShot = oneShot;
    userSubmittedToAgent = false;
    // The process scan often finds an agent after its first hooks arrived:
    // those belong to the new agent and are kept; older ones are forgotten.
    const bool hooksOfThisAgent = agentStartedAt && hookTurn.lastEventAt && *hookTurn.lastEventAt >= *agentStartedAt;
    // With a start at 100 s, a record whose last event came at 101 s is kept and one at 99 s is
    // dropped. Without a known start time the record is always dropped.
    if (!hooksOfThisAgent) hookTurn = {};
    if (host_.dropHeldAgentReply) host_.dropHeldAgentReply();
}

void AgentTurnState::noteAgentTitle(std::string_view title, std::optional<AgentKind> kind) {
    log("title: " + CommandLineMirror::quoted(prefixCharacters(title, 80)));
    if (!kind || title.empty()) return;
    const auto verdict = classifyTitleMarker(title, *kind);
    if (!verdict) return;
    // Gemini's title names its approval menu ("✋  Action Required"), and
    // its ready glyph says no menu is left to answer. Its working glyph
    // says nothing: the title can lag behind the approval's hook.
    const bool asking = *kind == AgentKind::gemini && isGeminiApprovalTitle(title);
    // Acts only on a change, so a repeated "✋" title does not restart the approval's clock. "✋"
    // sets the mark, "◇" clears it and a working glyph leaves it alone.
    if (*kind == AgentKind::gemini && approvalPending != asking && (asking || !*verdict)) {
        if (asking) approvalPendingSince = now();
        approvalPending = asking;
        log(std::string("agent: title approval → ") + (asking ? "true" : "false"));
    }
    if (*verdict) {
        titleShowedBusyOnce = true;
    } else if (*kind == AgentKind::gemini && !titleShowedBusyOnce && !asking) {
        // A ready glyph before any working glyph is no evidence that a turn ended, so titleBusy
        // and the explicit-signal time stay untouched.
        return;
    }
    if (titleBusy != verdict) log(std::string("agent: title marker → busy=") + (*verdict ? "true" : "false"));
    titleBusy = verdict;
    // An idle title also closes the event channel, so a missed stop event can't hold it busy.
    // progressBusy is left to its own reports.
    if (!*verdict) {
        agentStopPending = false;
        agentEventBusy = false;
    }
    markExplicit();
    signal();
}

// Forgets the live flags but keeps hookTurn, lastExplicitAt and the session's one-shot and
// submitted marks. It does not signal; noteHookEvent does so after its call.
void AgentTurnState::resetAgentSignals(bool preserveSignalHistory) {
    progressBusy.reset();
    agentEventBusy.reset();
    titleBusy.reset();
    agentStopPending = false;
    titleShowedBusyOnce = false;
    approvalPending = false;
    askPending = false;
    failedTurnSeen = false;
    hookPhase.reset();
    cancelRequestedAt.reset();
    if (!preserveSignalHistory) hadExplicitSignalEver = false;
}

void AgentTurnState::noteAgentProtocolEvent(std::string_view body) {
    if (body.size() >= maxProtocolBodyBytes) return;
    // Parsing without exceptions turns malformed text into a discarded value, which the object
    // test then rejects.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return;
    auto it = json.find("event");
    if (it == json.end() || !it->is_string()) return;
    const auto event = it->get<std::string>();
    if (event == "prompt_submit") {
        agentEventBusy = true;
        agentStopPending = false;
    } else if (event == "stop") {
        // agentEventBusy keeps its value, so after "prompt_submit" and "stop" it is still true
        // with a stop pending. An idle title, a progress report or a Stop hook then clears the
        // pending mark.
        agentStopPending = true;
    } else if (event == "session_start") {
        agentEventBusy = false;
        agentStopPending = false;
    } else {
        // Unknown events leave before markExplicit, so they do not count as signals.
        return;
    }
    markExplicit();
    signal();
    log("agent: event=" + event + " → eventBusy=" +
        (!agentEventBusy   ? "nil"
         : *agentEventBusy ? "true"
                           : "false") +
        " stopPending=" + (agentStopPending ? "true" : "false"));
}

void AgentTurnState::noteProgress(ProgressState state) {
    // Only "remove" means idle; "error" and "pause" still show a progress indicator and count as
    // busy.
    progressBusy = state != ProgressState::remove;
    agentStopPending = false;
    markExplicit();
    signal();
    log("agent: progress state=" + std::string(progressStateName(state)) +
        " → busy=" + (*progressBusy ? "true" : "false"));
}

void AgentTurnState::noteAgentCancelRequested() {
    approvalPending = false;
    askPending = false;
    // A cancel is timed only when a channel claims a turn is open. The busy flags stay, since
    // pressing the key does not prove that the agent stopped.
    if (progressBusy != true && agentEventBusy != true && titleBusy != true) return;
    cancelRequestedAt = now();
    signal();
}

void AgentTurnState::scanForErrorSignature(std::span<const std::uint8_t> bytes) {
    if (failedTurnSeen) return;
    // Claude is left out, so its output may quote these texts without marking a failure; its
    // failed turns arrive as StopFailure hooks.
    if (host_.foregroundAgentKind && host_.foregroundAgentKind() == AgentKind::claude) return;
    if (bytes.size() >= maxScannedBytes) return;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto found = std::find_if(errorSignatures.begin(), errorSignatures.end(),
                                    [&](std::string_view s) { return text.find(s) != std::string_view::npos; });
    if (found == errorSignatures.end()) return;
    // Asked only after a match. With the shell in front, the text is not taken as an agent's
    // error.
    if (host_.shellIsForeground && host_.shellIsForeground()) return;
    failedTurnSeen = true;
    log("agent: error signature seen (" + std::string(*found) + ")");
    signal();
}

void AgentTurnState::clearFailedTurn(const std::string& reason) {
    if (failedTurnSeen) log("agent: failed cleared (" + reason + ")");
    failedTurnSeen = false;
    failedLookingSince.reset();
}

// Needs repeated calls: the first one while the user looks only starts the clock. Looking from 10
// s on, a call at 12 s changes nothing and one at 13 s clears the mark. Looking away in between
// starts the count again.
void AgentTurnState::refreshFailedTurnVisibility(Time at) {
    if (!failedTurnSeen || !host_.isLooking || !host_.isLooking()) {
        failedLookingSince.reset();
        return;
    }
    if (!failedLookingSince) failedLookingSince = at;
    if (secondsBetween(at, *failedLookingSince) >= failedSeenSeconds) clearFailedTurn("seen");
}

}  // namespace tarnwick
