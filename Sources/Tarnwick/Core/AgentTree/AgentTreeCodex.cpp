// Codex and Gemini sessions of the tree: which thread or chat the pane works
// on (looked up on the adapter thread), the calls read from Codex rollouts,
// and the Codex threads a Claude agent consults over MCP.

#include <sys/stat.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/AgentTree/CodexStateDb.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

using nlohmann::json;

// Takes the first line that is not empty, cut to limit characters: "\n\nFix the build\nthen test"
// gives "Fix the build". An empty prompt, or one of line feeds only, gives the fallback.
std::string cardTitle(std::string_view prompt, std::string_view fallback, std::size_t limit) {
    std::size_t start = 0;
    while (start <= prompt.size()) {
        auto lf = prompt.find('\n', start);
        auto part = prompt.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (!part.empty()) return agenttext::prefixCharacters(part, limit);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return agenttext::prefixCharacters(fallback, limit);
}

// Null when the key is missing or holds something other than a string. The pointer leads into the
// JSON value and is valid only as long as that value lives.
const std::string* stringAt(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// A file that cannot be examined counts as 0 bytes, which makes the first read start at the
// beginning.
std::uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

// ---- Codex thread lookup

void AgentTreeModel::resolveCodexIfNeeded() {
    auto current = now();
    std::chrono::seconds interval = resolvedLookupInterval;
    // Until a rollout is known the wait doubles with each miss and then stays put: 0, 1, 2 and 3
    // misses give 1, 2, 4 and 8 seconds, and 10 misses still give 8.
    if (!codexRolloutPath_) interval = std::chrono::seconds(1 << std::min(codexResolveMisses_, 3));
    if (lastCodexResolveAt_ && current - *lastCodexResolveAt_ < interval) return;
    // Tested before the time is stamped, so a lookup turned away by a busy queue is tried at the
    // next refresh instead of waiting out the interval.
    if (adapterBusy_) return;
    auto* pane = sourcePane_.data();
    if (!pane) return;
    auto cwd = pane->cwd();
    if (!cwd) return;
    lastCodexResolveAt_ = current;
    std::optional<std::string> envThread;
    if (agentPid_ > 0) envThread = services_.environmentValue(agentPid_, "CODEX_THREAD_ID");
    auto bridgeThread = services_.codexBridgeThread();
    std::string home = services_.home();
    std::string folder = *cwd;
    // The job runs on the adapter thread and therefore captures plain values only. The model is
    // touched solely in the function it returns, which runs on the main thread.
    runAdapterJob([home, folder, envThread, bridgeThread]() -> AdapterApply {
        CodexStateDb db(home);
        auto row = db.resolveThread(bridgeThread, envThread, folder);
        std::vector<Subagent> children;
        if (row && row->id) children = db.childThreads(*row->id);
        return [row, children = std::move(children), folder](AgentTreeModel& model) mutable {
            // A thread without a rollout path counts as a miss, as there is nothing to read. A
            // miss leaves an earlier path in place.
            if (row && !row->rollout.empty()) {
                if (!model.codexRolloutPath_ || *model.codexRolloutPath_ != row->rollout) {
                    TWDebugLog::log("tree: codex thread=" + row->id.value_or("?") + " rollout=" + row->rollout);
                }
                model.codexResolveMisses_ = 0;
                model.codexRolloutPath_ = row->rollout;
                model.codexThreadId_ = row->id;
                if (row->name) model.publish(model.sessionName_, row->name, &AgentTreeModel::sessionNameChanged);
            } else {
                ++model.codexResolveMisses_;
                TWDebugLog::log("tree: codex resolve miss (cwd=" + folder + ")");
            }
            // Published after a miss as well; with no row the list is empty and earlier child
            // threads disappear from the tree.
            model.publishSubagents(std::move(children));
        };
    });
}

// ---- Rollout ingestion

void AgentTreeModel::rememberCell(std::map<std::string, std::string, std::less<>>& map,
                                  std::vector<std::string>& order, const std::string& key, const std::string& value) {
    // The order list mirrors the map's keys by first insertion. Storing a known key again changes
    // its value but not its age, so it is still dropped in its old turn when the map outgrows
    // codexCellMapLimit.
    if (!map.contains(key)) order.push_back(key);
    map[key] = value;
    while (map.size() > codexCellMapLimit && !order.empty()) {
        map.erase(order.front());
        order.erase(order.begin());
    }
}

// Reads what was added to a rollout since the last call and turns it into shells and cards. The
// first read of a path is a backfill: it covers at most the last rolloutBackfillWindow bytes,
// raises no pulses, and afterwards drops calls that were over long ago.
void AgentTreeModel::ingestCodexRollout(const std::string& path, const std::optional<std::string>& owner) {
    auto found = codexReaders_.find(path);
    bool backfill = found == codexReaders_.end();
    BoundedJSONLReader reader;
    if (backfill) {
        std::uint64_t size = fileSize(path);
        // The subtraction is on unsigned numbers and is reached only when size is larger than the
        // window, so it cannot wrap.
        reader = size <= rolloutBackfillWindow ? BoundedJSONLReader{}
                                               : BoundedJSONLReader::startingAt(path, size - rolloutBackfillWindow);
    } else {
        reader = found->second;
    }
    std::uint64_t before = reader.offset;
    int skippedBefore = reader.skippedLines;
    auto chunk = reader.read(path);
    // The reader was a copy until here. A failed read leaves the stored one alone, so the next
    // call starts from the same offset, or is a backfill again.
    if (!chunk) return;
    codexReaders_[path] = reader;
    if (reader.skippedLines > skippedBefore) {
        TWDebugLog::log("tree: codex oversized record skipped at=" + std::to_string(before) + " path=" + path);
    }
    // One call reads one bounded chunk. The rest is fetched through a queued refresh so the main
    // thread can handle other events in between. Requiring progress keeps a reader that is stuck
    // from asking for refreshes without end.
    if (sourcePane_ && reader.offset > before && reader.offset < reader.fileSize) {
        QPointer<AgentTreeModel> self(this);
        QMetaObject::invokeMethod(this, [self] { if (self) self->kickRefresh(); }, Qt::QueuedConnection);
    }
    const std::string& bytes = chunk.value();
    std::vector<std::string> remembered;
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto lf = bytes.find('\n', start);
        // A last piece without a line feed runs to the end of the chunk; empty lines are skipped.
        auto end = lf == std::string::npos ? bytes.size() : lf;
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (!line.empty()) ingestCodexLine(line, owner, backfill, remembered);
    }
    if (backfill) {
        // Only calls that have ended and began before this point are dropped. One still open stays
        // however old it is, and a missing start time counts as the oldest possible.
        Time cutoff = observationStartedAt_ - resultPulseWindow;
        for (const auto& id : remembered) {
            if (auto shell = toolShells_.find(id); shell != toolShells_.end()) {
                if (shell->second.endedAt && shell->second.startedAt.value_or(Time::min()) < cutoff) {
                    toolShells_.erase(shell);
                    removeAll(toolShellOrder_, id);
                }
            } else if (auto card = externalById_.find(id); card != externalById_.end()) {
                if (card->second.endedAt && card->second.startedAt.value_or(Time::min()) < cutoff) {
                    externalById_.erase(card);
                    removeAll(externalOrder_, id);
                }
            }
        }
    }
    // The order matters: new cards may match waiting prompts, a bind gives the card the thread id
    // that the model lookup needs, and publishing last shows both results at once.
    bindPendingBridgedPrompts();
    refreshBridgedClaudeModels();
    publishExternalCalls();
}

// Builds the card afresh, so a repeated id replaces the earlier card completely but keeps its
// place in the order. During a backfill the id is also remembered for the clean-up at the end.
void AgentTreeModel::putCodexClaudeCard(const std::string& id, const CodexClaudeCall& call, Time at, bool backfill,
                                        std::vector<std::string>& remembered, bool logLine) {
    if (!externalById_.contains(id)) externalOrder_.push_back(id);
    if (backfill) remembered.push_back(id);
    ExternalAgentCall card;
    card.id = id;
    card.agent = "claude";
    card.title = cardTitle(call.prompt, call.tool, titleLimit);
    card.model = call.model;
    card.prompt = call.prompt;
    card.threadId = call.sessionId;
    card.cwd = call.cwd;
    card.startedAt = at;
    card.via = ExternalAgentCall::Via::mcp;
    externalById_[id] = std::move(card);
    if (logLine && !backfill) {
        TWDebugLog::log("tree: codex\u2192claude call card=" + id + " tool=" + call.tool +
                        " model=" + call.model.value_or("-"));
    }
}

// Handles one rollout line. Calls open shells and cards under ids made from call_id, and outputs
// find them again through the same ids. Lines that do not parse or have another shape are skipped
// without a trace.
void AgentTreeModel::ingestCodexLine(const std::string& line, const std::optional<std::string>& owner, bool backfill,
                                     std::vector<std::string>& remembered) {
    auto record = agenttext::parseJson(line);
    if (!record || !record->is_object()) return;
    const auto* type = stringAt(*record, "type");
    auto payload = record->find("payload");
    if (!type || *type != "response_item" || payload == record->end() || !payload->is_object()) return;
    const auto* kind = stringAt(*payload, "type");
    const auto* callId = stringAt(*payload, "call_id");
    if (!kind || !callId) return;
    std::optional<Time> stamp;
    if (const auto* text = stringAt(*record, "timestamp")) stamp = LogTail::parseIso8601(*text);
    Time current = now();
    // A record without a readable timestamp is taken to have happened now.
    Time at = stamp.value_or(current);

    if (*kind == "custom_tool_call") {
        const auto* name = stringAt(*payload, "name");
        const auto* input = stringAt(*payload, "input");
        if (!name || *name != "exec" || !input) return;
        // Only the pane's own thread gets Claude cards; in a rollout with an owner, exec calls
        // yield shells alone.
        if (!owner) {
            auto calls = codexClaudeCalls(*input);
            for (std::size_t i = 0; i < calls.size(); ++i) {
                // The first card has no suffix: two Claude calls in call_1 become
                // codex-claude-call_1 and codex-claude-call_1#1. The output branch looks for both
                // forms.
                std::string id = "codex-claude-" + *callId + (i > 0 ? "#" + std::to_string(i) : "");
                putCodexClaudeCard(id, calls[i], at, backfill, remembered, true);
            }
        }
        auto commands = codexExecCommands(*input);
        for (std::size_t j = 0; j < commands.size(); ++j) {
            // Unlike the cards above, several commands are all numbered: one command in call_1 is
            // call_1, two are call_1#0 and call_1#1.
            std::string id = commands.size() == 1 ? *callId : *callId + "#" + std::to_string(j);
            if (backfill) remembered.push_back(id);
            if (!toolShells_.contains(id)) toolShellOrder_.push_back(id);
            toolShells_[id] = ToolShell{id, owner, commands[j], std::nullopt, at, std::nullopt, false};
        }
        return;
    }
    if (*kind == "function_call") {
        const auto* name = stringAt(*payload, "name");
        if (owner || !name) return;
        std::optional<std::string> arguments;
        if (const auto* text = stringAt(*payload, "arguments")) arguments = *text;
        // A wait has a call id of its own, but its output belongs to the exec that started the
        // cell. Say exec A reported cell 7 as running: wait W on cell 7 stores W to A, and W's
        // output then ends the shells of A.
        if (*name == "wait") {
            auto args = arguments ? agenttext::parseJson(*arguments) : std::nullopt;
            if (!args || !args->is_object()) return;
            std::optional<std::string> cell;
            if (auto c = args->find("cell_id"); c != args->end()) {
                // The cell id may be written as text or as a number; "7" and 7 both become "7", so
                // they meet in the map.
                if (c->is_string()) cell = c->get<std::string>();
                else if (c->is_number_integer()) cell = std::to_string(c->get<std::int64_t>());
            }
            if (!cell) return;
            if (auto exec = codexCellToCall_.find(*cell); exec != codexCellToCall_.end()) {
                rememberCell(codexWaitToCall_, codexWaitOrder_, *callId, exec->second);
            }
            return;
        }
        if (auto call = codexClaudeCall(*name, arguments)) {
            putCodexClaudeCard("codex-claude-" + *callId, *call, at, backfill, remembered, false);
        }
        return;
    }
    if (*kind != "custom_tool_call_output" && *kind != "function_call_output") return;
    auto outputIt = payload->find("output");
    auto text = codexOutputText(outputIt == payload->end() ? nullptr : &*outputIt);
    std::string target = *callId;
    if (auto wait = codexWaitToCall_.find(*callId); wait != codexWaitToCall_.end()) target = wait->second;
    if (text) {
        // The output only says that the command goes on, so nothing is ended. The cell is tied to
        // the original call, also when this output came from a wait.
        if (auto cell = codexRunningCellID(*text)) {
            rememberCell(codexCellToCall_, codexCellOrder_, *cell, target);
            return;
        }
    }
    for (auto& [id, shell] : toolShells_) {
        // The "#" in the prefix keeps call_1 from also ending call_10. The commands of one call
        // share its output, so they end together.
        if ((id == target || id.starts_with(target + "#")) && !shell.endedAt) shell.endedAt = at;
    }
    std::optional<ClaudeReply> reply;
    if (text) reply = codexClaudeReply(*text);
    std::string base = "codex-claude-" + target;
    std::vector<std::string> matches;
    for (const auto& [id, card] : externalById_) {
        if (id == base || id.starts_with(base + "#")) matches.push_back(id);
    }
    for (const auto& id : matches) {
        auto& card = externalById_[id];
        bool wasOpen = !card.endedAt;
        // An end already set, for example by a bridged Stop event, is kept; this output merely
        // confirms it.
        if (wasOpen) card.endedAt = at;
        card.confirmedEnd = true;
        card.activity.reset();
        if (reply) {
            // A lone card takes the reply directly. With several cards from one call, the reply
            // goes to a card only if its session id matches and no other card of the call has the
            // same id; otherwise no card shows it.
            bool apply = matches.size() == 1;
            if (!apply && reply->sessionId && card.threadId == reply->sessionId) {
                auto same = std::count_if(matches.begin(), matches.end(), [&](const std::string& other) {
                    return externalById_[other].threadId == reply->sessionId;
                });
                apply = same == 1;
            }
            if (apply) {
                if (reply->content) card.reply = agenttext::prefixCharacters(*reply->content, replyLimit);
                // Fills in a missing session id but never replaces a known one, which a bridged
                // link may already rely on.
                if (!card.threadId) card.threadId = reply->sessionId;
            }
        }
        // The end time comes from the record and may lie well in the past when a reader catches
        // up, so only a recent end flashes.
        if (!backfill && wasOpen && current - card.endedAt.value_or(Time::min()) < resultPulseWindow) {
            stampPulse("ext-" + id, current);
        }
    }
}

// Gives an empty object until a rollout is known and has been read successfully once.
nlohmann::json AgentTreeModel::codexReadProgress() const {
    json progress = json::object();
    if (!codexRolloutPath_) return progress;
    auto found = codexReaders_.find(*codexRolloutPath_);
    if (found == codexReaders_.end()) return progress;
    const auto& reader = found->second;
    progress["offset"] = reader.offset;
    progress["fileSize"] = reader.fileSize;
    progress["discardingLine"] = reader.discardingLine;
    progress["skippedLines"] = reader.skippedLines;
    progress["compactedLines"] = reader.compactedLines;
    return progress;
}

// ---- Gemini chat lookup

void AgentTreeModel::resolveGeminiIfNeeded() {
    auto current = now();
    std::chrono::seconds interval = geminiChatPath_ ? resolvedLookupInterval : geminiRetryInterval;
    if (lastGeminiResolveAt_ && current - *lastGeminiResolveAt_ < interval) return;
    // Same order as in the Codex lookup: a busy queue must not use up the interval, so the time is
    // stamped only after this test.
    if (adapterBusy_) return;
    auto* pane = sourcePane_.data();
    if (!pane) return;
    auto cwd = pane->cwd();
    if (!cwd) return;
    lastGeminiResolveAt_ = current;
    std::string home = services_.home();
    std::string folder = *cwd;
    runAdapterJob([home, folder]() -> AdapterApply {
        auto path = GeminiChats::geminiChatPath(home, folder);
        return [path](AgentTreeModel& model) {
            // Finding no chat keeps the previous one, and finding the same one again changes
            // nothing.
            if (!path || model.geminiChatPath_ == path) return;
            TWDebugLog::log("tree: gemini chat=" + *path);
            model.geminiChatPath_ = path;
        };
    });
}

// ---- MCP consults

void AgentTreeModel::probeMcpConsultsIfNeeded() {
    // Finds out which Codex threads an MCP server of this Claude agent is working on. The facts
    // are gathered on the main thread, files and database are read on the adapter thread, and
    // applyMcpConsultState compares the result with the cards.
    if (agentKind_ != AgentKind::claude) return;
    auto current = now();
    bool recent = std::any_of(externalCalls_.begin(), externalCalls_.end(), [&](const ExternalAgentCall& call) {
        return call.agent == "codex" && call.via == ExternalAgentCall::Via::mcp &&
               (!call.endedAt || current - *call.endedAt < mcpRecentWindow);
    });
    std::vector<pid_t> pids;
    bool codexServer = false;
    for (const auto& card : procs_) {
        if (card.kind != ProcKind::mcp || !card.pid || card.ended) continue;
        pids.push_back(*card.pid);
        if (card.command.find("codex") != std::string::npos) codexServer = true;
    }
    // Existing links keep the probe going even after the server has gone, since only further
    // probes can end them.
    if (!codexServer && !recent && mcpConsultLinks_.empty()) return;
    if (lastMcpProbeAt_ && current - *lastMcpProbeAt_ < mcpProbeInterval) return;
    if (adapterBusy_) return;
    lastMcpProbeAt_ = current;
    // Known thread ids and working folders narrow the database query, should the open files tell
    // nothing.
    std::set<std::string> known, cwds;
    for (const auto& [id, card] : externalById_) {
        if (card.agent != "codex" || card.via != ExternalAgentCall::Via::mcp) continue;
        if (card.threadId) known.insert(*card.threadId);
        if (card.cwd) cwds.insert(*card.cwd);
    }
    for (const auto& [thread, card] : mcpConsultLinks_) known.insert(thread);
    if (auto* pane = sourcePane_.data()) {
        if (auto cwd = pane->cwd()) cwds.insert(*cwd);
    }
    // The job gets its own copy of the cache, so the two threads never share the map.
    auto cache = mcpRolloutCache_;
    std::string home = services_.home();
    runAdapterJob([pids, known, cwds, cache, home]() -> AdapterApply {
        std::map<std::string, std::string> found;
        for (pid_t pid : pids) {
            std::vector<pid_t> procs{pid};
            // The rollout may be held open by a process the server started, so its direct children
            // are examined too.
            for (pid_t child : ProcessClassification::children(pid)) procs.push_back(child);
            for (pid_t proc : procs) {
                for (const auto& path : ProcessClassification::openFilePaths(proc)) {
                    if (auto thread = CodexThreads::codexThreadId(path)) found[*thread] = path;
                }
            }
        }
        // The database is only a fallback, because an open file is the more direct sign that a
        // thread is in use. Of its rows, those with a known id are accepted at any age, others
        // only within mcpRecentWindow.
        if (found.empty()) {
            auto rows = CodexStateDb(home).consultProbe(std::vector<std::string>(known.begin(), known.end()),
                                                        std::vector<std::string>(cwds.begin(), cwds.end()));
            double nowSeconds = secondsSince1970(std::chrono::system_clock::now());
            for (const auto& row : rows) {
                if (known.contains(row.id) || nowSeconds - row.recency < mcpRecentWindow.count()) {
                    found[row.id] = row.rollout;
                }
            }
        }
        std::vector<McpThreadState> threads;
        std::map<std::string, McpRolloutCacheEntry, std::less<>> newCache;
        for (const auto& [thread, path] : found) {
            struct stat st {};
            std::optional<Time> created;
            // If the file cannot be examined, the earliest time and size 0 stand in for its state.
            Time mtime = Time::min();
            std::uint64_t size = 0;
            if (::stat(path.c_str(), &st) == 0) {
                mtime = Time{} + std::chrono::seconds(st.st_mtim.tv_sec) +
                        std::chrono::duration_cast<Time::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
                size = static_cast<std::uint64_t>(st.st_size);
            }
            CodexTurnState turn;
            auto cached = cache.find(path);
            // Both time and size have to match before the parsed turn is reused; a change in
            // either causes the rollout to be read again.
            if (cached != cache.end() && cached->second.mtime == mtime && cached->second.size == size) {
                turn = cached->second.turn;
            } else {
                turn = codexRolloutTurnStateOfFile(path);
            }
            // Built from this probe's threads alone, so entries for rollouts no longer found fall
            // away when the new cache replaces the old.
            newCache[path] = McpRolloutCacheEntry{mtime, size, turn};
            threads.push_back(McpThreadState{thread, path, turn, created});
        }
        return [threads = std::move(threads), newCache = std::move(newCache)](AgentTreeModel& model) mutable {
            // Creation dates come through the model's file-date service.
            for (auto& thread : threads) thread.createdAt = model.services_.birthTime(thread.rollout);
            model.mcpRolloutCache_ = newCache;
            model.applyMcpConsultState(threads);
        };
    });
}

// Works in three passes whose order matters. Links of threads that went quiet are ended, links of
// active threads are checked and their cards reopened, and active threads still without a link
// then get a matching or a new card. The second pass may free a thread for the third.
void AgentTreeModel::applyMcpConsultState(const std::vector<McpThreadState>& threads) {
    // alive means the probe reported the thread, active that its turn is running, observed that
    // its turn state could be told at all.
    std::set<std::string> alive, active, observed;
    for (const auto& thread : threads) {
        alive.insert(thread.id);
        if (thread.turn.active) active.insert(thread.id);
        if (thread.turn.observed) observed.insert(thread.id);
    }
    // Iterates a copy, since links are erased on the way.
    for (const auto& [thread, cardId] : std::map<std::string, std::string, std::less<>>(mcpConsultLinks_)) {
        if (active.contains(thread)) continue;
        if (alive.contains(thread)) {
            // The thread is there but its rollout did not show whether a turn runs, so the link is
            // neither ended nor counted as missed.
            if (!observed.contains(thread)) continue;
        } else {
            // One probe can overlook a thread, so the first absence only sets the count to 1; the
            // second in a row makes it 2 and ends the consult.
            int misses = ++mcpConsultMisses_[thread];
            if (misses < 2) continue;
        }
        mcpConsultLinks_.erase(thread);
        mcpConsultMisses_.erase(thread);
        if (auto card = externalById_.find(cardId); card != externalById_.end()) {
            // A card that had already ended keeps its time and does not pulse again; only the
            // confirmation is added.
            bool endedHere = !card->second.endedAt;
            if (endedHere) card->second.endedAt = now();
            card->second.confirmedEnd = true;
            if (endedHere) {
                stampPulse("ext-" + cardId, now());
                TWDebugLog::log("tree: mcp consult finished thread=" + thread);
            }
        } else if (auto closed = closedExternal_.find(cardId); closed != closedExternal_.end()) {
            closed->second.confirmedEnd = true;
        }
    }
    // Being seen once resets the count, so only absences in direct succession add up.
    for (const auto& id : alive) mcpConsultMisses_.erase(id);
    for (const auto& [thread, cardId] : std::map<std::string, std::string, std::less<>>(mcpConsultLinks_)) {
        if (!active.contains(thread)) continue;
        if (auto card = externalById_.find(cardId); card != externalById_.end()) {
            // A confirmed end is final. The thread is evidently in a new turn, so the link is
            // dropped and the third pass looks for another card.
            if (card->second.confirmedEnd) {
                mcpConsultLinks_.erase(thread);
            } else if (card->second.endedAt) {
                // The end was not confirmed and the thread still works, so the card goes back to
                // running.
                card->second.endedAt.reset();
                TWDebugLog::log("tree: mcp consult still running thread=" + thread + " card=" + cardId +
                                " \u2014 \u5b9f\u884c\u4e2d\u3078\u623b\u3059");
            }
        } else if (auto closed = closedExternal_.find(cardId); closed != closedExternal_.end()) {
            if (closed->second.confirmedEnd) {
                mcpConsultLinks_.erase(thread);
            } else {
                // Copied before the revival, so the card no longer depends on its entry in
                // closedExternal_.
                auto card = closed->second;
                reviveClosedExternal(card);
                card.endedAt.reset();
                externalById_[cardId] = card;
                TWDebugLog::log("tree: mcp consult still running thread=" + thread + " card=" + cardId + " (revived)");
            }
        } else {
            // The card is in neither map any more; dropping the link lets the third pass give the
            // thread a new one.
            mcpConsultLinks_.erase(thread);
        }
    }
    for (const auto& thread : threads) {
        if (!thread.turn.active || mcpConsultLinks_.contains(thread.id)) continue;
        // Collected anew for each thread, because the pointers lead into maps that change at the
        // end of every round.
        std::vector<const ExternalAgentCall*> candidates;
        for (const auto& [id, card] : externalById_) candidates.push_back(&card);
        for (const auto& [id, card] : closedExternal_) candidates.push_back(&card);
        const ExternalAgentCall* best = nullptr;
        int bestScore = 0;
        for (const auto* card : candidates) {
            if (card->agent != "codex" || card->via != ExternalAgentCall::Via::mcp || card->confirmedEnd) continue;
            // Ranks how sure the match is: 3 for the same thread id, 2 for a start close to the
            // thread's creation, 1 for an open card when one of the two times is missing. A
            // different thread id, or times too far apart, rule the card out rather than lower its
            // score.
            int score = 0;
            if (card->threadId) {
                if (*card->threadId != thread.id) continue;
                score = 3;
            } else if (thread.createdAt && card->startedAt) {
                // Either time may come first, so the smaller is always taken from the larger.
                auto apart = *thread.createdAt > *card->startedAt ? *thread.createdAt - *card->startedAt
                                                                  : *card->startedAt - *thread.createdAt;
                if (apart >= mcpCreatedMatchWindow) continue;
                score = 2;
            } else {
                if (card->endedAt) continue;
                score = 1;
            }
            auto start = card->startedAt.value_or(Time::min());
            // Equal scores go to the later start: of two cards with score 2 begun at 10:00 and
            // 10:05, the second wins.
            if (!best || score > bestScore || (score == bestScore && start > best->startedAt.value_or(Time::min()))) {
                best = card;
                bestScore = score;
            }
        }
        if (!best) {
            // Confirmed cards were passed over above. If one for this thread ended at or after the
            // turn's start, that turn has been shown and needs no second card. Without a known
            // turn start, any confirmed card of the thread is enough.
            bool shown = std::any_of(candidates.begin(), candidates.end(), [&](const ExternalAgentCall* card) {
                return card->agent == "codex" && card->via == ExternalAgentCall::Via::mcp && card->confirmedEnd &&
                       card->threadId == thread.id &&
                       (!thread.turn.startedAt || card->endedAt.value_or(Time::min()) >= *thread.turn.startedAt);
            });
            if (shown) continue;
            ExternalAgentCall card;
            // The id depends only on the thread, so a later turn discovered this way replaces the
            // earlier probe card instead of adding one.
            card.id = "probe-" + thread.id;
            card.agent = "codex";
            std::string prompt = thread.turn.lastPrompt.value_or("");
            card.title = cardTitle(prompt, "codex", titleLimit);
            card.prompt = agenttext::prefixCharacters(prompt, promptLimit);
            card.startedAt = thread.turn.startedAt.value_or(now());
            card.via = ExternalAgentCall::Via::mcp;
            card.threadId = thread.id;
            if (!externalById_.contains(card.id)) externalOrder_.push_back(card.id);
            mcpConsultLinks_[thread.id] = card.id;
            TWDebugLog::log("tree: mcp consult discovered thread=" + thread.id + " card=" + card.id);
            externalById_[card.id] = std::move(card);
            continue;
        }
        // Copied because best points into one of the two maps, and both the revival and the store
        // below may change them.
        ExternalAgentCall card = *best;
        bool revived = closedExternal_.contains(card.id);
        if (revived) reviveClosedExternal(card);
        // Setting the id also reserves the card: another thread later in this loop sees a
        // different thread id and skips it.
        card.threadId = thread.id;
        card.endedAt.reset();
        mcpConsultLinks_[thread.id] = card.id;
        TWDebugLog::log("tree: mcp consult resumed thread=" + thread.id + " card=" + card.id +
                        (revived ? " (revived)" : ""));
        externalById_[card.id] = std::move(card);
    }
    // Published once, after all three passes, so that views do not see a card end and reopen
    // within one probe.
    publishExternalCalls();
}

}  // namespace tarnwick
