#pragma once
// The live model behind one agent tree: follows the coding agent of a source
// pane through a 2 s timer, file-change kicks and hook events, reads the
// agent's own files and publishes value records for the tree views. Main
// thread only. Every published property signals before it is assigned.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "Tarnwick/Core/AgentActivity/AgentActivity.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/BoundedJSONLReader.h"
#include "Tarnwick/Core/AgentDetect/ProcessCardScan.h"
#include "Tarnwick/Core/AgentDetect/ProcessSnapshot.h"
#include "Tarnwick/Core/Watch/FSEventsWatcher.h"
#include "TarnwickBase/Result.h"
#include "TarnwickHookProto/HookEvent.h"

namespace tarnwick {

// What the tree needs of the pane it follows. A QObject so the model can hold
// it weakly: a closed pane leaves the model running from what it has.
class TreeSourcePane : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::string displayTitle() const = 0;
    virtual std::optional<AgentInfo> agentInfo() const = 0;
    virtual std::string agentPresentationActivity() const = 0;
    virtual std::optional<std::string> agentPresentationSprite() const = 0;
    // Seconds since 1970.
    virtual double agentPresentationObservedAt() const = 0;
    // Pid of the agent whose presentation the pane shows.
    virtual std::optional<pid_t> agentPresentationPID() const = 0;
    // Foreground process group of the pty; nullopt without a process or pty.
    virtual std::optional<pid_t> foregroundProcessGroup() const = 0;
    virtual pid_t shellPid() const = 0;
    virtual std::optional<std::string> cwd() const = 0;
    // The pane's id, its TARNWICK_PANE_TOKEN, and the token of the pane
    // whose agent opened it.
    virtual std::string dragID() const { return {}; }
    virtual std::optional<std::string> paneToken() const { return std::nullopt; }
    virtual std::optional<std::string> originPaneToken() const { return std::nullopt; }
    virtual std::set<std::string>& treeDismissedCards() = 0;
    virtual void clearTreeCohabSessions() = 0;
    // Agent sessions started inside the pane by its own agent, by session id.
    virtual std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() = 0;
    // Types one line into the pane's agent and submits it; the refusal
    // reason when the pane's injector turns it down.
    virtual std::optional<std::string> injectLine(const std::string& line) = 0;
};

class AgentTreeModel : public QObject, public AgentActivity {
    Q_OBJECT
public:
    using Clock = std::function<Time()>;
    // errno of a signal-0 probe (0 when alive).
    using PidProbe = std::function<int(pid_t)>;
    using SessionLookup = std::function<std::optional<AgentInfo::SessionDir>(pid_t)>;
    // Runs a callback once after a delay on the main thread.
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    struct Services {
        Clock now;
        PidProbe probe;
        SessionLookup sessionLookup;
        Scheduler schedule;
        // The tree setting that closes finished calls after a minute.
        std::function<bool()> autoCloseDone;
        // Every pane of every window in sidebar order (peer presentation).
        std::function<std::vector<TreeSourcePane*>()> sidebarOrderedPanes;
        // The processes that own a desktop window (none without a display).
        std::function<std::set<pid_t>()> windowedApplications;
        // The user's home folder (team folders live under it).
        std::function<std::string()> home;
        // A file's creation date; nullopt where the file system keeps none.
        std::function<std::optional<Time>(const std::string&)> birthTime;
        // The Codex thread the pane's relay is bound to (none until the
        // bridge is wired in).
        std::function<std::optional<std::string>()> codexBridgeThread;
        // A variable of a process's initial environment.
        std::function<std::optional<std::string>(pid_t, std::string_view)> environmentValue;
        // A process's start (wall clock, with its sub-second part); none
        // when the process is gone or its start is not positive.
        std::function<std::optional<Time>(pid_t)> processStart;
        // The process table the card scan reads on the adapter thread, and
        // the table of processes that left the agent's tree.
        std::function<ProcessReader&()> processReader;
        std::function<DetachedTableSource&()> detachedTable;
    };

