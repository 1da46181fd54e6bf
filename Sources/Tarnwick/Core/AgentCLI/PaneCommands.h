#pragma once
// The agent commands that work on panes: "list", "split", "run", "read",
// "wait", "interrupt" and "kill", with caller and target resolution. Agents
// drive only agent-owned panes and never the pane they call from. The panes
// and the windows are reached through the small interfaces below, which the
// application implements over its real panes and the tests fake.
// Main thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Tarnwick/Core/AgentCLI/AgentCLIServer.h"
#include "Tarnwick/Core/AgentCLI/CallerResolver.h"
#include "Tarnwick/Core/Injection/AgentInjector.h"
#include "Tarnwick/Core/TypedLine/PtySnapshot.h"
#include "TarnwickCLIProto/CLIErrorToken.h"
#include "TarnwickCLIProto/CLIRecords.h"

namespace tarnwick {

class AgentPaneRuntime;

// One pane of a window as the agent commands see it. Main thread.
class AgentCLIPane {
public:
    virtual ~AgentCLIPane() = default;
    virtual std::optional<std::string> cliID() const = 0;
    virtual std::optional<std::string> paneToken() const = 0;
    virtual std::string dragID() const = 0;
    virtual bool agentOwned() const = 0;
    virtual bool agentRecovered() const = 0;
    virtual std::optional<std::string> customName() const = 0;
    virtual std::optional<std::string> oscTitle() const = 0;
    virtual std::optional<std::string> foregroundProcess() const = 0;
    // The coding agent the pane's foreground runs ("Claude Code", ...): it
    // names the pane better than its interpreter ("node").
    virtual std::optional<std::string> agentName() const { return std::nullopt; }
    // A terminal's working directory; the folder a tree pane shows.
    virtual std::optional<std::string> cwd() const = 0;
    virtual std::string title() const = 0;
    // What the pane shows ("terminal", "browser", "agent-tree", ...) and, for
    // a pane that is no terminal, the title its header gives it.
    virtual std::string kind() const { return "terminal"; }
    virtual std::optional<std::string> contentTitle() const { return std::nullopt; }
    virtual AgentPaneRuntime* agentRuntime() = 0;
    // The pane's terminal, when it is a terminal pane with a view.
    virtual bool hasView() const = 0;
    virtual bool hasRunningChild() const = 0;
    virtual int childfd() const = 0;  // negative without a process
    virtual pid_t shellPid() const = 0;
    virtual bool keeperReplayActive() const = 0;
    virtual bool isShellForeground() const = 0;
    virtual PtySnapshot probePty() = 0;
    // Under the terminal lock.
    virtual std::string readRecent(int lines) = 0;
    virtual std::optional<std::string> readLastCommand() = 0;
    virtual InjectTarget* injectTarget() = 0;
    // The pane's tab, and that tab's window, still exist.
    virtual bool hasWindow() const = 0;
    // The origin's size for "auto" splits, and whether its tab is on screen.
    virtual std::pair<double, double> splitPixels() const = 0;
    virtual bool splitIsWide() const = 0;
    virtual bool visible() const = 0;
};

// The application's windows as the agent commands drive them. Main thread.
class AgentCLIPaneHost {
public:
    virtual ~AgentCLIPaneHost() = default;
    // Every pane of every window, sidebar order.
    virtual std::vector<AgentCLIPane*> panes() = 0;
    virtual bool cliEnabled() = 0;
    // A close or save confirmation is on screen.
    virtual bool modalPresenting() = 0;
    // A new agent-owned pane beside `origin` ("right", "down") or in a new
    // tab ("tab"), its shell started; nothing when it could not be made.
    virtual AgentCLIPane* split(AgentCLIPane& origin, const std::string& direction, bool focus,
                                const std::optional<std::string>& cwd, const std::optional<std::string>& requester) = 0;
    // Closes the pane (and its tab when it was the last) without asking.
    virtual void killPane(AgentCLIPane& pane) = 0;
    // The pane (by drag id) bound to a Codex thread.
    virtual std::optional<std::string> paneBoundToThread(const std::string& threadID) = 0;
    virtual std::optional<std::string> codexLanesRoot() = 0;
    virtual ProcessTable& processTable() = 0;
    // The terminal device of the pane's pseudo-terminal.
    virtual std::optional<std::uint64_t> terminalDevice(AgentCLIPane& pane) = 0;
    virtual std::string homeFolder() = 0;
    // Runs `step` on the main thread after `delay`.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> step) = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Sends SIGINT to a process group.
    virtual void interruptGroup(pid_t group) = 0;
    // The pseudo-terminal's foreground process group.
    virtual pid_t foregroundGroup(int childfd) = 0;
    // Text handed to agents goes through the redaction table.
    virtual std::string redact(const std::string& text) = 0;
    // "browser.*" commands; nothing when there is no browser to drive.
    virtual std::optional<cliproto::CLIResponse> browserCommand(const cliproto::CLIRequest& request,
                                                                const AgentCommandContext& context) = 0;
};

class PaneCommands final : public AgentCommandHandler {
public:
    using Context = AgentCommandContext;
    using CLIResponse = cliproto::CLIResponse;
    using CLIRequest = cliproto::CLIRequest;
    using CLIErrorToken = cliproto::CLIErrorToken;
    using Respond = std::function<void(const cliproto::CLIResponse&)>;

    static constexpr std::size_t maxReadBytes = 258048;
    static constexpr int defaultReadLines = 50;
    static constexpr int maxReadLines = 2000;
    static constexpr std::chrono::milliseconds readyPoll{100};
    static constexpr std::chrono::milliseconds readyDeadline{3000};
    static constexpr std::size_t minPrefix = 6;

    struct Resolved {
        AgentCLIPane* pane = nullptr;
        std::optional<CLIErrorToken> error;
    };

    explicit PaneCommands(AgentCLIPaneHost& host) : host_(host) {}

    std::optional<CLIResponse> handle(const CLIRequest& request, const Context& context) override;

    AgentCLIPane* resolveCaller(const CLIRequest& request, const Context& context);
    Resolved resolveTarget(const std::optional<std::string>& name, bool exactOnly, AgentCLIPane* caller);

    static std::string notInPaneMessage(const CLIRequest& request, const std::string& role);
    static CLIResponse err(CLIErrorToken token, const std::string& message);
    static std::pair<std::string, bool> capTail(const std::string& text);
    static std::string safeTitle(const AgentCLIPane& pane);
    static std::string homeRelative(const std::optional<std::string>& path, const std::string& home);

private:
    std::optional<CLIResponse> list();
    std::optional<CLIResponse> split(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> run(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> read(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> wait(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> interrupt(const CLIRequest& request, const Context& context);
    std::optional<CLIResponse> kill(const CLIRequest& request, const Context& context);
    void awaitRunning(const std::string& cliID, const Respond& respond, std::chrono::steady_clock::time_point start);
    std::optional<CLIErrorToken> secretGate(AgentCLIPane& pane);

    struct Prologue {
        AgentCLIPane* caller = nullptr;
        AgentCLIPane* target = nullptr;
        std::optional<CLIResponse> failure;
    };
    Prologue prologue(const CLIRequest& request, const Context& context, const std::optional<std::string>& name,
                      bool exactOnly, const std::string& role);
    AgentCLIPane* findByCLIID(const std::string& cliID);

    AgentCLIPaneHost& host_;
};

}  // namespace tarnwick
