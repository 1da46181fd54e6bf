// The sub-agent cards of a Claude session: meta files beside the transcript,
// the shape and age of each sub-agent's transcript tail, workflow journals and
// the output-token tally.

#include <algorithm>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

constexpr std::string_view kMetaSuffix = ".meta.json";
constexpr std::string_view kTokenKey = "\"output_tokens\":";

const std::string* metaString(const nlohmann::json& meta, const char* key) {
    return agenttext::stringMember(meta, key);
}

// Sum of the numbers right after each output-token key of one line.
std::int64_t lineTokens(std::string_view line) {
    std::int64_t sum = 0;
    std::size_t from = 0;
    // The key is matched as plain text, without parsing JSON, and its digits must follow the colon
    // at once. A line holding `"output_tokens":12` and `"output_tokens":30` yields 42, while a
    // space after the colon makes that match count 0.
    while ((from = line.find(kTokenKey, from)) != std::string_view::npos) {
        from += kTokenKey.size();
        // A number longer than the limit counts by its leading digits only.
        auto digits = line.substr(from, AgentTreeModel::tokenDigitsLimit);
        std::size_t n = 0;
        while (n < digits.size() && digits[n] >= '0' && digits[n] <= '9') ++n;
        std::int64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value = value * 10 + (digits[i] - '0');
        sum += value;
    }
    return sum;
}

}  // namespace

// The model's set and the pane's set are changed together. When the pane is gone, only the model's
// own set changes.
void AgentTreeModel::insertDismissed(const std::string& key) {
    dismissed_.insert(key);
    if (auto* pane = sourcePane_.data()) pane->treeDismissedCards().insert(key);
}

void AgentTreeModel::eraseDismissed(const std::string& key) {
    dismissed_.erase(key);
    if (auto* pane = sourcePane_.data()) pane->treeDismissedCards().erase(key);
}

