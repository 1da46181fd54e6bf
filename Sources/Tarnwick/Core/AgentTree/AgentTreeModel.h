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
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/AgentActivity/AgentActivity.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "TarnwickHookProto/HookEvent.h"
#include "Tarnwick/Core/Watch/FSEventsWatcher.h"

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
    // Foreground process group of the pty; nullopt without a process or pty.
    virtual std::optional<pid_t> foregroundProcessGroup() const = 0;
    virtual pid_t shellPid() const = 0;
    virtual std::optional<std::string> cwd() const = 0;
    virtual std::set<std::string>& treeDismissedCards() = 0;
    virtual void clearTreeCohabSessions() = 0;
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

    const std::string& sourceTitle() const { return sourceTitle_; }
    const std::string& agentLabel() const { return agentLabel_; }
    const std::optional<std::string>& sessionName() const { return sessionName_; }
    const std::optional<std::string>& modelSummary() const { return modelSummary_; }
    const std::string& activity() const { return activity_; }
    const std::vector<Subagent>& subagents() const { return subagents_; }
    const std::vector<ChildProc>& procs() const { return procs_; }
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
    const std::map<std::string, ToolShell, std::less<>>& toolShells() const { return toolShells_; }
    const std::map<std::string, std::uint64_t, std::less<>>& transcriptOffsets() const { return transcriptOffsets_; }
    const std::set<std::string, std::less<>>& dismissed() const { return dismissed_; }
    const std::map<std::string, ExternalAgentCall, std::less<>>& closedExternal() const { return closedExternal_; }
    std::optional<Time> lastMcpProbeAt() const { return lastMcpProbeAt_; }
    bool kickScheduled() const { return kickScheduled_; }
    TreeSourcePane* sourcePane() const { return sourcePane_.data(); }

    // For the card producers: a result came back to the main agent.
    void stampPulse(const std::string& key, Time at);
    void setSubagents(std::vector<Subagent> list);
    void setProcs(std::vector<ChildProc> list);
    void setLogTarget(std::optional<std::string> target);

signals:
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
        emit(this->*signal)();
        field = std::move(value);
    }
    Time now() const { return services_.now(); }
    void followClaude();
    void ingestRecord(const std::string& line, const std::optional<std::string>& owner);
    void applyToolUse(const std::string& name, const std::string& id, const nlohmann::json& input,
                      const std::optional<std::string>& owner, Time at);
    void applyToolResult(const std::string& id, const nlohmann::json* content, Time at);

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
    std::set<std::string, std::less<>> dismissed_;
    std::optional<Time> lastMcpProbeAt_;  // nullopt: the distant past
    QTimer* timer_ = nullptr;
    std::unique_ptr<FSEventsWatcher> watcher_;
};

}  // namespace tarnwick