    struct AgentSpriteState {
        std::string key;
        std::optional<Time> since;
        bool operator==(const AgentSpriteState&) const = default;
    };

    // One peer message found in a piece of transcript text.
    struct ScannedPeerMessage {
        std::string peer;
        bool outgoing = false;
        std::string text;
        std::optional<Time> at;
        std::optional<std::string> address;
        bool operator==(const ScannedPeerMessage&) const = default;
    };

    static constexpr std::chrono::milliseconds refreshInterval{2000};
    static constexpr std::chrono::milliseconds kickInterval{500};
    static constexpr std::chrono::seconds agentGoneGrace{10};
    // One transcript read; a record longer than this is skipped whole.
    static constexpr std::uint64_t transcriptWindow = 4'194'304;
    static constexpr std::chrono::seconds hookMergeWindow{120};
    static constexpr std::chrono::seconds resultPulseWindow{5};
    static constexpr std::size_t titleLimit = 100;
    static constexpr std::size_t promptLimit = 4000;
    static constexpr std::size_t replyLimit = 6000;
    static constexpr std::chrono::seconds autoCloseAfter{60};
    // A hook call this long has likely been answered by the consult probe.
    static constexpr std::chrono::seconds longHookCall{119};
    // Closed cards kept for revival.
    static constexpr std::size_t closedExternalLimit = 16;
    // A tasks folder found is trusted this long before it is looked up again.
    static constexpr std::chrono::seconds tasksResolveInterval{16};
    // Sub-agent liveness: a transcript that stopped moving this long is done.
    static constexpr std::chrono::seconds subagentStallAfter{600};
    static constexpr std::chrono::seconds unknownTailActiveFor{15};
    // Meta files are small; one this large is not one.
    static constexpr std::uint64_t subagentMetaLimit = 65'536;
    // The head of a transcript holds its task; only its first line is read.
    static constexpr std::size_t subagentHeadBytes = 16'384;
    static constexpr std::size_t subagentDescLimit = 120;
    // Digits read after an output-token key.
    static constexpr std::size_t tokenDigitsLimit = 12;
    // Peer sessions: bounded history per peer, and how long a peer without
    // a process to probe counts as alive after its last message.
    static constexpr std::size_t peerMessageLimit = 30;
    static constexpr std::size_t peerTextLimit = 4000;
    static constexpr std::uint64_t peerBackfillWindow = 262'144;
    static constexpr std::chrono::seconds peerQuietLifetime{1800};
    static constexpr std::chrono::seconds peerReopenWindow{10};
    // Codex and Gemini lookups: every 8 s once found; Codex backs off
    // 1, 2, 4, 8 s while nothing is found, Gemini retries every second.
    static constexpr std::chrono::seconds resolvedLookupInterval{8};
    static constexpr std::chrono::seconds geminiRetryInterval{1};
    static constexpr std::size_t logRowLimit = 40;
    // Rollouts are backfilled from their last 1 MiB.
    static constexpr std::uint64_t rolloutBackfillWindow = 1'048'576;
    // Exec cells and waits of calls whose output never comes would pile up
    // for the life of the model; the oldest go first past this.
    static constexpr std::size_t codexCellMapLimit = 256;
    // MCP consults.
    static constexpr std::chrono::seconds mcpProbeInterval{8};
    static constexpr std::chrono::seconds mcpRecentWindow{1800};
    static constexpr std::chrono::seconds mcpCreatedMatchWindow{120};
    // Bridged Claude sessions: prompts wait and transcript misses count this long.
    static constexpr std::chrono::seconds bridgedWindow{15};
    // Cohabitant sessions: a pid whose start moved this much is another process.
    static constexpr std::chrono::milliseconds cohabStartTolerance{1000};
    static constexpr std::size_t cohabTableTrimAbove = 8;
    static constexpr std::chrono::seconds cohabEndedKeep{3600};
    // Task files are small; one this large is not one.
    static constexpr std::uint64_t taskFileLimit = 65'536;

