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
#include <set>

#include <QCoreApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentActivity/AgentActivityJson.h"
#include "Tarnwick/Core/AgentHooks/HookServer.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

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
    void clearTreeCohabSessions() override {}
};

// Hook lines of agent MCP tools reach the model as the hook router hands
// them to the models of the pane the line was routed to.
class WatchSink : public HookEventSink {
public:
    QPointer<AgentTreeModel> model;
    void apply(const HookEvent& event) override {
        if (!model || (event.event != "PreToolUse" && event.event != "PostToolUse")) return;
        const auto* tool = event.dataString("tool_name");
        if (!tool) return;
        auto agent = AgentTreeModel::externalAgentKind(*tool);
        if (!agent) return;
        model->applyExternalAgentHook(event.event, *agent, event.dataMember("tool_input"));
    }
};

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

json snapshot(const AgentTreeModel& model) {
    json pulses = json::object();
    for (const auto& [key, at] : model.returnPulses()) pulses[key] = AgentTreeRecords::secondsSince1970(at);
    return {{"sourceTitle", model.sourceTitle()},
            {"agentLabel", model.agentLabel()},
            {"sessionName", optionalText(model.sessionName())},
            {"modelSummary", optionalText(model.modelSummary())},
            {"activity", model.activity()},
            {"subagents", activityjson::toJson(model.subagents())},
            {"procs", activityjson::toJson(model.procs())},
            {"todos", activityjson::toJson(model.todos())},
            {"ended", model.ended()},
            {"logTarget", optionalText(model.logTarget())},
            {"logRows", activityjson::toJson(model.logRows())},
            {"returnPulses", pulses},
            {"peerSessions", activityjson::toJson(model.peerSessions())},
            {"externalCalls", activityjson::toJson(model.externalCalls())}};
}

int usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-activity watch --home DIR --kind claude|codex|gemini --pid P [--cwd DIR]\n"
                 "         [--session-dir PATH] [--auto-close] [--log-target T] [--for SECONDS]\n"
                 "         [--hook-socket PATH]\n");
    return 2;
}

}  // namespace

int run(int argc, char** argv) {
    std::optional<std::string> home, sessionDir, logTarget, hookSocket, cwd;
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
            std::string line = snapshot(*model).dump(-1, ' ', false, json::error_handler_t::replace);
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
