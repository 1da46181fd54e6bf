// tarnwick-activity watch: one agent tree model over a stand-in source pane,
// printing every published property as one JSON line whenever they change.

#include "Watch.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <map>
#include <set>

#include <QCoreApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/AgentHooks/HookServer.h"
#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"

namespace tarnwick::watch {

namespace {

using nlohmann::json;

// The source pane: the agent of --kind is in the foreground while --pid
// lives; afterwards the pane shows its shell again.
class WatchPane : public TreeSourcePane {
public:
    AgentKind kind = AgentKind::claude;
    pid_t pid = 0;
    std::optional<std::string> directory;
    std::set<std::string> dismissed;
    std::optional<std::string> tty;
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
        return agentAlive() ? std::optional<pid_t>(pid) : std::nullopt;
    }
    pid_t shellPid() const override { return 0; }
    std::optional<std::string> cwd() const override { return directory; }
    std::set<std::string>& treeDismissedCards() override { return dismissed; }
    void clearTreeCohabSessions() override { cohab.clear(); }
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() override { return cohab; }
    // No terminal to type into here.
    std::optional<std::string> injectLine(const std::string&) override { return std::string("no terminal"); }
};

// The hook line's process ancestry, nearest first, as the cohabitant
// classifier reads it. Bounded: a chain is a few processes deep.
std::vector<CohabProc> ancestorChain(std::optional<std::int64_t> ppid) {
    std::vector<CohabProc> chain;
    if (!ppid || *ppid <= 1 || *ppid > 2'147'483'647) return chain;
    auto pid = static_cast<pid_t>(*ppid);
    while (pid > 1 && chain.size() < static_cast<std::size_t>(ProcessInspector::maxAncestrySteps)) {
        auto args = ProcessInspector::argsAndEnvironment(pid);
        auto stat = ProcessInspector::statRecord(pid);
        if (!args || !stat) break;
        chain.push_back(CohabProc{pid, args->argv});
        pid = stat->ppid;
    }
    return chain;
}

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
    void apply(const HookEvent& event) override {
        if (!model) return;
        if (event.agent == "claude" && !event.tty) {
            if (AgentTreeModel::noteBridgedClaudeHook(event, false)) {
                TWDebugLog::log("hook: bridged claude " + event.event + " sid=" + event.sessionId.substr(0, 8));
                return;
            }
        }
        if (pane && pane->tty && event.tty == pane->tty && event.agent != agentKindName(pane->kind)) {
            auto chain = ancestorChain(event.ppid);
            AgentTreeModel::noteCohabitantAgentHook(*pane, event, chain);
            return;
        }
        if (pane && pane->tty && event.tty != pane->tty) return;
        if (event.event != "PreToolUse" && event.event != "PostToolUse") return;
        const auto* tool = event.dataString("tool_name");
        if (!tool) return;
        auto agent = AgentTreeModel::externalAgentKind(*tool);
        if (!agent) return;
        model->applyExternalAgentHook(event.event, *agent, event.dataMember("tool_input"));
    }
};

int usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-activity watch --home DIR --kind claude|codex|gemini --pid P [--cwd DIR]\n"
                 "         [--session-dir PATH] [--auto-close] [--log-target T] [--for SECONDS]\n"
                 "         [--hook-socket PATH] [--thread ID] [--tty TTY]\n");
    return 2;
}

}  // namespace

int run(int argc, char** argv) {
    std::optional<std::string> home, sessionDir, logTarget, hookSocket, cwd, thread, tty;
    std::optional<AgentKind> kind;
    pid_t pid = 0;
    double seconds = -1;
    bool autoClose = false;
    for (int i = 2; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--auto-close") {
            autoClose = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        char* end = nullptr;
        if (name == "--home") {
            home = value;
        } else if (name == "--kind") {
            kind = agentKindFromName(value);
            if (!kind) return usage();
        } else if (name == "--pid") {
            long p = std::strtol(value.c_str(), &end, 10);
            if (*end || p <= 0) return usage();
            pid = static_cast<pid_t>(p);
        } else if (name == "--cwd") {
            cwd = value;
        } else if (name == "--session-dir") {
            sessionDir = value;
        } else if (name == "--log-target") {
            logTarget = value;
        } else if (name == "--for") {
            seconds = std::strtod(value.c_str(), &end);
            if (*end || seconds < 0) return usage();
        } else if (name == "--hook-socket") {
            hookSocket = value;
        } else if (name == "--thread") {
            thread = value;
        } else if (name == "--tty") {
            tty = value;
        } else {
            return usage();
        }
    }
    if (!home || !kind || pid <= 0) return usage();
    // Every reader of the agents' files starts from the home folder.
    ::setenv("HOME", home->c_str(), 1);

    QCoreApplication app(argc, argv);
    WatchPane pane;
    pane.kind = *kind;
    pane.pid = pid;
    pane.directory = cwd;
    pane.tty = tty;

    AgentTreeModel::Services services;
    if (sessionDir) {
        services.sessionLookup = [sessionDir, cwd](pid_t) -> std::optional<AgentInfo::SessionDir> {
            AgentInfo::SessionDir found;
            found.dir = *sessionDir;
            found.session.cwd = cwd.value_or("");
            return found;
        };
    }
    services.autoCloseDone = [autoClose] { return autoClose; };
    services.home = [home] { return *home; };
    services.codexBridgeThread = [thread] { return thread; };

    std::string printed;
    bool printPending = false;
    std::unique_ptr<AgentTreeModel> model;
    // Signals come before the change: print once the event loop is back.
    auto schedulePrint = [&] {
        if (printPending) return;
        printPending = true;
        QTimer::singleShot(0, &app, [&] {
            printPending = false;
            if (!model) return;
            std::string line = agentTreeJson(*model).dump(-1, ' ', false, json::error_handler_t::replace);
            if (line == printed) return;
            printed = line;
            std::cout << line << std::endl;
        });
    };
    model = std::make_unique<AgentTreeModel>(&pane, services);
    if (logTarget) model->setLogTarget(logTarget);
    for (auto signal : {&AgentTreeModel::sourceTitleChanged, &AgentTreeModel::agentLabelChanged,
                        &AgentTreeModel::sessionNameChanged, &AgentTreeModel::modelSummaryChanged,
                        &AgentTreeModel::activityChanged, &AgentTreeModel::subagentsChanged,
                        &AgentTreeModel::procsChanged, &AgentTreeModel::todosChanged, &AgentTreeModel::endedChanged,
                        &AgentTreeModel::logTargetChanged, &AgentTreeModel::logRowsChanged,
                        &AgentTreeModel::returnPulsesChanged, &AgentTreeModel::peerSessionsChanged,
                        &AgentTreeModel::externalCallsChanged}) {
        QObject::connect(model.get(), signal, &app, schedulePrint);
    }
    schedulePrint();

    WatchSink sink;
    sink.model = model.get();
    sink.pane = &pane;
    std::unique_ptr<HookServer> server;
    if (hookSocket) {
        server = std::make_unique<HookServer>(sink);
        if (!server->start(*hookSocket)) {
            std::fprintf(stderr, "tarnwick-activity: cannot listen on %s\n", hookSocket->c_str());
            return 1;
        }
    }
    if (seconds >= 0) QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    int status = app.exec();
    model->shutdown();
    server.reset();
    model.reset();
    return status;
}

}  // namespace tarnwick::watch