    explicit AgentTreeModel(TreeSourcePane* source, Services services = {}, QObject* parent = nullptr);
    ~AgentTreeModel() override;

    static std::vector<QPointer<AgentTreeModel>> liveModels();
    static std::optional<std::string> externalAgentKind(std::string_view toolName);

    void refresh();
    void kickRefresh();
    void freeze();
    void resetSessionState(const std::string& reason);
    void shutdown();
    void dismissSubagent(const std::string& id);
    void dismissProc(const std::string& id);
    void dismissExternal(const std::string& id);
    // Ends a process card's process (SIGTERM, SIGKILL after a grace).
    ProcessCardScan::StopOutcome stop(const ChildProc& card);
    void ingestTranscript(const std::string& path, const std::optional<std::string>& owner, bool backfillFromStart);
    void publishExternalCalls();
    void stashClosedExternal(const ExternalAgentCall& call);
    void reviveClosedExternal(const ExternalAgentCall& call);
    // A PreToolUse hook of an agent MCP tool opens a card, anything else ends one.
    void applyExternalAgentHook(const std::string& event, const std::string& agent,
                                const std::optional<nlohmann::json>& input);
    // The same from a hook line's "tool_input"; anything but an object is absent.
    void applyExternalAgentHook(const std::string& event, const std::string& agent, const HookCodableValue* input);
    void updateWatchPaths();
    void noteBackgroundTaskResult(const TaskNotification& notification, Time at);

    // Codex: the pane's thread, its rollout and the calls read from it.
    void resolveCodexIfNeeded();
    void ingestCodexRollout(const std::string& path, const std::optional<std::string>& owner);
    // The bounded reader of the current rollout, as a JSON object (empty
    // before one was opened).
    nlohmann::json codexReadProgress() const;
    // Gemini: the chat file of the pane's folder.
    void resolveGeminiIfNeeded();

    // Codex threads consulted over MCP by a Claude agent.
    void probeMcpConsultsIfNeeded();
    void applyMcpConsultState(const std::vector<McpThreadState>& threads);

    // Agents started inside the source pane by its own agent.
    void projectCohabSessions();
    static void noteCohabitantAgentHook(TreeSourcePane& pane, const HookEvent& event,
                                        std::span<const CohabProc> chain,
                                        const std::function<std::optional<Time>(pid_t)>& processStart = {},
                                        const std::function<Time()>& clock = {});

    // Headless Claude sessions started by a Codex pane's MCP call.
    static bool noteBridgedClaudeHook(const HookEvent& event, bool hold);
    static bool bindBridgedPrompt(const std::string& sid, const std::string& prompt);
    static void bindPendingBridgedPrompts();
    static void pruneBridgedState();
    static bool bindBridgedFromTranscript(const std::string& sid, const std::optional<std::string>& cwd);
    static std::vector<std::string> claudeConfigDirCandidates();
    // Test hooks for the process-wide bridged state.
    static void setBridgedClockForTesting(std::function<Time()> clock);
    static void setClaudeConfigDirsForTesting(std::function<std::vector<std::string>()> dirs);
    static void resetBridgedStateForTesting();
    static std::size_t pendingBridgedPromptCount();
    static std::size_t transcriptBindMissCount();
    static std::optional<std::string> bridgedCardFor(const std::string& sid);
    void applyBridgedClaudeEvent(const HookEvent& event, const std::string& cardId);
    std::optional<std::string> resolveBridgedClaudeModel(const HookEvent& event);
    std::optional<std::string> bridgedTranscriptPath(const std::string& sid, const std::optional<std::string>& cwdHint,
                                                     const std::vector<std::string>& preferring);
    std::optional<std::string> cachedTranscriptModel(const std::string& path);
    void refreshBridgedClaudeModels();

