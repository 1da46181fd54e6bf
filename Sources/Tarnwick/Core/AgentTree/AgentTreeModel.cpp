/*
 * Keeps the cards of one pane's agent up to date. A timer and a file watcher both lead to
 * refresh(), which settles the agent's pid, follows its session files, scans processes and
 * publishes the results. Transcript lines pass through ingestTranscript() and ingestRecord() into
 * keyed tables, from which publishExternalCalls() builds the shown calls. Hook events enter the
 * same table and are later merged with the transcript's record. When the agent has gone the model
 * freezes with its last cards, and it thaws when one is found again. Dismissals are kept on the
 * pane as well, so they outlive a model.
 */
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentFiles.h"
#include "Tarnwick/Core/AgentActivity/AgentText.h"
#include "Tarnwick/Core/AgentActivity/LogTail.h"
#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/AgentDetect/TextRepair.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

// Models are held by weak pointers, so the entry of a destroyed one reads as null and does not
// dangle.
std::vector<QPointer<AgentTreeModel>>& liveTable() {
    static std::vector<QPointer<AgentTreeModel>> table;
    return table;
}

std::string labelFor(const std::optional<AgentInfo>& info) {
    if (!info) return "agent";
    switch (info->kind) {
        case AgentKind::claude: return "Claude Code";
        case AgentKind::codex: return "Codex CLI";
        case AgentKind::gemini: return "Gemini CLI";
    }
    return "agent";
}

// Counts UTF-8 characters by their first bytes; a byte of the form 10xxxxxx continues a character
// and is not counted. For "aéb", which has four bytes, and a limit of 2, the cut falls at byte 3,
// before the "b". A text within the limit comes back whole.
std::string prefix(std::string_view text, std::size_t characters) {
    // Cut at a character boundary, not inside a UTF-8 sequence.
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == characters) return std::string(text.substr(0, i));
            ++count;
        }
    }
    return std::string(text);
}

// The first non-empty line, split at LF.
std::optional<std::string> firstLine(std::string_view text) {
    std::size_t start = 0;
    // `start` may equal the size after a trailing LF; the part is then empty and the loop ends. So
    // "\n\nab" gives "ab", and "\n" gives nothing.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty()) return std::string(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// Null stands for a missing key and for a value that is not a string, so records of an unexpected
// shape are passed over without an exception. The pointer refers into `object` and must not
// outlive it.
const std::string* stringAt(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    if (const auto* text = stringAt(object, key)) return *text;
    return std::nullopt;
}

std::optional<AgentTreeModel::Time> fileBirthTime(const std::string& path) {
    // statx where the file system keeps a creation date; none elsewhere.
    QDateTime born = QFileInfo(QString::fromStdString(path)).birthTime();
    if (!born.isValid()) return std::nullopt;
    return AgentTreeModel::Time{} + std::chrono::milliseconds(born.toMSecsSinceEpoch());
}

}  // namespace

// The scan's tool shells come from the agent's own log: what is new in the
// transcript or rollouts is read into the model's table, which the scan
// then bounds and merges into the cards.
class AgentTreeModel::LogToolShells final : public ToolShellSource {
public:
    explicit LogToolShells(AgentTreeModel& model) : model_(model) {}
    void readNewToolShells(std::map<std::string, ToolShell>& shells, std::vector<std::string>& order) override {
        // The logs must be read before the copies are taken, or the scan would lag one pass
        // behind. Both outputs are replaced with the model's full tables, not just extended by
        // what is new.
        model_.readAgentLogs();
        shells = {model_.toolShells_.begin(), model_.toolShells_.end()};
        order = model_.toolShellOrder_;
    }

private:
    AgentTreeModel& model_;
};

