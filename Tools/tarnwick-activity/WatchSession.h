#pragma once
// The stand-in source pane of `tarnwick-activity watch` and the live tree
// model over it: the agent of --kind holds the foreground while --pid
// lives, lines sent to it are printed as {"injected": line}, hook lines of
// --hook-socket reach the model as the router hands them over. Shared by
// the activity tool and the tree view's live canvas.

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>

#include "Tarnwick/Core/AgentHooks/HookServer.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

namespace tarnwick::watch {

// The source pane: the agent of --kind is in the foreground while --pid
// lives; afterwards the pane shows its shell again.
class WatchPane : public TreeSourcePane {
public:
    AgentKind kind = AgentKind::claude;
    pid_t pid = 0;
    std::optional<std::string> directory;
    std::set<std::string> dismissed;
    std::optional<std::string> tty;
    // The shell holds the terminal's foreground although the agent lives.
    bool shellForeground = false;
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>> cohab;

    bool agentAlive() const {
        if (pid <= 0) return false;
        return ::kill(pid, 0) == 0 || errno == EPERM;
    }
    std::string displayTitle() const override { return "watch " + std::string(agentKindName(kind)); }
    std::optional<AgentInfo> agentInfo() const override {
        if (!agentAlive()) return std::nullopt;
        AgentInfo info;
        info.kind = kind;
        return info;
    }
    std::string agentPresentationActivity() const override { return agentAlive() ? "working" : "idle"; }
    std::optional<std::string> agentPresentationSprite() const override { return std::nullopt; }
    double agentPresentationObservedAt() const override { return 0; }
    std::optional<pid_t> agentPresentationPID() const override {
        return agentAlive() ? std::optional<pid_t>(pid) : std::nullopt;
    }
    std::optional<pid_t> foregroundProcessGroup() const override {
        if (shellForeground) return shellPid();
        return agentAlive() ? std::optional<pid_t>(pid) : std::nullopt;
    }
    // The tool itself stands in for the pane's shell.
    pid_t shellPid() const override { return ::getpid(); }
    std::optional<std::string> cwd() const override { return directory; }
    std::set<std::string>& treeDismissedCards() override { return dismissed; }
    void clearTreeCohabSessions() override { cohab.clear(); }
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() override { return cohab; }
    // No terminal to type into: each line is printed as {"injected": line}.
    std::optional<std::string> injectLine(const std::string& line) override;
};

// Hook lines of agent MCP tools reach the model as the hook router hands
// them to the models of the pane the line was routed to.
// The three branches of the router that reach the tree, for the one pane:
// a Claude line without a terminal goes to the bridged sessions; a line from
// the pane's terminal by another agent is a cohabitant; tool hooks of agent
// MCP tools drive the call cards.
class WatchSink : public HookEventSink {
public:
    QPointer<AgentTreeModel> model;
    WatchPane* pane = nullptr;
    void apply(const HookEvent& event) override;
};

struct WatchOptions {
    std::optional<std::string> home, sessionDir, logTarget, hookSocket, cwd, thread, tty;
    std::optional<AgentKind> kind;
    pid_t pid = 0;
    double seconds = -1;
    bool autoClose = false;
    bool shellForeground = false;
};

// The option words and their values; nothing when one is unknown or bad,
// or --home, --kind or --pid is missing.
std::optional<WatchOptions> parseWatchOptions(const std::vector<std::string>& args);
extern const char* const watchOptionsUsage;

// The pane, the model over it and the hook server. Needs a Qt application.
class WatchSession {
public:
    // Points HOME at --home: every reader of the agents' files starts there.
    explicit WatchSession(const WatchOptions& options);
    ~WatchSession();
    // Starts the hook server when asked for; false with `error` set when it cannot listen.
    bool start(std::string& error);
    AgentTreeModel& model() { return *model_; }
    WatchPane& pane() { return pane_; }

private:
    WatchOptions options_;
    WatchPane pane_;
    std::unique_ptr<AgentTreeModel> model_;
    WatchSink sink_;
    std::unique_ptr<HookServer> server_;
};

}  // namespace tarnwick::watch