    // The main card: team todos, the log tail and the send bar.
    void scanTodos();
    void refreshLog();
    bool sendToParent(const std::string& text);

    // Sub-agents of the Claude session, and the same lifecycle for a list
    // built elsewhere (Codex threads).
    void scanSubagents();
    void publishSubagents(std::vector<Subagent> list);

    // Peer sessions.
    void notePeerMessage(const std::string& peer, bool outgoing, const std::string& text, Time at,
                         const std::optional<std::string>& address);
    void backfillPeerMessages(const std::string& path);
    static std::vector<ScannedPeerMessage> scanPeerMessages(std::string_view inTail);
    void publishPeerSessions();
    void dismissPeer(const std::string& id);
    static AgentSpriteState spriteState(const PeerSession& peer);
    static AgentSpriteState spriteState(const Subagent& sub);
    AgentSpriteState mainSpriteState() const;

    // The adapter queue: one blocking job at a time on the model's own
    // thread. `work` runs there and returns what to apply; the apply step
    // runs on the main thread by a queued call, and not at all when the
    // model has gone. False (the request is dropped) while a job runs.
    using AdapterApply = std::function<void(AgentTreeModel&)>;
    bool runAdapterJob(std::function<AdapterApply()> work);
    bool adapterBusy() const { return adapterBusy_; }

    const std::string& sourceTitle() const { return sourceTitle_; }
    const std::string& agentLabel() const { return agentLabel_; }
    const std::optional<std::string>& sessionName() const { return sessionName_; }
    const std::optional<std::string>& modelSummary() const { return modelSummary_; }
    const std::string& activity() const { return activity_; }
    const std::vector<Subagent>& subagents() const { return subagents_; }
    const std::vector<ChildProc>& procs() const { return procs_; }
    const std::vector<OrphanProc>& orphanProcs() const { return procScan_->orphanProcs; }
    const std::vector<Todo>& todos() const { return todos_; }
    bool ended() const { return ended_; }
    const std::optional<std::string>& logTarget() const { return logTarget_; }
    const std::vector<LogRow>& logRows() const { return logRows_; }
    const Pulses& returnPulses() const { return returnPulses_; }
    const std::vector<PeerSession>& peerSessions() const { return peerSessions_; }
    const std::vector<ExternalAgentCall>& externalCalls() const { return externalCalls_; }

    // Read-only views of the stored state, for the card producers and tests.
    std::optional<Time> endedAt() const { return endedAt_; }
    AgentKind agentKind() const { return agentKind_; }
    pid_t agentPid() const { return agentPid_; }
    const std::optional<std::string>& sessionDir() const { return sessionDir_; }
    const std::optional<std::string>& agentCwd() const { return agentCwd_; }
    const std::optional<std::string>& tasksDir() const { return tasksDir_; }
    const std::map<std::string, Time, std::less<>>& subDoneAt() const { return subDoneAt_; }
    const std::map<std::string, ToolShell, std::less<>>& toolShells() const { return toolShells_; }
    const std::map<std::string, std::uint64_t, std::less<>>& transcriptOffsets() const { return transcriptOffsets_; }
    const std::set<std::string, std::less<>>& dismissed() const { return dismissed_; }
    const std::map<std::string, ExternalAgentCall, std::less<>>& closedExternal() const { return closedExternal_; }
    const std::map<std::string, ExternalAgentCall, std::less<>>& externalById() const { return externalById_; }
    const std::map<std::string, std::string, std::less<>>& mcpConsultLinks() const { return mcpConsultLinks_; }
    const std::optional<std::string>& codexRolloutPath() const { return codexRolloutPath_; }
    const std::optional<std::string>& codexThreadId() const { return codexThreadId_; }
    int codexResolveMisses() const { return codexResolveMisses_; }
    const std::optional<std::string>& geminiChatPath() const { return geminiChatPath_; }
    std::size_t codexCellMapSize() const { return codexCellToCall_.size() + codexWaitToCall_.size(); }
    std::optional<Time> lastMcpProbeAt() const { return lastMcpProbeAt_; }
    bool kickScheduled() const { return kickScheduled_; }
    std::vector<std::string> watchedPaths() const { return watcher_ ? watcher_->watchedPaths() : std::vector<std::string>{}; }
    TreeSourcePane* sourcePane() const { return sourcePane_.data(); }