// Gives each empty service a default, so a caller may replace some and leave out the rest. The
// order matters: the defaults come before the first use of a service, and the pane's dismissals
// before the first refresh(), so that closed cards do not show up again.
AgentTreeModel::AgentTreeModel(TreeSourcePane* source, Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), sourcePane_(source) {
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
    // Signal 0 only tests for existence and delivers nothing. The result is 0 or the errno, which
    // lets callers tell ESRCH, a process that is gone, from EPERM, one that lives but belongs to
    // another user.
    if (!services_.probe) services_.probe = [](pid_t pid) { return ::kill(pid, 0) == 0 ? 0 : errno; };
    if (!services_.sessionLookup) services_.sessionLookup = [](pid_t pid) { return AgentInfo::claudeSessionDir(pid); };
    if (!services_.schedule) {
        services_.schedule = [this](std::chrono::milliseconds delay, std::function<void()> run) {
            // With `this` as its context, Qt drops the pending call if the model is destroyed
            // first.
            QTimer::singleShot(delay, this, std::move(run));
        };
    }
    if (!services_.autoCloseDone) {
        services_.autoCloseDone = [] { return TreeSettings::agent().autoCloseDone(); };
    }
    if (!services_.sidebarOrderedPanes) services_.sidebarOrderedPanes = [] { return std::vector<TreeSourcePane*>{}; };
    if (!services_.home) services_.home = [] { return agentfiles::homeFolder(); };
    if (!services_.birthTime) services_.birthTime = fileBirthTime;
    if (!services_.codexBridgeThread) services_.codexBridgeThread = [] { return std::optional<std::string>(); };
    if (!services_.environmentValue) {
        services_.environmentValue = [](pid_t pid, std::string_view key) {
            return ProcessClassification::processEnvironmentValue(pid, key);
        };
    }
    if (!services_.processStart) {
        // An unreadable record and a time under one second after the epoch both give no value,
        // which projectCohabSessions() takes as a process that has gone.
        services_.processStart = [](pid_t pid) -> std::optional<Time> {
            auto record = ProcessInspector::statRecord(pid);
            if (!record) return std::nullopt;
            auto start = ProcessInspector::wallTime(record->startTicks);
            if (!start || start->time_since_epoch() < std::chrono::seconds(1)) return std::nullopt;
            return *start;
        };
    }
    if (!services_.processReader) services_.processReader = []() -> ProcessReader& { return ProcessReader::proc(); };
    if (!services_.detachedTable) {
        services_.detachedTable = []() -> DetachedTableSource& { return DetachedTableSource::shared(); };
    }
    logToolShells_ = std::make_unique<LogToolShells>(*this);
    // The scan gets a plain pointer to the log source, so the source is created first and stays
    // owned by the model.
    procScan_ = std::make_unique<ProcessCardScan>(procSnapshot_, services_.detachedTable(), logToolShells_.get());
    observationStartedAt_ = services_.now();
    if (source) {
        // Cards closed in an earlier tree on this pane stay closed in this one.
        for (const auto& key : source->treeDismissedCards()) dismissed_.insert(key);
        sourceTitle_ = source->displayTitle();
        auto info = source->agentInfo();
        agentLabel_ = labelFor(info);
        if (info) {
            modelSummary_ = info->summary();
            agentKind_ = info->kind;
        }
    }
    liveTable().emplace_back(this);
    // The first pass runs at once instead of after one interval. The watcher does not exist yet at
    // this point, which updateWatchPaths() allows for.
    refresh();
    timer_ = new QTimer(this);
    timer_->setInterval(refreshInterval);
    connect(timer_, &QTimer::timeout, this, &AgentTreeModel::refresh);
    timer_->start();
    // The callback holds a weak pointer instead of `this`, so a file event that comes after the
    // model's end does nothing.
    QPointer<AgentTreeModel> self(this);
    watcher_ = std::make_unique<FSEventsWatcher>([self] {
        if (self) self->kickRefresh();
    });
}

AgentTreeModel::~AgentTreeModel() {
    if (adapterThread_) {
        // A running job finishes first; its apply step is dropped with us.
        adapterThread_->quit();
        // Deleting a QThread that is still running aborts the program, so the wait has to come
        // before the deletes.
        adapterThread_->wait();
        delete adapterContext_;
        delete adapterThread_;
    }
    auto& table = liveTable();
    // The QPointer is cleared only later, in QObject's own destructor, so this model must be found
    // by its address and not only by a null test.
    std::erase_if(table, [this](const QPointer<AgentTreeModel>& m) { return m.isNull() || m.data() == this; });
}

// Returns a copy, so callers can loop over it while models are created or destroyed. An entry may
// still turn null during such a loop and has to be tested there.
std::vector<QPointer<AgentTreeModel>> AgentTreeModel::liveModels() {
    auto& table = liveTable();
    std::erase_if(table, [](const QPointer<AgentTreeModel>& m) { return m.isNull(); });
    return table;
}

// Splits an MCP tool name at its double underscores: "mcp__codex__codex-reply" gives "mcp",
// "codex" and "codex-reply", which makes it a codex call. With fewer than three parts, as in
// "mcp__gemini", there is no match. For gemini the server name is enough, while codex and claude
// also need a tool name that begins with their own.
std::optional<std::string> AgentTreeModel::externalAgentKind(std::string_view toolName) {
    if (!toolName.starts_with("mcp__")) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= toolName.size()) {
        auto at = toolName.find("__", start);
        auto part = toolName.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        // Empty parts, as four underscores in a row produce, are dropped and do not count toward
        // the three.
        if (!part.empty()) parts.push_back(part);
        if (at == std::string_view::npos) break;
        start = at + 2;
    }
    if (parts.size() < 3) return std::nullopt;
    if (parts[1] == "codex" && parts[2].starts_with("codex")) return "codex";
    if (parts[1] == "gemini") return "gemini";
    if (parts[1] == "claude" && parts[2].starts_with("claude")) return "claude";
    return std::nullopt;
}

