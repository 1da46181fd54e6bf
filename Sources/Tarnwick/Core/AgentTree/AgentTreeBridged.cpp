// Headless Claude sessions that a Codex pane's MCP call started: their hook
// lines carry no terminal, so they are tied to the Codex tree's call card by
// the prompt (or the transcript's first prompt) and then drive that card.
// Process-wide tables, main thread only.

#include <algorithm>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Strings/L10n.h"

namespace tarnwick {

namespace {

using Time = AgentTreeModel::Time;

// Names a card by its id within one model. The pointer turns null when that model is destroyed, so
// a link has to be tested before it is used.
struct BridgedLink {
    QPointer<AgentTreeModel> model;
    std::string cardId;
};

// A submitted prompt that no card has claimed yet. It is kept for bridgedWindow because the hook
// can arrive before the rollout line that creates the card has been read.
struct PendingPrompt {
    std::string sid;
    std::string prompt;
    Time at;
};

// Shared by all models, since a hook line does not say which pane it belongs to. An empty clock or
// configDirs means the real clock and the real folders.
struct BridgedTables {
    std::map<std::string, BridgedLink, std::less<>> sessions;
    std::vector<PendingPrompt> pending;
    std::map<std::string, Time, std::less<>> transcriptBindMissAt;
    std::function<Time()> clock;
    std::function<std::vector<std::string>()> configDirs;
};

BridgedTables& tables() {
    static BridgedTables t;
    return t;
}

Time bridgedNow() {
    auto& t = tables();
    return t.clock ? t.clock() : std::chrono::system_clock::now();
}

std::string shortSid(const std::string& sid) { return sid.substr(0, 8); }

std::string trimmed(std::string_view text) { return std::string(agenttext::trimWhitespace(text)); }

// Removes by session, whatever the prompt says, so a session that asks again never has two
// entries.
void dropPending(const std::string& sid) {
    std::erase_if(tables().pending, [&](const PendingPrompt& p) { return p.sid == sid; });
}

// Only a card that is still open may be bound; one with an end time is out, even if its prompt
// matches.
bool isBridgeCandidate(const AgentTreeModel& model, const AgentTreeRecords::ExternalAgentCall& card) {
    return model.agentKind() == AgentKind::codex && card.agent == "claude" &&
           card.via == AgentTreeRecords::ExternalAgentCall::Via::mcp && !card.endedAt;
}

// Applies the event through a live link; false when there is none.
bool applyThroughLink(const HookEvent& event) {
    // The model and card id are copied out of the entry first, so nothing here depends on the
    // table while the model handles the event.
    auto& sessions = tables().sessions;
    auto link = sessions.find(event.sessionId);
    if (link == sessions.end() || !link->second.model) return false;
    QPointer<AgentTreeModel> model = link->second.model;
    std::string cardId = link->second.cardId;
    model->applyBridgedClaudeEvent(event, cardId);
    // Only SessionEnd cuts the link. After a Stop the session may be prompted again and still has
    // to reach the same card.
    if (event.event == "SessionEnd") tables().sessions.erase(event.sessionId);
    return true;
}

}  // namespace

void AgentTreeModel::setBridgedClockForTesting(std::function<Time()> clock) { tables().clock = std::move(clock); }

void AgentTreeModel::setClaudeConfigDirsForTesting(std::function<std::vector<std::string>()> dirs) {
    tables().configDirs = std::move(dirs);
}

// Clears what was learned from sessions but leaves the test clock and the test folders in place.
void AgentTreeModel::resetBridgedStateForTesting() {
    auto& t = tables();
    t.sessions.clear();
    t.pending.clear();
    t.transcriptBindMissAt.clear();
}

std::size_t AgentTreeModel::pendingBridgedPromptCount() { return tables().pending.size(); }
std::size_t AgentTreeModel::transcriptBindMissCount() { return tables().transcriptBindMissAt.size(); }

// A link whose model is gone counts as no link, even before pruning has removed it.
std::optional<std::string> AgentTreeModel::bridgedCardFor(const std::string& sid) {
    auto& sessions = tables().sessions;
    auto link = sessions.find(sid);
    if (link == sessions.end() || !link->second.model) return std::nullopt;
    return link->second.cardId;
}

std::vector<std::string> AgentTreeModel::claudeConfigDirCandidates() {
    if (tables().configDirs) return tables().configDirs();
    // The accounts store adds its extra folders here once it exists.
    return {agentfiles::homeFolder() + "/.claude"};
}

// Tries the cheapest way first: a live link, then the transcript, then the prompt in the event
// itself. True means the event was taken by a card, or that the caller asked to hold it; without
// hold, an event nobody claims gives false.
bool AgentTreeModel::noteBridgedClaudeHook(const HookEvent& event, bool hold) {
    if (event.sessionId.empty() || event.sessionId == "unknown") return false;
    pruneBridgedState();
    if (applyThroughLink(event)) return true;
    // A prompt event carries the text to match, so only other events need the transcript. The bind
    // itself applies just a made-up prompt event, so the real one is applied afterwards through
    // the new link.
    if (hold && event.event != "UserPromptSubmit") {
        if (bindBridgedFromTranscript(event.sessionId, event.cwd) && applyThroughLink(event)) return true;
    }
    // A session that finishes without a link gives up its waiting prompt, which could otherwise
    // bind to a card opened later with the same text.
    if (event.event == "SessionEnd" || event.event == "Stop") {
        dropPending(event.sessionId);
        return hold;
    }
    if (event.event == "UserPromptSubmit") {
        if (const auto* prompt = event.dataString("prompt")) {
            std::string text = trimmed(*prompt);
            if (!text.empty()) {
                dropPending(event.sessionId);
                // Stored before the bind is tried: if the card does not exist yet, the entry stays
                // and bindPendingBridgedPrompts tries it again after the next rollout read.
                tables().pending.push_back({event.sessionId, text, bridgedNow()});
                if (bindBridgedPrompt(event.sessionId, text)) {
                    dropPending(event.sessionId);
                    return true;
                }
            }
        }
    }
    return hold;
}

// Links a session to a card only when the match is unambiguous. A wrong link would show one
// session's activity on another's card, so every doubt returns false and leaves the tables as they
// were.
bool AgentTreeModel::bindBridgedPrompt(const std::string& sid, const std::string& prompt) {
    auto& t = tables();
    for (const auto& entry : t.pending) {
        if (entry.prompt == prompt && entry.sid != sid) return false;  // two sessions asked the same
    }
    std::vector<std::pair<QPointer<AgentTreeModel>, std::string>> candidates;
    for (const auto& model : liveModels()) {
        if (!model || model->agentKind() != AgentKind::codex) continue;
        for (const auto& [id, card] : model->externalById_) {
            if (!isBridgeCandidate(*model, card)) continue;
            if (trimmed(card.prompt) != prompt) continue;
            // A card that already knows its session accepts no other, even when the prompts are
            // equal.
            if (card.threadId && *card.threadId != sid) continue;
            candidates.emplace_back(model, id);
        }
    }
    // With two open cards that both ask "Run the tests", candidates holds 2 and nothing is bound;
    // once one of them ends, a later try finds 1 and succeeds.
    if (candidates.size() != 1) return false;
    auto [model, cardId] = candidates.front();
    // One card is driven by one session at a time, so a card with a live link is refused.
    for (const auto& [other, link] : t.sessions) {
        if (link.cardId == cardId && link.model && link.model == model) return false;
    }
    t.sessions[sid] = BridgedLink{model, cardId};
    // The thread id lets refreshBridgedClaudeModels find the transcript later, without another
    // hook.
    if (auto card = model->externalById_.find(cardId); card != model->externalById_.end()) {
        card->second.threadId = sid;
    }
    HookEvent submitted;
    submitted.v = 1;
    submitted.event = "UserPromptSubmit";
    submitted.agent = "claude";
    submitted.sessionId = sid;
    submitted.ts = AgentTreeRecords::secondsSince1970(bridgedNow());
    model->applyBridgedClaudeEvent(submitted, cardId);
    TWDebugLog::log("tree: bridged claude sid=" + shortSid(sid) + " \u2192 card=" + cardId);
    return true;
}

void AgentTreeModel::bindPendingBridgedPrompts() {
    auto& t = tables();
    auto current = bridgedNow();
    std::erase_if(t.pending, [&](const PendingPrompt& p) { return current - p.at > bridgedWindow; });
    // Walks a copy, because dropPending erases from the vector that would otherwise be iterated.
    for (const auto& entry : std::vector<PendingPrompt>(t.pending)) {
        if (bindBridgedPrompt(entry.sid, entry.prompt)) dropPending(entry.sid);
    }
}

// Runs on each accepted hook, so the tables shrink without a timer. A link goes when its model is
// destroyed or its card has left externalById_.
void AgentTreeModel::pruneBridgedState() {
    auto& t = tables();
    std::erase_if(t.sessions, [](const auto& entry) {
        const auto& link = entry.second;
        return !link.model || !link.model->externalById_.contains(link.cardId);
    });
    auto current = bridgedNow();
    std::erase_if(t.pending, [&](const PendingPrompt& p) { return current - p.at > bridgedWindow; });
    // A miss older than the retry window no longer holds anything back; kept,
    // every headless session ever seen would stay for the life of the process.
    std::erase_if(t.transcriptBindMissAt, [&](const auto& entry) { return current - entry.second >= bridgedWindow; });
}

// For a session whose prompt event was never matched: reads the first prompt from its transcript
// and binds by that. The work touches folders and files, so a failed try blocks the next one until
// bridgedWindow has passed.
bool AgentTreeModel::bindBridgedFromTranscript(const std::string& sid, const std::optional<std::string>& cwd) {
    auto& t = tables();
    auto current = bridgedNow();
    if (auto miss = t.transcriptBindMissAt.find(sid); miss != t.transcriptBindMissAt.end()) {
        if (current - miss->second < bridgedWindow) return false;
    }
    // Returns false so that each failing step can note the miss and leave in one statement.
    auto recordMiss = [&] {
        tables().transcriptBindMissAt[sid] = current;
        return false;
    };
    bool anyCandidate = false;
    for (const auto& model : liveModels()) {
        if (!model) continue;
        for (const auto& [id, card] : model->externalById_) {
            if (isBridgeCandidate(*model, card)) anyCandidate = true;
        }
    }
    // Without an open card nothing could match, so the folder search is skipped.
    if (!anyCandidate) return recordMiss();
    auto path = findTranscript(sid, cwd, claudeConfigDirCandidates());
    if (!path) return recordMiss();
    auto prompt = transcriptFirstPrompt(*path);
    std::string text = prompt ? trimmed(*prompt) : std::string();
    if (text.empty()) return recordMiss();
    if (!bindBridgedPrompt(sid, text)) return recordMiss();
    TWDebugLog::log("tree: bridged claude re-bound from transcript sid=" + shortSid(sid));
    return true;
}

// Edits a copy of the card and stores it at the end, then publishes. An unknown card id is
// ignored.
void AgentTreeModel::applyBridgedClaudeEvent(const HookEvent& event, const std::string& cardId) {
    auto found = externalById_.find(cardId);
    if (found == externalById_.end()) return;
    ExternalAgentCall card = found->second;
    if (event.event == "PreToolUse") {
        const auto* tool = event.dataString("tool_name");
        card.activity = tool ? std::optional<std::string>(*tool) : std::nullopt;
    } else if (event.event == "UserPromptSubmit" || event.event == "SessionStart") {
        // A tool name already shown is kept. L10n handing back the key itself is taken as a
        // missing translation, and the English word is used.
        if (!card.activity) {
            std::string text = L10n::shared().string("tree.thinking");
            card.activity = text == "tree.thinking" ? std::string("Thinking") : text;
        }
    } else if (event.event == "Stop" || event.event == "SessionEnd") {
        card.activity.reset();
        // Stop is often followed by SessionEnd: the first sets the end time and the pulse, the
        // second finds endedAt set and changes neither.
        if (!card.endedAt) {
            card.endedAt = now();
            stampPulse("ext-" + cardId, now());
        }
        card.confirmedEnd = true;
    }
    // Looked up on every event, as the model can change during a session. An empty result keeps
    // the model already shown.
    if (auto model = resolveBridgedClaudeModel(event); model && model != card.model) {
        TWDebugLog::log("tree: bridged claude model card=" + cardId + " " + card.model.value_or("-") + " \u2192 " +
                        *model);
        card.model = model;
    }
    externalById_[cardId] = std::move(card);
    publishExternalCalls();
}

std::optional<std::string> AgentTreeModel::resolveBridgedClaudeModel(const HookEvent& event) {
    std::vector<std::string> preferred;
    // 0 and 1 are no usable parent, and 2147483647 is the largest value a 32-bit pid_t holds, so
    // the cast below cannot overflow.
    if (event.ppid && *event.ppid >= 2 && *event.ppid <= 2'147'483'647) {
        auto value = services_.environmentValue(static_cast<pid_t>(*event.ppid), "CLAUDE_CONFIG_DIR");
        // No value means the default folder is tried first. A value that does not parse adds no
        // preference, and the general candidates still follow.
        if (!value) {
            preferred.push_back(agentfiles::homeFolder() + "/.claude");
        } else if (auto dir = AgentInfo::ClaudeConfigDir::fromEnvironmentValue(*value)) {
            preferred.push_back(dir->path);
        }
    }
    auto path = bridgedTranscriptPath(event.sessionId, event.cwd, preferred);
    if (!path) return std::nullopt;
    return cachedTranscriptModel(*path);
}

// Keeps a found path for the life of the model and a miss for bridgedWindow, since this is asked
// again on every event and every rollout read.
std::optional<std::string> AgentTreeModel::bridgedTranscriptPath(const std::string& sid,
                                                                 const std::optional<std::string>& cwdHint,
                                                                 const std::vector<std::string>& preferring) {
    if (auto known = bridgedTranscriptPathBySid_.find(sid); known != bridgedTranscriptPathBySid_.end()) {
        return known->second;
    }
    auto current = now();
    if (auto miss = bridgedTranscriptMissAt_.find(sid); miss != bridgedTranscriptMissAt_.end()) {
        if (current - miss->second < bridgedWindow) return std::nullopt;
    }
    std::vector<std::string> dirs = preferring;
    // Preferred folders stay in front and are not searched twice: preferring {A} with candidates
    // {A, B} gives A, B.
    for (const auto& dir : claudeConfigDirCandidates()) {
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    auto path = findTranscript(sid, cwdHint, dirs);
    if (path) {
        bridgedTranscriptPathBySid_[sid] = *path;
        bridgedTranscriptMissAt_.erase(sid);
    } else {
        bridgedTranscriptMissAt_[sid] = current;
    }
    // Misses past the window no longer count; they must not pile up.
    std::erase_if(bridgedTranscriptMissAt_, [&](const auto& entry) { return current - entry.second >= bridgedWindow; });
    return path;
}

// The tail is read again only when the modification time differs. A tail without a model is cached
// too, so an unchanged file is not reread for nothing.
std::optional<std::string> AgentTreeModel::cachedTranscriptModel(const std::string& path) {
    auto mtime = agentfiles::modificationTime(path);
    if (!mtime) return std::nullopt;
    if (auto cached = bridgedModelCache_.find(path); cached != bridgedModelCache_.end() && cached->second.mtime == *mtime) {
        return cached->second.model;
    }
    auto model = transcriptTailModel(path);
    bridgedModelCache_[path] = BridgedModelEntry{*mtime, model};
    return model;
}

// Fills in models from transcripts for cards that get no hooks at the moment. It does not publish;
// ingestCodexRollout does so right after the call.
void AgentTreeModel::refreshBridgedClaudeModels() {
    std::vector<std::string> ids;
    for (const auto& [id, card] : externalById_) ids.push_back(id);
    for (const auto& id : ids) {
        auto card = externalById_[id];
        if (card.agent != "claude" || card.via != ExternalAgentCall::Via::mcp) continue;
        if (bridgedModelSettled_.contains(id) || !card.threadId) continue;
        auto path = bridgedTranscriptPath(*card.threadId, card.cwd, {});
        if (!path) continue;
        auto model = cachedTranscriptModel(*path);
        if (!model) continue;
        if (model != card.model) {
            TWDebugLog::log("tree: bridged claude model (rollout) card=" + id + " " + card.model.value_or("-") +
                            " \u2192 " + *model);
            card.model = model;
            externalById_[id] = card;
        }
        // Settled only once a model was read after the end. An open card is looked at again each
        // time, because its model may still change.
        if (card.endedAt) bridgedModelSettled_.insert(id);
    }
}

}  // namespace tarnwick