// Builds the whole list anew from the folder, while subagents_ still holds the cards of the
// previous pass. Comparing the two is how a card that has just stopped running is noticed, so
// subagents_ must not be replaced before the loop is over.
void AgentTreeModel::scanSubagents() {
    std::optional<std::vector<std::string>> items;
    std::string subDir;
    if (sessionDir_) {
        subDir = *sessionDir_ + "/subagents";
        items = agentfiles::listFolder(subDir);
    }
    // No session folder, or one that can't be listed, clears the cards.
    if (!items) {
        publish(subagents_, {}, &AgentTreeModel::subagentsChanged);
        return;
    }
    const Time current = now();
    std::vector<Subagent> list;
    for (const auto& entry : subagentMetaEntries(subDir, *items)) {
        // The stem names everything else: `a7.meta.json` gives the id `a7`, the transcript
        // `a7.jsonl` in the same folder and the card key `sub-a7`.
        const std::string id = entry.meta.substr(0, entry.meta.size() - kMetaSuffix.size());
        const std::string jsonl = entry.dir + "/" + id + ".jsonl";
        const std::string key = "sub-" + id;
        // A dismissed card returns only while the session is live, its transcript was written
        // within subagentStallAfter and the tail shows work going on. Otherwise it is skipped
        // here, before its meta file is read.
        if (dismissed_.contains(key)) {
            if (ended_) continue;
            auto mtime = agentfiles::modificationTime(jsonl);
            if (!mtime || current - *mtime >= subagentStallAfter) continue;
            auto shape = tailShape(jsonl, mtime);
            bool active = shape == SubagentTailShape::generating || shape == SubagentTailShape::runningTool ||
                          (shape == SubagentTailShape::unknown && current - *mtime < unknownTailActiveFor);
            if (!active) continue;
            eraseDismissed(key);
            // The old finish time goes too. If the journal still lists this sub-agent as finished,
            // it gets a new time below rather than being auto-closed at once by the old one.
            subDoneAt_.erase(id);
            TWDebugLog::log("tree: subagent revived " + id);
        }
        auto text = agentfiles::readFileBelow(entry.dir + "/" + entry.meta, subagentMetaLimit);
        if (!text) continue;
        auto meta = agenttext::parseJson(*text);
        if (!meta || !meta->is_object()) continue;

        auto mtime = agentfiles::modificationTime(jsonl);
        auto created = mtime ? services_.birthTime(jsonl) : std::nullopt;
        const std::string agentId = shortId(id);
        // Only workflow entries have a journal to ask; it overrides whatever the transcript tail
        // suggests.
        bool finished = entry.workflow && workflowFinishedIds(entry.dir).contains(agentId);
        // No modification date: infinitely old.
        auto since = mtime ? current - *mtime : Time::duration::max();
        auto shape = tailShape(jsonl, mtime);
        // A tail in mid-work counts as running until it has been silent for subagentStallAfter, an
        // unreadable one until unknownTailActiveFor. With no modification date the age is the
        // maximum duration, so both tests fail and the card is not running.
        bool running = !finished && !ended_ &&
                       (((shape == SubagentTailShape::generating || shape == SubagentTailShape::runningTool) &&
                         since < subagentStallAfter) ||
                        (shape == SubagentTailShape::unknown && since < unknownTailActiveFor));
        if (running) {
            subDoneAt_.erase(id);
        } else if (!subDoneAt_.contains(id)) {
            // Reached only on the first pass that finds the sub-agent stopped; later passes keep
            // the recorded time, so the auto-close delay runs from one fixed moment.
            auto shown = std::find_if(subagents_.begin(), subagents_.end(), [&](const Subagent& s) { return s.id == id; });
            bool wasRunning = shown != subagents_.end() && shown->running;
            bool stalled = !finished && (shape == SubagentTailShape::generating || shape == SubagentTailShape::runningTool);
            // A tail cut off in mid-work tells no finish time, so the moment of noticing stands
            // in. Otherwise the last write is the finish, or the present when there is no
            // transcript.
            subDoneAt_[id] = stalled ? current : mtime.value_or(current);
            // Only a real finish seen happening gets a pulse: not a stall, and not a sub-agent
            // that was already done when first listed.
            if (wasRunning && (shape == SubagentTailShape::done || finished)) stampPulse(key, current);
        }

        Subagent sub;
        sub.id = id;
        if (const auto* name = metaString(*meta, "name")) {
            sub.name = *name;
        } else if (entry.workflow) {
            // For a workflow `build` and the agent id `0123456789` the name reads `build ·
            // 01234567`.
            sub.name = *entry.workflow + " \u00B7 " + agenttext::prefixCharacters(agentId, 8);
        } else {
            sub.name = id;
        }
        if (const auto* desc = metaString(*meta, "description")) {
            sub.desc = *desc;
        } else if (entry.workflow) {
            sub.desc = subagentHeadDesc(jsonl);
        }
        if (const auto* model = metaString(*meta, "model")) {
            sub.model = *model;
        } else if (entry.workflow) {
            // Reads what the tailShape call above put in the cache, so it has to come after that
            // call.
            sub.model = tailModel(jsonl);
        }
        if (const auto* type = metaString(*meta, "customAgentType")) {
            sub.agentType = *type;
        } else if (const auto* plain = metaString(*meta, "agentType")) {
            sub.agentType = *plain;
        }
        if (sub.agentType == "workflow-subagent") sub.agentType = "workflow";
        sub.running = running;
        if (running) sub.phase = shape == SubagentTailShape::runningTool ? "running" : "thinking";
        // Each pass reads at most one window of the transcript, so the count of a long one catches
        // up over several passes.
        sub.tokensOut = tallyTokens(jsonl);
        sub.jsonlPath = jsonl;
        sub.startedAt = created;
        // The entry is sure to exist: the branch above either found one or has just set it.
        if (!running) sub.endedAt = subDoneAt_[id];
        list.push_back(std::move(sub));
    }
    autoCloseSubagents(list, current);
    // Pruning works on a copy so that a change is announced only when something was dropped. It
    // comes before the sort, which takes the pulses into account.
    if (!returnPulses_.empty()) {
        Pulses kept = returnPulses_;
        if (prunePulses(kept, current)) publish(returnPulses_, std::move(kept), &AgentTreeModel::returnPulsesChanged);
    }
    sortSubagents(list, returnPulses_, current);
    publish(subagents_, std::move(list), &AgentTreeModel::subagentsChanged);
}