// One full pass, run by the timer and by kickRefresh(). Later steps build on what earlier ones
// resolved: first the pane's data and the pid, then the session files of the agent's kind, then
// the cards. A frozen model does none of this and only looks for a living agent.
void AgentTreeModel::refresh() {
    auto* pane = sourcePane_.data();
    if (ended_) {
        if (!pane || !pane->agentInfo()) return;
        auto group = pane->foregroundProcessGroup();
        // Thawing takes both an agent detected on the pane and a foreground group that the probe
        // finds alive.
        if (!group || *group <= 0 || services_.probe(*group) != 0) return;
        TWDebugLog::log("tree: unfreeze (agent alive) pid=" + std::to_string(*group));
        publish(ended_, false, &AgentTreeModel::endedChanged);
        endedAt_.reset();
        // The same pid keeps the session state and the cards from before the freeze; a different
        // pid starts over.
        if (*group != agentPid_) {
            resetSessionState("unfreeze pid " + std::to_string(agentPid_) + " \u2192 " + std::to_string(*group));
        }
        agentPid_ = *group;
        // The cards are left to the next pass, which finds the flag down and the pid set.
        return;
    }
    if (pane) {
        publish(sourceTitle_, pane->displayTitle(), &AgentTreeModel::sourceTitleChanged);
        publish(activity_, pane->agentPresentationActivity(), &AgentTreeModel::activityChanged);
        if (auto info = pane->agentInfo()) {
            publish(agentLabel_, labelFor(info), &AgentTreeModel::agentLabelChanged);
            publish(modelSummary_, info->summary(), &AgentTreeModel::modelSummaryChanged);
            auto group = pane->foregroundProcessGroup();
            // While the shell itself is in the foreground there is no new pid to take, so the last
            // known one stays.
            if (group && *group >= 1 && *group != pane->shellPid()) agentPid_ = *group;
            // Session paths, read offsets and cards belong to the old kind of agent. The reset
            // comes before the new kind is stored, because the log line names both.
            if (info->kind != agentKind_) {
                resetSessionState("kind " + std::string(agentKindName(agentKind_)) + " \u2192 " +
                                  std::string(agentKindName(info->kind)));
                agentKind_ = info->kind;
            }
            agentMissingSince_.reset();
        } else {
            auto current = now();
            // Detection may drop out for a moment. The tree freezes only after the agent has been
            // missing for longer than agentGoneGrace without a break, since one sighting clears
            // the mark.
            if (!agentMissingSince_) agentMissingSince_ = current;
            auto gone = current - *agentMissingSince_;
            if (gone > agentGoneGrace) {
                auto seconds = std::chrono::duration_cast<std::chrono::seconds>(gone).count();
                TWDebugLog::log("tree: freeze (agent gone " + std::to_string(seconds) + "s)");
                agentMissingSince_.reset();
                freeze();
                return;
            }
        }
    }
    if (agentPid_ <= 0) return;
    if (services_.probe(agentPid_) == ESRCH) {
        // A dead pid does not freeze the tree while the pane still reports an agent. The pid is
        // dropped, and a later pass can take a new one from the foreground group.
        if (pane && pane->agentInfo()) {
            TWDebugLog::log("tree: stale pid=" + std::to_string(agentPid_) +
                            " (agent still detected) \u2014 refreeze averted");
            agentPid_ = 0;
        } else {
            freeze();
        }
        return;
    }
    if (agentKind_ == AgentKind::claude) {
        followClaude();
    } else {
        // These kinds take the working folder from the pane, whereas followClaude() takes it from
        // the session record.
        agentCwd_ = pane ? pane->cwd() : std::nullopt;
        if (agentKind_ == AgentKind::codex) resolveCodexIfNeeded();
        if (agentKind_ == AgentKind::gemini) resolveGeminiIfNeeded();
    }
    scanProcs();
    // Has to run before publishExternalCalls(), which shows only what is in the table by then.
    projectCohabSessions();
    // Every kind's pulses age out here, not only in the Claude sub-agent scan.
    if (!returnPulses_.empty()) {
        Pulses kept = returnPulses_;
        if (AgentTreeRecords::prunePulses(kept, now())) publish(returnPulses_, std::move(kept), &AgentTreeModel::returnPulsesChanged);
    }
    publishExternalCalls();
    publishPeerSessions();
    probeMcpConsultsIfNeeded();
    scanTodos();
    refreshLog();
    // Comes last because the folders to watch follow from the paths resolved during this pass.
    updateWatchPaths();
}

// Reads the agent's main log and those of its sub-agents into the model's tables. The scan calls
// it through LogToolShells. For gemini it reads nothing.
void AgentTreeModel::readAgentLogs() {
    if (agentKind_ == AgentKind::codex) {
        if (codexRolloutPath_) ingestCodexRollout(*codexRolloutPath_, std::nullopt);
        // The loop runs over a copy, so a change to subagents_ while a log is being read cannot
        // invalidate it.
        for (const auto& sub : std::vector<Subagent>(subagents_)) {
            if (sub.rolloutFormat) ingestCodexRollout(sub.jsonlPath, sub.id);
        }
        return;
    }
    if (agentKind_ != AgentKind::claude || !sessionDir_) return;
    // The main transcript is taken up at its current end. A sub-agent's transcript is read from
    // the beginning only if the sub-agent is running when its file is first met.
    ingestTranscript(*sessionDir_ + ".jsonl", std::nullopt, false);
    for (const auto& sub : std::vector<Subagent>(subagents_)) ingestTranscript(sub.jsonlPath, sub.id, sub.running);
}

// Keeps the folder as long as it exists and was resolved less than tasksResolveInterval ago.
// Without a valid folder the interval does not apply, and each call searches again.
void AgentTreeModel::resolveTasksDirIfNeeded() {
    auto current = now();
    if (tasksDir_ && agentfiles::isDirectory(*tasksDir_) && lastTasksResolveAt_ &&
        current - *lastTasksResolveAt_ < tasksResolveInterval) {
        return;
    }
    lastTasksResolveAt_ = current;
    tasksDir_ = TeamTasks::resolveTasksDir(agentCwd_, services_.home(), current);
}

void AgentTreeModel::updateWatchPaths() {
    // There is no watcher during the constructor's first refresh() and none after shutdown().
    if (!watcher_) return;
    std::vector<std::string> paths;
    auto parentOf = [](const std::string& path) {
        auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    };
    if (agentKind_ == AgentKind::claude) {
        if (sessionDir_) paths.push_back(parentOf(*sessionDir_));
        if (tasksDir_) paths.push_back(*tasksDir_);
    } else if (agentKind_ == AgentKind::gemini) {
        if (geminiChatPath_) paths.push_back(parentOf(*geminiChatPath_));
    } else if (agentKind_ == AgentKind::codex) {
        if (codexRolloutPath_) paths.push_back(parentOf(*codexRolloutPath_));
        // Sub-agents that are threads of their own write their own rollouts.
        for (const auto& sub : subagents_) {
            if (sub.rolloutFormat) paths.push_back(parentOf(sub.jsonlPath));
        }
    }
    watcher_->watch(std::move(paths));
}

