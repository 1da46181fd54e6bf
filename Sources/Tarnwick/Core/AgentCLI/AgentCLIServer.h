#pragma once
// The application's end of the agent command line: listens on the CLI socket
// while the agent pane CLI setting is on, serves only this user's processes,
// reads one request line per connection and hands it to the command handler
// on the main thread. A command answers at once or later through `respond`;
// each connection gets at most one answer line, then is closed.
//
// Sockets, reads, writes and deadlines live on the server's own thread
// ("tarnwick.agentcli"); the handler and the pane runtimes only ever run on
// the thread that created the server.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TarnwickCLIProto/CLIRecords.h"

namespace tarnwick {

class AgentPaneRuntime;
class AgentCLIWorker;

struct AgentCommandContext {
    pid_t peerPID = 0;                 // 0 when the system gave none
    std::uint64_t connectionID = 0;    // watchers of pane runtimes are keyed by it
    // Sends a late answer; does nothing once the connection is gone or answered.
    std::function<void(const cliproto::CLIResponse&)> respond;
};

class AgentCommandHandler {
public:
    virtual ~AgentCommandHandler() = default;
    // Nothing: the command kept `respond` and answers later.
    virtual std::optional<cliproto::CLIResponse> handle(const cliproto::CLIRequest& request,
                                                        const AgentCommandContext& context) = 0;
};

class AgentRuntimeDirectory {
public:
    virtual ~AgentRuntimeDirectory() = default;
    // The runtimes of the agent-owned panes of every window, sidebar order.
    virtual std::vector<AgentPaneRuntime*> sidebarOrderedPanes() = 0;
};

class AgentCLIServer {
public:
    static constexpr std::chrono::milliseconds requestDeadline{2000};
    static constexpr std::chrono::milliseconds writeDeadline{10000};
    // A deferred command is bounded by its own wait (at most 600 s); past
    // that and a margin the handler has lost it, and the client is told.
    static constexpr std::chrono::seconds deferredDeadline{630};
    // A client that half-closed while deferred can only be seen leaving by
    // polling for the hang-up.
    static constexpr std::chrono::milliseconds hangupPoll{500};
    static constexpr int listenBacklog = 16;
    // Each open (deferred) connection pins a descriptor; connections past
    // this are closed at once without a byte.
    static constexpr std::size_t maxOpenConnections = 256;

    struct Options {
        // "tarnwick: ..." lines; the default writes them to the system log
        // and standard error.
        std::function<void(const std::string&)> systemLog;
        // The agent pane CLI setting, read on the main thread per request.
        std::function<bool()> enabled;
        std::chrono::milliseconds deferredDeadline = AgentCLIServer::deferredDeadline;
        std::size_t maxOpenConnections = AgentCLIServer::maxOpenConnections;
    };

    // Create on the main thread; handler and directory must outlive the server.
    AgentCLIServer(AgentCommandHandler& handler, AgentRuntimeDirectory& directory);
    AgentCLIServer(AgentCommandHandler& handler, AgentRuntimeDirectory& directory, Options options);
    ~AgentCLIServer();
    AgentCLIServer(const AgentCLIServer&) = delete;
    AgentCLIServer& operator=(const AgentCLIServer&) = delete;

    // Listens when `wantOn` and (TARNWICK_CLI_SOCKET is set or not `e2e`);
    // stops otherwise, answering every watcher "off" when the setting is off
    // or the listener went down. Returns once the change has been made.
    void applySettings(bool wantOn, bool e2e);
    bool listening() const;
    std::string socketPath() const;
    std::size_t openConnections() const;

private:
    friend class AgentCLIWorker;
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace tarnwick
