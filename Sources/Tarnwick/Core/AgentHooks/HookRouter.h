#pragma once
// Decides where one hook event belongs and delivers it. Most events come
// from the agent running in a pane and go to that pane's view (its turn
// state); a second agent started inside a pane by the pane's agent (a
// cohabitant) goes to that pane's tree records; a Claude run by another
// agent without a terminal goes to the bridged card of the agent tree.
// What cannot be placed is dropped with a debug log line. Main thread only;
// never answers the hook tool.

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/AgentDetect/ProcessClassification.h"
#include "Tarnwick/Core/AgentHooks/CodexApprovalGuard.h"
#include "Tarnwick/Core/AgentHooks/HookEventSink.h"

namespace tarnwick {

class TreeSourcePane;

// What the router needs of a pane. The window layer's panes implement it.
class HookRoutePane {
public:
    virtual ~HookRoutePane() = default;
    // "claude", "codex" or "gemini" when an agent is detected in the pane.
    virtual std::optional<std::string> hookAgentName() const = 0;
    // The slave device of the pane's terminal ("/dev/pts/3"); nullopt
    // without a process or descriptor.
    virtual std::optional<std::string> hookTerminal() const = 0;
    virtual std::optional<std::string> hookCwd() const = 0;
    virtual std::optional<std::string> hookPaneToken() const = 0;
    // The shell's pid (0 or less without a process).
    virtual pid_t hookShellPid() const = 0;
    // The terminal's foreground process group; nullopt without one.
    virtual std::optional<pid_t> hookForegroundGroup() const = 0;
    virtual bool hookHasProcess() const = 0;
    virtual std::string hookDragID() const = 0;
    // The pane's cohabitant session `sid` is known and has not ended.
    virtual bool hookHasLiveCohabSession(const std::string& sid) const = 0;
    // The pane as the tree models know it; nullptr when it has none.
    virtual TreeSourcePane* hookTreeSource() = 0;
    // One event for the pane's view; `at` in seconds since 1970.
    virtual void noteHookEvent(const std::string& name, const std::string& agent,
                               const std::optional<std::string>& message, const std::optional<std::string>& toolName,
                               const std::optional<std::string>& sessionId, double at) = 0;
};

class HookRouter final : public HookEventSink {
public:
    // Remembered cohabitant sessions are pruned of closed panes past this.
    static constexpr std::size_t cohabPruneAbove = 64;
    static constexpr int ancestryLimit = 16;
    static constexpr int mcpServerSearchLimit = 8;

    // Every member has a default on the application's own sources; tests
    // replace them.
    struct Services {
        // Every pane of every window, in window, tab and pane order.
        std::function<std::vector<std::shared_ptr<HookRoutePane>>()> panes;
        std::function<std::vector<std::string>(pid_t)> argv;
        std::function<std::optional<pid_t>(pid_t)> parentPid;
        // The Codex thread the state bridge knows for a pane id.
        std::function<std::optional<std::string>(const std::string& dragID)> codexThreadId;
        std::function<std::optional<std::string>(pid_t, std::string_view)> environmentValue;
        std::function<void(HookRoutePane&, const HookEvent&, std::span<const CohabProc>)> noteCohabitant;
        std::function<bool(const HookEvent&, bool hold)> noteBridged;
        // A call from the pane's agent to another agent: every live tree
        // model following the pane.
        std::function<void(HookRoutePane&, const std::string& event, const std::string& agent,
                           const HookCodableValue* input)>
            applyExternal;
        std::function<std::optional<std::string>(const std::string& subagentType)> plannedModel;
        std::function<std::string()> home;
        // TARNWICK_CODEX_PROBE is "1".
        std::function<bool()> codexProbe;
        std::function<void(std::string_view)> log;
    };

    explicit HookRouter(Services services = {});
    static HookRouter& shared();
    // Installs the pane list (and anything else) on the shared router.
    void configure(Services services);

    void apply(const HookEvent& event) override;

    // The delegation line's text treatment: 60 characters, the redactions,
    // home as "~", quoted.
    std::string redactedForLog(std::string_view text, bool cut) const;
    std::size_t rememberedSessions() const { return cohabPaneBySession_.size(); }

private:
    struct Cohabitant {
        std::shared_ptr<HookRoutePane> pane;
        std::vector<CohabProc> chain;
    };
    void fillDefaults();
    void log(std::string_view line) const;
    bool isPrincipalTTY(const HookEvent& event, const std::vector<std::shared_ptr<HookRoutePane>>& panes) const;
    std::optional<Cohabitant> resolveCohabitant(const HookEvent& event,
                                                const std::vector<std::shared_ptr<HookRoutePane>>& panes);
    bool isClaudeMcpServerChild(const HookEvent& event) const;
    std::shared_ptr<HookRoutePane> findPaneView(const HookEvent& event,
                                                const std::vector<std::shared_ptr<HookRoutePane>>& panes) const;
    // The pane whose shell or foreground group is the event's process or
    // one of its ancestors.
    std::shared_ptr<HookRoutePane> paneAbove(const HookEvent& event,
                                             const std::vector<std::shared_ptr<HookRoutePane>>& panes) const;
    void logDelegation(const HookEvent& event) const;

    Services services_;
    std::map<std::string, std::weak_ptr<HookRoutePane>> cohabPaneBySession_;
    CodexApprovalGuard codexGuard_;
};

}  // namespace tarnwick