// Takes the session folder, the name and the working folder from a lookup by pid. When that finds
// nothing, the plain session record can still supply name and working folder, and sessionDir_
// keeps its last value, so the same transcript is followed further.
void AgentTreeModel::followClaude() {
    if (auto found = services_.sessionLookup(agentPid_)) {
        if (!sessionDir_ || *sessionDir_ != found->dir) {
            TWDebugLog::log("tree: session dir switch " + sessionDir_.value_or("nil") + " \u2192 " + found->dir);
            // Read offsets are kept by path, so a switch needs no reset, and a switch back resumes
            // where reading stopped.
            sessionDir_ = found->dir;
        }
        publish(sessionName_, found->session.name, &AgentTreeModel::sessionNameChanged);
        agentCwd_ = found->session.cwd;
    } else if (auto session = AgentInfo::claudeSession(agentPid_, std::nullopt)) {
        publish(sessionName_, session->name, &AgentTreeModel::sessionNameChanged);
        agentCwd_ = session->cwd;
    }
    // The search for the tasks folder uses agentCwd_, which was updated just above.
    resolveTasksDirIfNeeded();
    scanSubagents();
}

// Limits refreshes caused by file events to one per kickInterval without losing the last change. A
// kick that comes too early schedules one delayed refresh for the rest of the interval, and
// further kicks until then are absorbed by it. If the interval were 500 ms and the last kick 200
// ms ago, the wait would be 300 ms.
void AgentTreeModel::kickRefresh() {
    auto current = now();
    if (current - lastKickAt_ >= kickInterval) {
        lastKickAt_ = current;
        refresh();
        return;
    }
    if (kickScheduled_) return;
    kickScheduled_ = true;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kickInterval - (current - lastKickAt_));
    QPointer<AgentTreeModel> self(this);
    services_.schedule(wait, [self] {
        if (!self) return;
        // Cleared before refresh(), so that a file change during the pass can schedule the next
        // one.
        self->kickScheduled_ = false;
        self->lastKickAt_ = self->now();
        self->refresh();
    });
}

// Marks what still counts as running as ended, with one common time, and leaves the cards in
// place. Entries that already have an end keep it.
void AgentTreeModel::freeze() {
    auto at = now();
    publish(ended_, true, &AgentTreeModel::endedChanged);
    endedAt_ = at;
    publish(activity_, std::string("ended"), &AgentTreeModel::activityChanged);
    for (auto& [id, call] : externalById_) {
        if (!call.endedAt) call.endedAt = at;
    }
    publishExternalCalls();
    auto subs = subagents_;
    for (auto& sub : subs) {
        if (!sub.running) continue;
        sub.running = false;
        if (!sub.endedAt) sub.endedAt = at;
        // A time noted earlier for this sub-agent is kept, since try_emplace() does not overwrite.
        subDoneAt_.try_emplace(sub.id, at);
    }
    publish(subagents_, std::move(subs), &AgentTreeModel::subagentsChanged);
    auto cards = procs_;
    for (auto& card : cards) {
        if (card.ended) continue;
        card.ended = true;
        card.endedAt = at;
        card.stopping = false;
    }
    publish(procs_, std::move(cards), &AgentTreeModel::procsChanged);
}

// Forgets the session when the agent's pid or kind has changed. The published lists and the tables
// behind them go together, because a table left filled would bring old cards back at the next
// publish. Dismissals stay, and agentPid_ is left to the callers.
void AgentTreeModel::resetSessionState(const std::string& reason) {
    TWDebugLog::log("tree: reset session state (" + reason + ")");
    publish(subagents_, {}, &AgentTreeModel::subagentsChanged);
    publish(procs_, {}, &AgentTreeModel::procsChanged);
    publish(todos_, {}, &AgentTreeModel::todosChanged);
    publish(externalCalls_, {}, &AgentTreeModel::externalCallsChanged);
    publish(peerSessions_, {}, &AgentTreeModel::peerSessionsChanged);
    publish(logRows_, {}, &AgentTreeModel::logRowsChanged);
    publish(returnPulses_, {}, &AgentTreeModel::returnPulsesChanged);
    publish(logTarget_, {}, &AgentTreeModel::logTargetChanged);
    subDoneAt_.clear();
    toolShells_.clear();
    toolShellOrder_.clear();
    // Without its offset a transcript counts as new and is taken up again by the rule for first
    // contact in ingestTranscript().
    transcriptOffsets_.clear();
    skippingRecord_.clear();
    procOwners_.clear();
    tokenTally_.clear();
    tailShapeCache_.clear();
    peerById_.clear();
    peerAliases_.clear();
    externalById_.clear();
    externalOrder_.clear();
    closedExternal_.clear();
    mcpConsultLinks_.clear();
    mcpConsultMisses_.clear();
    codexReaders_.clear();
    codexRolloutPath_.reset();
    codexThreadId_.reset();
    codexResolveMisses_ = 0;
    lastCodexResolveAt_.reset();
    geminiChatPath_.reset();
    lastGeminiResolveAt_.reset();
    // These sessions live on the pane and not in the model; left there, the next
    // projectCohabSessions() would turn them into cards again.
    if (auto* pane = sourcePane_.data()) pane->clearTreeCohabSessions();
    procScan_->orphanProcs.clear();
    procSnapshotReady_ = false;
    sessionDir_.reset();
    tasksDir_.reset();
    lastTasksResolveAt_.reset();
    publish(sessionName_, {}, &AgentTreeModel::sessionNameChanged);
    agentMissingSince_.reset();
}