// Dismisses each stopped card whose finish time is more than autoCloseAfter ago, then drops the
// dismissed ones from the list. A card without a recorded finish time stays, so callers fill
// subDoneAt_ first. With the setting off the list is left as it is.
void AgentTreeModel::autoCloseSubagents(std::vector<Subagent>& list, Time current) {
    if (!services_.autoCloseDone()) return;
    for (const auto& sub : list) {
        if (sub.running) continue;
        auto done = subDoneAt_.find(sub.id);
        if (done != subDoneAt_.end() && current - done->second > autoCloseAfter) insertDismissed("sub-" + sub.id);
    }
    std::erase_if(list, [this](const Subagent& s) { return dismissed_.contains("sub-" + s.id); });
}

// Takes finished cards whose running flag is already decided, and gives them the same revival,
// finish time, pulse, auto-close and order as scanSubagents does, without touching any transcript.
void AgentTreeModel::publishSubagents(std::vector<Subagent> list) {
    for (const auto& sub : list) {
        auto key = "sub-" + sub.id;
        if (!sub.running || !dismissed_.contains(key)) continue;
        eraseDismissed(key);
        subDoneAt_.erase(sub.id);
        TWDebugLog::log("tree: subagent revived " + sub.id);
    }
    // Has to follow the revival loop: by now just the cards that are not running can still be
    // dismissed.
    std::erase_if(list, [this](const Subagent& s) { return dismissed_.contains("sub-" + s.id); });
    const Time current = now();
    for (const auto& sub : list) {
        if (sub.running) {
            subDoneAt_.erase(sub.id);
        } else if (!subDoneAt_.contains(sub.id)) {
            auto shown = std::find_if(subagents_.begin(), subagents_.end(), [&](const Subagent& s) { return s.id == sub.id; });
            // No transcript date is consulted here, so the finish is the moment it was noticed.
            subDoneAt_[sub.id] = current;
            if (shown != subagents_.end() && shown->running) stampPulse("sub-" + sub.id, current);
        }
    }
    autoCloseSubagents(list, current);
    sortSubagents(list, returnPulses_, current);
    // Compared after sorting, so a list that differs only in the order it arrived in sends no
    // signal.
    if (list == subagents_) return;
    publish(subagents_, std::move(list), &AgentTreeModel::subagentsChanged);
}

// The tail is read again only when the modification time differs from the cached one. A failed
// read is not cached and is tried again on the next call, even if the file has not changed.
AgentTreeModel::SubagentTailShape AgentTreeModel::tailShape(const std::string& jsonl, std::optional<Time> mtime) {
    if (!mtime) return SubagentTailShape::unknown;
    if (auto cached = tailShapeCache_.find(jsonl); cached != tailShapeCache_.end() && cached->second.mtime == *mtime) {
        return cached->second.shape;
    }
    auto tail = readTranscriptTail(jsonl);
    if (!tail) return SubagentTailShape::unknown;
    tailShapeCache_[jsonl] = TailShapeEntry{*mtime, tail->shape, tail->model};
    return tail->shape;
}

// Never reads the file: it knows a model only after tailShape has read that transcript.
std::optional<std::string> AgentTreeModel::tailModel(const std::string& jsonl) const {
    auto cached = tailShapeCache_.find(jsonl);
    return cached == tailShapeCache_.end() ? std::nullopt : cached->second.model;
}

