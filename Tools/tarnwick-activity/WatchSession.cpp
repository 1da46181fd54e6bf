/*
 * Parses the watch options, puts a source pane around one agent process, builds a live tree model
 * over it and passes on the hook lines that concern that pane. The session constructor
 * dereferences the home and kind options unchecked, and parseWatchOptions returns a value only
 * when both are set. The constructor ties pane, model and sink together; start() then opens the
 * hook socket if one was named, and each event goes through WatchSink::apply. Model and sink hold
 * pointers into the session, so it must outlive their use.
 */
#include "WatchSession.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick::watch {

namespace {

// The hook line's process ancestry, nearest first, as the cohabitant
// classifier reads it. Bounded: a chain is a few processes deep.
std::vector<CohabProc> ancestorChain(std::optional<std::int64_t> ppid) {
    std::vector<CohabProc> chain;
    // The upper bound is the largest signed 32-bit value; a larger number would change in the cast
    // to pid_t below.
    if (!ppid || *ppid <= 1 || *ppid > 2'147'483'647) return chain;
    auto pid = static_cast<pid_t>(*ppid);
    while (pid > 1 && chain.size() < static_cast<std::size_t>(ProcessInspector::maxAncestrySteps)) {
        auto args = ProcessInspector::argsAndEnvironment(pid);
        auto stat = ProcessInspector::statRecord(pid);
        // A process that can't be read, say because it has just exited, ends the walk, and the
        // nearer ancestors already collected are still returned.
        if (!args || !stat) break;
        chain.push_back(CohabProc{pid, args->argv});
        pid = stat->ppid;
    }
    return chain;
}

}  // namespace

std::optional<std::string> WatchPane::injectLine(const std::string& line) {
    // The line may hold bytes that are not valid UTF-8; the default handler would throw on them,
    // this one substitutes them. std::endl flushes, so a reader on a pipe gets each line at once.
    std::cout << nlohmann::json{{"injected", line}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << std::endl;
    return std::nullopt;
}

void WatchSink::apply(const HookEvent& event) {
    // The QPointer turns null once the model is destroyed, so an event after that is dropped.
    if (!model) return;
    if (event.agent == "claude" && !event.tty) {
        if (AgentTreeModel::noteBridgedClaudeHook(event, false)) {
            TWDebugLog::log("hook: bridged claude " + event.event + " sid=" + event.sessionId.substr(0, 8));
            return;
        }
    }
    // Must come before the tool hooks below: another agent on the same terminal would pass the tty
    // test there and have its tool calls applied as the pane agent's own.
    if (pane && pane->tty && event.tty == pane->tty && event.agent != agentKindName(pane->kind)) {
        auto chain = ancestorChain(event.ppid);
        AgentTreeModel::noteCohabitantAgentHook(*pane, event, chain);
        return;
    }
    // An event without a tty also differs from a pane that has one, so it stops here; a pane
    // without a tty lets events from any terminal through.
    if (pane && pane->tty && event.tty != pane->tty) return;
    if (event.event != "PreToolUse" && event.event != "PostToolUse") return;
    const auto* tool = event.dataString("tool_name");
    if (!tool) return;
    auto agent = AgentTreeModel::externalAgentKind(*tool);
    if (!agent) return;
    model->applyExternalAgentHook(event.event, *agent, event.dataMember("tool_input"));
}

const char* const watchOptionsUsage =
    "--home DIR --kind claude|codex|gemini --pid P [--cwd DIR] [--session-dir PATH] [--auto-close]\n"
    "         [--log-target T] [--for SECONDS] [--hook-socket PATH] [--thread ID] [--tty TTY]";

std::optional<WatchOptions> parseWatchOptions(const std::vector<std::string>& args) {
    WatchOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--auto-close") {
            o.autoClose = true;
            continue;
        }
        // The flag without a value is handled above, so each name from here on needs a following
        // word. A repeated option overwrites the earlier value.
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& value = args[++i];
        char* end = nullptr;
        if (name == "--home") {
            o.home = value;
        } else if (name == "--kind") {
            o.kind = agentKindFromName(value);
            if (!o.kind) return std::nullopt;
        } else if (name == "--pid") {
            long p = std::strtol(value.c_str(), &end, 10);
            // A non-zero *end means trailing characters: "12x" stops at the x and is refused.
            if (*end || p <= 0) return std::nullopt;
            o.pid = static_cast<pid_t>(p);
        } else if (name == "--cwd") {
            o.cwd = value;
        } else if (name == "--session-dir") {
            o.sessionDir = value;
        } else if (name == "--log-target") {
            o.logTarget = value;
        } else if (name == "--for") {
            o.seconds = std::strtod(value.c_str(), &end);
            // Negative values are refused, so the default of -1 still means that --for was not
            // given.
            if (*end || o.seconds < 0) return std::nullopt;
        } else if (name == "--hook-socket") {
            o.hookSocket = value;
        } else if (name == "--thread") {
            o.thread = value;
        } else if (name == "--tty") {
            o.tty = value;
        } else {
            return std::nullopt;
        }
    }
    if (!o.home || !o.kind || o.pid <= 0) return std::nullopt;
    return o;
}

WatchSession::WatchSession(const WatchOptions& options) : options_(options) {
    ::setenv("HOME", options_.home->c_str(), 1);
    pane_.kind = *options_.kind;
    pane_.pid = options_.pid;
    pane_.directory = options_.cwd;
    pane_.tty = options_.tty;
    pane_.shellForeground = options_.shellForeground;

    AgentTreeModel::Services services;
    if (auto sessionDir = options_.sessionDir) {
        services.sessionLookup = [sessionDir, cwd = options_.cwd](pid_t) -> std::optional<AgentInfo::SessionDir> {
            AgentInfo::SessionDir found;
            found.dir = *sessionDir;
            found.session.cwd = cwd.value_or("");
            return found;
        };
    }
    services.autoCloseDone = [autoClose = options_.autoClose] { return autoClose; };
    services.home = [home = *options_.home] { return home; };
    services.codexBridgeThread = [thread = options_.thread] { return thread; };
    model_ = std::make_unique<AgentTreeModel>(&pane_, services);
    if (options_.logTarget) model_->setLogTarget(options_.logTarget);
    sink_.model = model_.get();
    sink_.pane = &pane_;
}

WatchSession::~WatchSession() {
    // The server is freed before the model, so it can't deliver an event while the model is being
    // torn down. The pane is a plain member and outlives both.
    model_->shutdown();
    server_.reset();
    model_.reset();
}

bool WatchSession::start(std::string& error) {
    if (!options_.hookSocket) return true;
    server_ = std::make_unique<HookServer>(sink_);
    if (server_->start(*options_.hookSocket)) return true;
    error = "cannot listen on " + *options_.hookSocket;
    server_.reset();
    return false;
}

}  // namespace tarnwick::watch