// Stops both sources of refreshes. A second call finds the pointers null and does nothing.
void AgentTreeModel::shutdown() {
    if (timer_) {
        timer_->stop();
        // Deferred, so that the timer is not destroyed while its own timeout signal may still be
        // on the stack.
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (watcher_) {
        watcher_->watch({});
        watcher_.reset();
    }
}

// Closes a sub-agent's card together with the process cards it owns. The key goes into the model's
// set and the pane's, so the card also stays closed in later trees on the pane.
void AgentTreeModel::dismissSubagent(const std::string& id) {
    auto key = "sub-" + id;
    dismissed_.insert(key);
    if (auto* pane = sourcePane_.data()) pane->treeDismissedCards().insert(key);
    auto subs = subagents_;
    std::erase_if(subs, [&](const Subagent& s) { return s.id == id; });
    publish(subagents_, std::move(subs), &AgentTreeModel::subagentsChanged);
    // The ids are collected first, because dismissProc() replaces procs_ and would invalidate a
    // loop over it.
    std::vector<std::string> owned;
    for (const auto& card : procs_) {
        if (card.owner == id) owned.push_back(card.id);
    }
    for (const auto& procId : owned) dismissProc(procId);
}

void AgentTreeModel::dismissProc(const std::string& id) {
    auto key = "proc-" + id;
    dismissed_.insert(key);
    if (auto* pane = sourcePane_.data()) pane->treeDismissedCards().insert(key);
    auto cards = procs_;
    std::erase_if(cards, [&](const ChildProc& c) { return c.id == id; });
    publish(procs_, std::move(cards), &AgentTreeModel::procsChanged);
    procOwners_.erase(id);
    // The card id of a tool shell is "tool-" plus the id of its tool use, so "tool-abc" removes
    // the shell "abc" from the tables that the scan is given.
    if (id.starts_with("tool-")) {
        auto toolId = id.substr(5);
        toolShells_.erase(toolId);
        removeAll(toolShellOrder_, toolId);
    }
}

void AgentTreeModel::dismissExternal(const std::string& id) {
    auto key = "ext-" + id;
    dismissed_.insert(key);
    if (auto* pane = sourcePane_.data()) pane->treeDismissedCards().insert(key);
    if (auto it = externalById_.find(id); it != externalById_.end()) {
        // Stashed before it is erased, so that a background result arriving later still finds the
        // call.
        stashClosedExternal(it->second);
        externalById_.erase(it);
    }
    removeAll(externalOrder_, id);
    // The shown list is cut directly and not through publishExternalCalls(), so closing one card
    // neither sorts the others anew nor closes them automatically.
    auto calls = externalCalls_;
    std::erase_if(calls, [&](const ExternalAgentCall& c) { return c.id == id; });
    publish(externalCalls_, std::move(calls), &AgentTreeModel::externalCallsChanged);
}

// Keeps closed calls up to closedExternalLimit. Beyond that the one with the earliest start is
// dropped, and a call without a start time counts as the earliest. A single removal is enough, as
// one call adds at most one entry.
void AgentTreeModel::stashClosedExternal(const ExternalAgentCall& call) {
    closedExternal_[call.id] = call;
    if (closedExternal_.size() <= closedExternalLimit) return;
    auto oldest = std::min_element(closedExternal_.begin(), closedExternal_.end(), [](const auto& a, const auto& b) {
        return a.second.startedAt.value_or(Time::min()) < b.second.startedAt.value_or(Time::min());
    });
    closedExternal_.erase(oldest);
}

// Undoes a dismissal. The key must leave both sets: publishExternalCalls() would drop the card
// again because of the model's, and a new tree would inherit the pane's. Showing the card is left
// to the caller.
void AgentTreeModel::reviveClosedExternal(const ExternalAgentCall& call) {
    closedExternal_.erase(call.id);
    auto key = "ext-" + call.id;
    dismissed_.erase(key);
    if (auto* pane = sourcePane_.data()) pane->treeDismissedCards().erase(key);
    if (!externalById_.contains(call.id)) externalOrder_.push_back(call.id);
    externalById_[call.id] = call;
}

// Builds the shown list from externalOrder_ and externalById_. Dismissed calls are removed from
// the table on the way, which also catches one that was entered again after it had been closed.
void AgentTreeModel::publishExternalCalls() {
    auto current = now();
    bool autoClose = services_.autoCloseDone();
    std::vector<ExternalAgentCall> list;
    for (const auto& id : externalOrder_) {
        auto it = externalById_.find(id);
        if (it == externalById_.end()) continue;
        auto key = "ext-" + id;
        if (dismissed_.contains(key)) {
            externalById_.erase(it);
            continue;
        }
        // Automatic closing does the same as closing by hand: the key is noted on model and pane,
        // and the call is stashed so that it can still receive a reply.
        if (autoClose && it->second.endedAt && current - *it->second.endedAt > autoCloseAfter) {
            dismissed_.insert(key);
            if (auto* pane = sourcePane_.data()) pane->treeDismissedCards().insert(key);
            stashClosedExternal(it->second);
            externalById_.erase(it);
            continue;
        }
        list.push_back(it->second);
    }
    // The order list is cleaned after the loop, since erasing from it earlier would invalidate the
    // iteration.
    std::erase_if(externalOrder_, [this](const std::string& id) { return !externalById_.contains(id); });
    sortExternalCalls(list, returnPulses_, current);
    // Views redraw on every signal; an unchanged list must not cause one.
    if (list == externalCalls_) return;
    publish(externalCalls_, std::move(list), &AgentTreeModel::externalCallsChanged);
}

void AgentTreeModel::applyExternalAgentHook(const std::string& event, const std::string& agent,
                                            const HookCodableValue* input) {
    std::optional<nlohmann::json> json;
    // Input that is not an object is passed on as no input at all.
    if (input && input->object()) json = input->toJson();
    applyExternalAgentHook(event, agent, json);
}

// Tracks a call from hook events alone. PreToolUse opens a provisional card, and an event of
// another name ends the newest open one of that agent. When the transcript's record is read,
// applyToolUse() puts a card under the tool's own id in its place.
void AgentTreeModel::applyExternalAgentHook(const std::string& event, const std::string& agent,
                                            const std::optional<nlohmann::json>& input) {
    auto current = now();
    auto inputString = [&](const char* key) -> std::optional<std::string> {
        if (!input || !input->is_object()) return std::nullopt;
        return optionalString(*input, key);
    };
    if (event == "PreToolUse") {
        // If an mcp card of this agent is already running, no provisional one is added; the
        // transcript may have been read before the hook arrived.
        for (const auto& [id, call] : externalById_) {
            if (call.agent == agent && !call.endedAt && call.via == ExternalAgentCall::Via::mcp) return;
        }
        std::string prompt = inputString("prompt").value_or("");
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(current.time_since_epoch()).count();
        ExternalAgentCall call;
        // An id looks like "hook-codex-1700000000000", with the time in milliseconds. The "hook-"
        // at its start marks the card as provisional for the searches below and in applyToolUse().
        call.id = "hook-" + agent + "-" + std::to_string(millis);
        call.agent = agent;
        // A prompt without a non-empty line leaves the agent's name as the title.
        call.title = prefix(firstLine(prompt).value_or(agent), titleLimit);
        call.model = inputString("model");
        call.prompt = prefix(prompt, promptLimit);
        call.startedAt = current;
        call.via = ExternalAgentCall::Via::mcp;
        call.threadId = inputString("threadId");
        call.cwd = inputString("cwd");
        externalOrder_.push_back(call.id);
        TWDebugLog::log("tree: external hook start agent=" + agent + " card=" + call.id);
        externalById_[call.id] = std::move(call);
        publishExternalCalls();
        return;
    }
    // Searched from the newest card back. Cards that came from the transcript are skipped, as
    // applyToolResult() ends those.
    for (auto it = externalOrder_.rbegin(); it != externalOrder_.rend(); ++it) {
        if (!it->starts_with("hook-")) continue;
        auto found = externalById_.find(*it);
        if (found == externalById_.end() || found->second.agent != agent || found->second.endedAt) continue;
        auto& call = found->second;
        auto elapsed = call.startedAt ? current - *call.startedAt : Time::duration::zero();
        call.endedAt = current;
        std::string id = call.id;
        // A call shorter than longHookCall gets a return pulse. For a longer one the time of the
        // last consult probe is forgotten instead.
        if (elapsed >= longHookCall) {
            lastMcpProbeAt_.reset();
        } else {
            stampPulse("ext-" + id, current);
        }
        TWDebugLog::log("tree: external hook done agent=" + agent + " card=" + id + " elapsed=" +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + "s");
        publishExternalCalls();
        return;
    }
}

// A new pulse under a key that already has one replaces its time.
void AgentTreeModel::stampPulse(const std::string& key, Time at) {
    Pulses next = returnPulses_;
    next[key] = at;
    publish(returnPulses_, std::move(next), &AgentTreeModel::returnPulsesChanged);
}

void AgentTreeModel::setSubagents(std::vector<Subagent> list) {
    publish(subagents_, std::move(list), &AgentTreeModel::subagentsChanged);
}

void AgentTreeModel::setProcs(std::vector<ChildProc> list) {
    publish(procs_, std::move(list), &AgentTreeModel::procsChanged);
}

void AgentTreeModel::setLogTarget(std::optional<std::string> target) {
    publish(logTarget_, std::move(target), &AgentTreeModel::logTargetChanged);
}

// Reads the complete lines added since the last call and passes them to ingestRecord(). One call
// reads at most transcriptWindow bytes, so a larger backlog is worked off over several passes. On
// first contact `backfillFromStart` decides between the beginning of the file and its current end.
void AgentTreeModel::ingestTranscript(const std::string& path, const std::optional<std::string>& owner,
                                      bool backfillFromStart) {
    auto known = transcriptOffsets_.find(path);
    if (known == transcriptOffsets_.end()) {
        if (!backfillFromStart) {
            const auto first = base::openRegularFile(path);
            // If the file cannot be opened yet the offset is 0, so a transcript that appears later
            // is read from its beginning.
            transcriptOffsets_[path] = first ? static_cast<std::uint64_t>(first->status.st_size) : 0;
            // History is not replayed, but the peers it names are.
            if (!owner) backfillPeerMessages(path);
            return;
        }
        known = transcriptOffsets_.emplace(path, 0).first;
    }
    // A pipe in the transcript's place is never waited on.
    const auto file = base::openRegularFile(path);
    if (!file) return;
    const auto size = static_cast<std::uint64_t>(file->status.st_size);
    std::uint64_t offset = known->second;
    if (size == offset) return;
    // The file was cut or replaced. Reading goes on from its new end, and what it holds now is not
    // read.
    if (size < offset) {
        known->second = size;
        return;
    }
    auto read = base::readAt(file->fd.get(), offset, std::min<std::uint64_t>(transcriptWindow, size - offset));
    if (!read || read->empty()) return;
    std::string& chunk = *read;
    const std::size_t got = chunk.size();
    auto lastLf = chunk.rfind('\n');
    if (lastLf == std::string::npos) {
        // A full window without a line end is one record too long to ever
        // fit: skip it up to its line end, or the transcript stops being
        // followed here for good.
        if (got == transcriptWindow) {
            if (skippingRecord_.insert(path).second) {
                TWDebugLog::log("tree: transcript record over 4 MiB skipped in " + path);
            }
            known->second = offset + got;
        }
        // Short of a full window, the last line is still being written. The offset stays, so the
        // next call reads that line whole.
        return;
    }
    // Only whole lines are consumed. With offset 100 and the bytes "ab\ncd" the chunk is cut to 3
    // bytes and the offset becomes 103, so "cd" is read again once its line is complete.
    chunk.resize(lastLf + 1);
    known->second = offset + chunk.size();
    std::size_t start = 0;
    if (skippingRecord_.erase(path) > 0) start = chunk.find('\n') + 1;  // the skipped record's tail
    while (start < chunk.size()) {
        // The chunk ends in LF at this point, so the search always finds one.
        auto end = chunk.find('\n', start);
        std::string_view line(chunk.data() + start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // One bad line costs only itself, never its neighbours in the chunk.
        if (!agenttext::isValidUtf8(line)) continue;
        ingestRecord(std::string(line), owner);
    }
}

// Sorts one transcript line by its type. Assistant records carry tool uses, user records carry
// tool results or a message from another session, and queue operations may carry the outcome of a
// background task. Records of other shapes are dropped without a message.
void AgentTreeModel::ingestRecord(const std::string& line, const std::optional<std::string>& owner) {
    auto record = base::parseAgentJson(line);
    if (!record.is_object()) return;
    // A record without a readable timestamp counts as happening now.
    Time at = now();
    if (const auto* stamp = stringAt(record, "timestamp")) {
        if (auto parsed = LogTail::parseIso8601(*stamp)) at = *parsed;
    }
    const auto* type = stringAt(record, "type");
    // Notifications are looked for only in the main transcript, which has no owner. Queued text
    // that is not a notification falls through to the tests below.
    if (!owner && type && *type == "queue-operation") {
        const auto* operation = stringAt(record, "operation");
        const auto* text = stringAt(record, "content");
        if (operation && *operation == "enqueue" && text) {
            if (auto notification = parseTaskNotification(*text)) {
                noteBackgroundTaskResult(*notification, at);
                return;
            }
        }
    }
    auto message = record.find("message");
    if (!type || message == record.end() || !message->is_object()) return;
    auto content = message->find("content");
    if (*type == "assistant") {
        if (content == message->end() || !content->is_array()) return;
        for (const auto& item : *content) {
            if (!item.is_object()) continue;
            const auto* itemType = stringAt(item, "type");
            const auto* name = stringAt(item, "name");
            const auto* id = stringAt(item, "id");
            auto input = item.find("input");
            // An item that lacks a name, an id or an input object is skipped alone, and the rest
            // of the message still counts.
            if (!itemType || *itemType != "tool_use" || !name || !id || input == item.end() || !input->is_object()) {
                continue;
            }
            applyToolUse(*name, *id, *input, owner, at);
        }
    } else if (*type == "user") {
        // Plain text content holds no tool results, but in the main transcript it can be a message
        // from a peer session.
        if (!owner && content != message->end() && content->is_string()) {
            if (auto parsed = parseCrossSessionMessage(content->get_ref<const std::string&>())) {
                notePeerMessage(parsed->peer, false, parsed->body, at, parsed->address);
            }
            return;
        }
        if (content == message->end() || !content->is_array()) return;
        for (const auto& item : *content) {
            if (!item.is_object()) continue;
            const auto* itemType = stringAt(item, "type");
            const auto* id = stringAt(item, "tool_use_id");
            if (!itemType || *itemType != "tool_result" || !id) continue;
            // A result without content still ends its call, so a null body is passed on.
            auto body = item.find("content");
            applyToolResult(*id, body == item.end() ? nullptr : &*body, at);
        }
    }
}

// Enters one tool use into the tables. Bash commands become tool shells whoever ran them, while
// external calls and peer messages count only for the main agent. External calls are filed under
// the tool's own id, because applyToolResult() looks them up by it.
void AgentTreeModel::applyToolUse(const std::string& name, const std::string& id, const nlohmann::json& input,
                                  const std::optional<std::string>& owner, Time at) {
    if (name == "Bash") {
        if (const auto* command = stringAt(input, "command")) {
            // Reading the same id again replaces the entry but does not give it a second place in
            // the order.
            if (!toolShells_.contains(id)) toolShellOrder_.push_back(id);
            toolShells_[id] = ToolShell{id, owner, *command, optionalString(input, "description"), at, {}, false};
        }
    }
    if (owner) return;
    auto kind = externalAgentKind(name);
    if (!kind) {
        if (name != "SendMessage") return;
        const auto* to = stringAt(input, "to");
        const auto* text = stringAt(input, "message");
        // A message addressed to "main" is not noted as one to a peer.
        if (to && *to != "main" && text) notePeerMessage(*to, true, *text, at, std::nullopt);
        return;
    }
    std::string prompt = optionalString(input, "prompt").value_or("");
    std::string title = firstLine(prompt).value_or(name);
    std::optional<ExternalAgentCall> merged;
    // The newest hook card of the same agent that started within hookMergeWindow of this record is
    // taken to be the same call. It is removed, and a card under the tool's id takes its place.
    for (auto it = externalOrder_.rbegin(); it != externalOrder_.rend(); ++it) {
        if (!it->starts_with("hook-")) continue;
        auto found = externalById_.find(*it);
        if (found == externalById_.end() || found->second.agent != *kind) continue;
        Time started = found->second.startedAt.value_or(Time::min());
        auto apart = started > at ? started - at : at - started;
        if (found->second.startedAt && apart < hookMergeWindow) {
            // Copied because `it` refers into externalOrder_, from which the id is about to be
            // removed. The loop must end after that, as the iterator is no longer valid.
            std::string hookId = *it;
            merged = found->second;
            externalById_.erase(found);
            removeAll(externalOrder_, hookId);
            Pulses pulses = returnPulses_;
            if (pulses.erase("ext-" + hookId)) publish(returnPulses_, std::move(pulses), &AgentTreeModel::returnPulsesChanged);
            // Consult links name cards by id, so those to the hook card are turned to the new one.
            for (auto& [thread, card] : mcpConsultLinks_) {
                if (card == hookId) card = id;
            }
            TWDebugLog::log("tree: external hook merged " + hookId + " \u2192 " + id);
            break;
        }
    }
    if (!externalById_.contains(id)) externalOrder_.push_back(id);
    ExternalAgentCall call;
    call.id = id;
    call.agent = *kind;
    call.title = prefix(title, titleLimit);
    call.model = optionalString(input, "model");
    call.prompt = prefix(prompt, promptLimit);
    call.startedAt = at;
    call.via = ExternalAgentCall::Via::mcp;
    call.threadId = optionalString(input, "threadId");
    // The transcript's own thread id wins, and the one from the hook card only fills a gap. The
    // task id is carried over, so that a background result still finds the call.
    if (!call.threadId && merged) call.threadId = merged->threadId;
    call.cwd = optionalString(input, "cwd");
    if (merged) call.backgroundTaskId = merged->backgroundTaskId;
    externalById_[id] = std::move(call);
}

// Ends the call that was handed to this background task and stores its reply. applyToolResult()
// noted the task id at the handoff; an id found in neither table changes nothing.
void AgentTreeModel::noteBackgroundTaskResult(const TaskNotification& notification, Time at) {
    auto byTask = [&](auto& table) {
        return std::find_if(table.begin(), table.end(),
                            [&](const auto& entry) { return entry.second.backgroundTaskId == notification.taskId; });
    };
    auto fillReply = [&](ExternalAgentCall& call) {
        // An empty result leaves a reply that is already there as it is.
        if (notification.result && !notification.result->empty()) call.reply = prefix(*notification.result, replyLimit);
    };
    if (auto found = byTask(externalById_); found != externalById_.end()) {
        auto& call = found->second;
        fillReply(call);
        // Taken before the end is set, so a call that had already ended gets no second pulse.
        bool pulse = !call.endedAt;
        if (!call.endedAt) call.endedAt = at;
        call.confirmedEnd = true;
        std::string id = call.id;
        auto current = now();
        // `at` is the record's own time, so a result read long after it was written, as when
        // catching up on a backlog, gives no pulse.
        if (pulse && current - at < resultPulseWindow) stampPulse("ext-" + id, current);
        TWDebugLog::log("tree: external call background result card=" + id + " task=" + notification.taskId +
                        " status=" + notification.status.value_or("-"));
        publishExternalCalls();
        return;
    }
    // A card the user closed keeps the reply for a later revival, unshown.
    if (auto found = byTask(closedExternal_); found != closedExternal_.end()) {
        auto& call = found->second;
        fillReply(call);
        if (!call.endedAt) call.endedAt = at;
        call.confirmedEnd = true;
    }
}

// Matches a result to its tool use by id, first among the tool shells and then among the external
// calls. An unknown id or a call that has already ended is ignored. The changed card is not
// published here; in refresh() publishExternalCalls() follows the scan that reads the logs.
void AgentTreeModel::applyToolResult(const std::string& id, const nlohmann::json* content, Time at) {
    if (auto shell = toolShells_.find(id); shell != toolShells_.end()) {
        // The first end stays, even if another result with the same id is read.
        if (!shell->second.endedAt) shell->second.endedAt = at;
        return;
    }
    auto found = externalById_.find(id);
    if (found == externalById_.end() || found->second.endedAt) return;
    auto& call = found->second;
    auto text = toolResultText(content);
    if (auto handoff = backgroundHandoff(text, call.agent)) {
        // Handed to the background: the task's notification ends it later.
        call.backgroundTaskId = handoff->taskId;
        lastMcpProbeAt_.reset();
        TWDebugLog::log("tree: external call backgrounded card=" + id + " task=" +
                        (handoff->taskId.empty() ? std::string("-") : handoff->taskId));
        return;
    }
    call.endedAt = at;
    call.confirmedEnd = true;
    // A result without text leaves the call ended with no reply.
    call.reply = text ? std::optional<std::string>(prefix(*text, replyLimit)) : std::nullopt;
    auto current = now();
    if (current - at < resultPulseWindow) stampPulse("ext-" + id, current);
}

}  // namespace tarnwick