    // For the card producers: a result came back to the main agent.
    void stampPulse(const std::string& key, Time at);
    void setSubagents(std::vector<Subagent> list);
    void setProcs(std::vector<ChildProc> list);
    void setLogTarget(std::optional<std::string> target);

    friend base::Result<void> loadAgentTreeJson(AgentTreeModel& model, const nlohmann::json& state,
                                                std::optional<AgentKind> kind);

Q_SIGNALS:
    void sourceTitleChanged();
    void agentLabelChanged();
    void sessionNameChanged();
    void modelSummaryChanged();
    void activityChanged();
    void subagentsChanged();
    void procsChanged();
    void todosChanged();
    void endedChanged();
    void logTargetChanged();
    void logRowsChanged();
    void returnPulsesChanged();
    void peerSessionsChanged();
    void externalCallsChanged();

private:
    template <typename T, typename Signal>
    void publish(T& field, T value, Signal signal) {
        Q_EMIT(this->*signal)();
        field = std::move(value);
    }
    Time now() const { return services_.now(); }
    void followClaude();
    void ingestRecord(const std::string& line, const std::optional<std::string>& owner);
    void applyToolUse(const std::string& name, const std::string& id, const nlohmann::json& input,
                      const std::optional<std::string>& owner, Time at);
    void applyToolResult(const std::string& id, const nlohmann::json* content, Time at);
    void resolveTasksDirIfNeeded();
    // The process cards: the agent's process tree from a snapshot read on
    // the adapter thread, processes that left it, and shell tool calls read
    // from the transcript or rollouts (readAgentLogs).
    void scanProcs();
    void readAgentLogs();
    void requestProcSnapshot();
    class LogToolShells;
    void insertDismissed(const std::string& key);
    void eraseDismissed(const std::string& key);
    SubagentTailShape tailShape(const std::string& jsonl, std::optional<Time> mtime);
    std::optional<std::string> tailModel(const std::string& jsonl) const;
    using SubagentFiles::workflowFinishedIds;
    std::set<std::string> workflowFinishedIds(const std::string& dir);
    std::string subagentHeadDesc(const std::string& jsonl);
    std::int64_t tallyTokens(const std::string& jsonl);
    void autoCloseSubagents(std::vector<Subagent>& list, Time current);
    void ingestCodexLine(const std::string& line, const std::optional<std::string>& owner, bool backfill,
                         std::vector<std::string>& remembered);
    void putCodexClaudeCard(const std::string& id, const CodexClaudeCall& call, Time at, bool backfill,
                            std::vector<std::string>& remembered, bool logLine);
    void rememberCell(std::map<std::string, std::string, std::less<>>& map, std::vector<std::string>& order,
                      const std::string& key, const std::string& value);

    Services services_;