// The parsed journal is kept until its modification time changes. Without a journal the set is
// empty, and no agent counts as finished on its account.
std::set<std::string> AgentTreeModel::workflowFinishedIds(const std::string& dir) {
    const std::string path = dir + "/journal.jsonl";
    auto mtime = agentfiles::modificationTime(path);
    if (!mtime) return {};
    if (auto cached = workflowJournalCache_.find(path);
        cached != workflowJournalCache_.end() && cached->second.mtime == *mtime) {
        return cached->second.done;
    }
    auto done = readWorkflowFinishedIds(dir);
    workflowJournalCache_[path] = JournalEntry{*mtime, done};
    return done;
}

// Takes the first non-empty line of the first message: content of "\nFix the parser\nThen test"
// gives "Fix the parser". The result is cached for good once the first record held a message
// object, even if the text was empty; the earlier returns cache nothing, so they are tried again.
std::string AgentTreeModel::subagentHeadDesc(const std::string& jsonl) {
    if (auto cached = subagentHeadCache_.find(jsonl); cached != subagentHeadCache_.end()) return cached->second;
    const auto read = base::readFileWindow(jsonl, base::WindowAt::start, subagentHeadBytes);
    if (!read) return {};
    const std::string& head = read->bytes;
    auto lf = head.find('\n');
    // The first line is still being written or is longer than the window; parsing part of it would
    // fail.
    if (lf == std::string::npos) return {};
    auto record = agenttext::parseJson(std::string_view(head).substr(0, lf));
    if (!record || !record->is_object()) return {};
    auto message = record->find("message");
    if (message == record->end() || !message->is_object()) return {};
    std::string text;
    if (auto content = message->find("content"); content != message->end()) {
        if (content->is_string()) {
            text = content->get<std::string>();
        } else if (content->is_array()) {
            for (const auto& item : *content) {
                if (!item.is_object()) continue;
                if (const auto* t = agenttext::stringMember(item, "text")) {
                    text = *t;
                    break;
                }
            }
        }
    }
    std::string desc;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            desc = agenttext::prefixCharacters(agenttext::trimBlanksTabs(line), subagentDescLimit);
            break;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    subagentHeadCache_[jsonl] = desc;
    return desc;
}

// Counts only what was added since the last call. The offset stands just after the last complete
// line: with 100 new bytes whose last line feed is the 80th, it moves by 80, and the other 20 are
// read again next time.
std::int64_t AgentTreeModel::tallyTokens(const std::string& jsonl) {
    auto& tally = tokenTally_[jsonl];
    const auto file = base::openRegularFile(jsonl);
    if (!file) return tally.tokens;
    const auto size = static_cast<std::uint64_t>(file->status.st_size);
    if (tally.offset >= size) return tally.tokens;
    auto read =
        base::readAt(file->fd.get(), tally.offset, std::min<std::uint64_t>(transcriptWindow, size - tally.offset));
    if (!read || read->empty()) return tally.tokens;
    std::string& chunk = *read;
    const std::size_t got = chunk.size();
    auto lastLf = chunk.rfind('\n');
    // An unfinished line that is shorter than the window leaves the offset alone, so the line is
    // counted once, when it is whole.
    if (lastLf == std::string::npos) {
        // A line longer than one read would stop the tally here for good:
        // skip past it and count on from its end.
        if (got == transcriptWindow) {
            tally.offset += got;
            tally.skipping = true;
        }
        return tally.tokens;
    }
    chunk.resize(lastLf + 1);
    tally.offset += chunk.size();
    std::size_t start = 0;
    if (tally.skipping) {
        // Drops the rest of the overlong line up to its line feed, which must exist because lastLf
        // was found. If nothing follows it, the loop below does not run.
        start = chunk.find('\n') + 1;
        tally.skipping = false;
    }
    while (start < chunk.size()) {
        // The chunk was cut just after a line feed, so this search always succeeds.
        auto lf = chunk.find('\n', start);
        std::string_view line(chunk.data() + start, lf - start);
        start = lf + 1;
        // A bad byte costs its own line only.
        if (agenttext::isValidUtf8(line)) tally.tokens += lineTokens(line);
    }
    return tally.tokens;
}

}  // namespace tarnwick