    std::string sourceTitle_;
    std::string agentLabel_ = "agent";
    std::optional<std::string> sessionName_;
    std::optional<std::string> modelSummary_;
    std::string activity_ = "inactive";
    std::vector<Subagent> subagents_;
    std::vector<ChildProc> procs_;
    std::vector<Todo> todos_;
    bool ended_ = false;
    std::optional<Time> endedAt_;
    std::optional<std::string> logTarget_;
    std::vector<LogRow> logRows_;
    Pulses returnPulses_;
    std::map<std::string, Time, std::less<>> subDoneAt_;
    std::map<std::string, ToolShell, std::less<>> toolShells_;
    std::vector<std::string> toolShellOrder_;
    std::map<std::string, std::uint64_t, std::less<>> transcriptOffsets_;
    // Paths in the middle of a record too long for one read.
    std::set<std::string, std::less<>> skippingRecord_;
    std::map<std::string, std::string, std::less<>> procOwners_;
    std::vector<PeerSession> peerSessions_;
    std::vector<ExternalAgentCall> externalCalls_;
    std::map<std::string, ExternalAgentCall, std::less<>> externalById_;
    std::vector<std::string> externalOrder_;
    std::map<std::string, ExternalAgentCall, std::less<>> closedExternal_;
    std::map<std::string, std::string, std::less<>> mcpConsultLinks_;
    AgentKind agentKind_ = AgentKind::claude;
    std::optional<Time> agentMissingSince_;
    Time lastKickAt_{};
    bool kickScheduled_ = false;
    QPointer<TreeSourcePane> sourcePane_;
    pid_t agentPid_ = 0;
    std::optional<std::string> sessionDir_;
    std::optional<std::string> agentCwd_;
    std::optional<std::string> tasksDir_;
    std::optional<Time> lastTasksResolveAt_;  // nullopt: the distant past
    struct TailShapeEntry {
        Time mtime;
        SubagentTailShape shape;
        std::optional<std::string> model;
    };
    std::map<std::string, TailShapeEntry, std::less<>> tailShapeCache_;
    std::map<std::string, std::string, std::less<>> subagentHeadCache_;
    struct JournalEntry {
        Time mtime;
        std::set<std::string> done;
    };
    std::map<std::string, JournalEntry, std::less<>> workflowJournalCache_;
    struct TokenTally {
        std::uint64_t offset = 0;
        std::int64_t tokens = 0;
        // In the middle of a line too long for one read.
        bool skipping = false;
    };
    std::map<std::string, TokenTally, std::less<>> tokenTally_;
    std::map<std::string, PeerSession, std::less<>> peerById_;
    std::map<std::string, std::string, std::less<>> peerAliases_;
    std::set<std::string, std::less<>> dismissed_;
    bool adapterBusy_ = false;
    QThread* adapterThread_ = nullptr;
    QObject* adapterContext_ = nullptr;
    std::optional<Time> lastMcpProbeAt_;  // nullopt: the distant past
    std::map<std::string, int, std::less<>> mcpConsultMisses_;
    std::map<std::string, McpRolloutCacheEntry, std::less<>> mcpRolloutCache_;
    // Codex.
    std::optional<std::string> codexRolloutPath_;
    std::optional<std::string> codexThreadId_;
    std::optional<Time> lastCodexResolveAt_;  // nullopt: the distant past
    int codexResolveMisses_ = 0;
    std::map<std::string, BoundedJSONLReader, std::less<>> codexReaders_;
    std::map<std::string, std::string, std::less<>> codexCellToCall_;
    std::vector<std::string> codexCellOrder_;
    std::map<std::string, std::string, std::less<>> codexWaitToCall_;
    std::vector<std::string> codexWaitOrder_;
    // Gemini.
    std::optional<std::string> geminiChatPath_;
    std::optional<Time> lastGeminiResolveAt_;  // nullopt: the distant past
    // Bridged Claude sessions, per model.
    std::map<std::string, std::string, std::less<>> bridgedTranscriptPathBySid_;
    std::map<std::string, Time, std::less<>> bridgedTranscriptMissAt_;
    struct BridgedModelEntry {
        Time mtime;
        std::optional<std::string> model;
    };
    std::map<std::string, BridgedModelEntry, std::less<>> bridgedModelCache_;
    std::set<std::string, std::less<>> bridgedModelSettled_;
    Time observationStartedAt_{};
    // The card scan reads the snapshot; a fresh one is used by one pass.
    ProcessSnapshot procSnapshot_;
    bool procSnapshotReady_ = false;
    std::unique_ptr<LogToolShells> logToolShells_;
    std::unique_ptr<ProcessCardScan> procScan_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<FSEventsWatcher> watcher_;
};

}  // namespace tarnwick
