#include "Tarnwick/Core/AgentHooks/HookRouter.h"

#include <cstdlib>
#include <set>
#include <unordered_map>

#include <QSettings>
#include <QString>

#include "Tarnwick/Core/AgentConfig/AgentConfigSettings.h"
#include "Tarnwick/Core/AgentConfig/ModelRoutingPresets.h"
#include "Tarnwick/Core/AgentDetect/AgentInfo.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"
#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/TypedLine/CommandLineMirror.h"

namespace tarnwick {

namespace {

using PaneList = std::vector<std::shared_ptr<HookRoutePane>>;

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A "ppid" that does not fit a process id counts as absent.
std::optional<pid_t> startPid(const HookEvent& event) {
    if (!event.ppid || *event.ppid < 2 || *event.ppid > 0x7fffffff) return std::nullopt;
    return static_cast<pid_t>(*event.ppid);
}

std::string render(const HookCodableValue& value) { return value.toJson().dump(); }

// The first `count` code points of UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t at = 0, n = 0;
    while (at < text.size() && n < count) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        ++n;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

HookRouter::HookRouter(Services services) : services_(std::move(services)) { fillDefaults(); }

HookRouter& HookRouter::shared() {
    static HookRouter router;
    return router;
}

void HookRouter::configure(Services services) {
    services_ = std::move(services);
    fillDefaults();
}

void HookRouter::fillDefaults() {
    auto& s = services_;
    if (!s.panes) s.panes = [] { return PaneList{}; };
    if (!s.argv)
        s.argv = [](pid_t pid) {
            auto read = ProcessInspector::argsAndEnvironment(pid);
            return read ? read->argv : std::vector<std::string>{};
        };
    if (!s.parentPid)
        s.parentPid = [](pid_t pid) -> std::optional<pid_t> {
            auto stat = ProcessInspector::statRecord(pid);
            if (!stat) return std::nullopt;
            return stat->ppid;
        };
    if (!s.codexThreadId)
        s.codexThreadId = [](const std::string& dragID) -> std::optional<std::string> {
            return CodexStateBridge::shared().threadId(dragID);
        };
    if (!s.environmentValue) s.environmentValue = ProcessClassification::processEnvironmentValue;
    if (!s.noteCohabitant)
        s.noteCohabitant = [](HookRoutePane& pane, const HookEvent& event, std::span<const CohabProc> chain) {
            if (auto* tree = pane.hookTreeSource()) AgentTreeModel::noteCohabitantAgentHook(*tree, event, chain);
        };
    if (!s.noteBridged) s.noteBridged = AgentTreeModel::noteBridgedClaudeHook;
    if (!s.applyExternal)
        s.applyExternal = [](HookRoutePane& pane, const std::string& event, const std::string& agent,
                             const HookCodableValue* input) {
            auto* tree = pane.hookTreeSource();
            if (!tree) return;
            for (const auto& model : AgentTreeModel::liveModels())
                if (model && model->sourcePane() == tree) model->applyExternalAgentHook(event, agent, input);
        };
    if (!s.plannedModel)
        s.plannedModel = [](const std::string& type) {
            QSettingsAgentConfigSettings settings(AppSettings::openStore());
            return routing::plannedModel(settings, type);
        };
    if (!s.home) s.home = [] { return AgentInfo::homeDirectory(); };
    if (!s.codexProbe)
        s.codexProbe = [] {
            const char* v = std::getenv("TARNWICK_CODEX_PROBE");
            return v && std::string_view(v) == "1";
        };
    if (!s.log) s.log = [](std::string_view line) { TWDebugLog::log(line); };
}

void HookRouter::log(std::string_view line) const { services_.log(line); }

std::string HookRouter::redactedForLog(std::string_view text, bool cut) const {
    const std::string head = cut ? firstCharacters(text, 60) : std::string(text);
    QString current = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
    for (const auto& [re, replacement] : Redactor::replacements()) current.replace(re, replacement);
    const std::string home = services_.home();
    if (!home.empty()) current.replace(QString::fromStdString(home), QStringLiteral("~"));
    return CommandLineMirror::quoted(current.toStdString());
}

void HookRouter::apply(const HookEvent& event) {
    const PaneList panes = services_.panes();

    // 1. A second agent inside a pane.
    if ((event.agent == "codex" || event.agent == "claude") && !isPrincipalTTY(event, panes)) {
        if (auto cohab = resolveCohabitant(event, panes)) {
            auto paneAgent = cohab->pane->hookAgentName();
            if (paneAgent && *paneAgent != event.agent && (event.agent != "claude" || !isClaudeMcpServerChild(event))) {
                services_.noteCohabitant(*cohab->pane, event, cohab->chain);
                return;
            }
        }
    }

    // 2. A Claude run by another agent, without a terminal.
    if (!event.tty && event.agent == "claude") {
        const bool hold = isClaudeMcpServerChild(event);
        if (services_.noteBridged(event, hold)) {
            log("hook: bridged claude " + event.event + " sid=" + event.sessionId.substr(0, 8) +
                (hold ? " (held)" : ""));
            return;
        }
    }

    // 3. The pane the event ran in.
    auto pane = findPaneView(event, panes);
    if (!pane) {
        log("hook: unroutable " + event.agent + " " + event.event + " tty=" + event.tty.value_or("nil") +
            " cwd=" + event.cwd.value_or("nil"));
        return;
    }

    if (const auto verdict = codexGuard_.admit(pane->hookDragID(), event); !verdict.deliver) {
        const std::string* turn = event.dataString("turn_id");
        log("hook: codex Stop set aside sid=" + event.sessionId + " turn=" + (turn ? *turn : std::string("nil")) +
            " — turn " + verdict.heldTurn + " waits for its approval");
        return;
    }

    logDelegation(event);
    if (event.event == "SubagentStop")
        if (const auto* keys = event.dataMember("payload_keys"))
            log("hook: SubagentStop payload keys=" + render(*keys));

    std::optional<std::string> message;
    if (const auto* m = event.dataString("message"))
        message = *m;
    else if (const auto* t = event.dataString("error_type"))
        message = *t;
    std::optional<std::string> tool;
    if (const auto* t = event.dataString("tool_name")) tool = *t;
    std::optional<std::string> sid = event.sessionId;
    pane->noteHookEvent(event.event, event.agent, message, tool, sid, event.ts);

    if (event.event == "PermissionRequest" && services_.codexProbe()) {
        // The command and path may carry tokens: redacted as the delegation
        // line is.
        const HookCodableValue* input = event.dataMember("tool_input");
        const HookCodableValue* command = input && input->object() ? input->member("command") : nullptr;
        const HookCodableValue* path = input && input->object() ? input->member("file_path") : nullptr;
        const std::string commandText =
            !command ? "nil" : redactedForLog(command->string() ? *command->string() : render(*command), false);
        const std::string pathText = path && path->string() ? redactedForLog(*path->string(), false) : "nil";
        log("codex probe: hook PermissionRequest agent=" + event.agent + " tool=" + tool.value_or("nil") +
            " command=" + commandText + " file_path=" + pathText + " cwd=" + event.cwd.value_or("nil"));
    }

    if ((event.event == "PreToolUse" || event.event == "PostToolUse") && event.data && !event.data->empty()) {
        if (const auto* toolName = event.dataString("tool_name")) {
            const HookCodableValue* input = event.dataMember("tool_input");
            if (input && !input->object()) input = nullptr;
            if (auto callee = AgentTreeModel::externalAgentKind(*toolName))
                services_.applyExternal(*pane, event.event, *callee, input);
        }
    }
}

bool HookRouter::isPrincipalTTY(const HookEvent& event, const PaneList& panes) const {
    if (!event.tty) return false;
    for (const auto& pane : panes)
        if (pane->hookAgentName() == event.agent && pane->hookTerminal() == event.tty) return true;
    return false;
}

bool HookRouter::isClaudeMcpServerChild(const HookEvent& event) const {
    auto pid = startPid(event);
    if (!pid) return false;
    for (int looked = 1;; ++looked) {
        const auto argv = services_.argv(*pid);
        for (std::size_t i = 0; i < std::min<std::size_t>(argv.size(), 2); ++i)
            if (baseName(argv[i]) == "claude-mcp-server") return true;
        if (looked >= mcpServerSearchLimit) return false;
        auto parent = services_.parentPid(*pid);
        if (!parent || *parent < 2) return false;
        pid = *parent;
    }
}

std::optional<HookRouter::Cohabitant> HookRouter::resolveCohabitant(const HookEvent& event, const PaneList& panes) {
    // 1. A session already placed.
    if (auto it = cohabPaneBySession_.find(event.sessionId); it != cohabPaneBySession_.end()) {
        if (auto pane = it->second.lock()) {
            if (pane->hookHasLiveCohabSession(event.sessionId)) return Cohabitant{pane, {}};
        } else if (cohabPaneBySession_.size() > cohabPruneAbove) {
            std::erase_if(cohabPaneBySession_, [](const auto& entry) { return entry.second.expired(); });
        }
    } else if (cohabPaneBySession_.size() > cohabPruneAbove) {
        std::erase_if(cohabPaneBySession_, [](const auto& entry) { return entry.second.expired(); });
    }

    const auto first = startPid(event);
    if (!first) return std::nullopt;

    // 3. Tables over every pane; a later pane wins a key.
    std::unordered_map<pid_t, std::shared_ptr<HookRoutePane>> byPid;
    std::map<std::string, std::shared_ptr<HookRoutePane>> byToken, byThread;
    for (const auto& pane : panes) {
        if (pane->hookAgentName() == "codex")
            if (auto thread = services_.codexThreadId(pane->hookDragID())) byThread[*thread] = pane;
        if (!pane->hookHasProcess()) continue;
        if (auto token = pane->hookPaneToken(); token && !token->empty()) byToken[*token] = pane;
        if (pid_t shell = pane->hookShellPid(); shell > 0) byPid[shell] = pane;
        if (auto group = pane->hookForegroundGroup(); group && *group >= 1) byPid[*group] = pane;
    }
    if (byPid.empty() && byToken.empty() && byThread.empty()) return std::nullopt;

    auto remember = [&](std::shared_ptr<HookRoutePane> pane, std::vector<CohabProc> chain) {
        cohabPaneBySession_[event.sessionId] = pane;
        return Cohabitant{std::move(pane), std::move(chain)};
    };

    // 4. Up the process tree.
    std::vector<CohabProc> chain;
    std::set<pid_t> visited;
    pid_t pid = *first;
    for (int looked = 1;; ++looked) {
        if (auto it = byPid.find(pid); it != byPid.end()) return remember(it->second, std::move(chain));
        if (!visited.insert(pid).second) break;
        chain.push_back({pid, services_.argv(pid)});
        auto parent = services_.parentPid(pid);
        if (!parent || *parent < 2 || looked >= ancestryLimit) break;
        pid = *parent;
    }

    // 5. The Codex thread a Claude was started for.
    if (event.agent == "claude") {
        std::optional<std::string> thread = event.codexThreadId;
        if (!thread)
            if (auto invocation = ProcessClassification::classifyCohabitant("claude", chain))
                thread = services_.environmentValue(invocation->agentPid, "CODEX_THREAD_ID");
        if (thread && !thread->empty())
            if (auto it = byThread.find(*thread); it != byThread.end()) return remember(it->second, std::move(chain));
    }

    // 6. The pane token the hook tool found.
    if (event.paneToken && !event.paneToken->empty())
        if (auto it = byToken.find(*event.paneToken); it != byToken.end())
            return remember(it->second, std::move(chain));
    return std::nullopt;
}

std::shared_ptr<HookRoutePane> HookRouter::findPaneView(const HookEvent& event, const PaneList& panes) const {
    if (event.tty) {
        for (const auto& pane : panes)
            if (pane->hookTerminal() == event.tty) return pane;
        log("hook: foreign tty " + event.agent + " " + event.event + " tty=" + *event.tty +
            " — 別ターミナルのセッション");
        return nullptr;
    }
    // No terminal (an agent that runs its hooks detached from it, as Gemini
    // does): the pane whose shell or foreground job started the hook, then
    // the pane the hook's environment names. Neither needs the agent to be
    // detected yet, so the first events of a turn are not lost to the
    // process scan's delay; a pane running another agent is not this
    // event's (a terminal-less agent its agent started stays unroutable).
    const auto mayTake = [&](const HookRoutePane& pane) {
        const auto agent = pane.hookAgentName();
        return !agent || *agent == event.agent;
    };
    if (auto pane = paneAbove(event, panes); pane && mayTake(*pane)) return pane;
    if (event.paneToken && !event.paneToken->empty())
        for (const auto& pane : panes)
            if (pane->hookHasProcess() && pane->hookPaneToken() == event.paneToken && mayTake(*pane)) return pane;
    if (event.cwd) {
        std::shared_ptr<HookRoutePane> found;
        for (const auto& pane : panes) {
            if (pane->hookAgentName() != event.agent || pane->hookCwd() != event.cwd) continue;
            if (found) return nullptr;  // ambiguous
            found = pane;
        }
        return found;
    }
    return nullptr;
}

std::shared_ptr<HookRoutePane> HookRouter::paneAbove(const HookEvent& event, const PaneList& panes) const {
    const auto first = startPid(event);
    if (!first) return nullptr;
    std::unordered_map<pid_t, std::shared_ptr<HookRoutePane>> byPid;
    for (const auto& pane : panes) {
        if (!pane->hookHasProcess()) continue;
        if (pid_t shell = pane->hookShellPid(); shell > 0) byPid.try_emplace(shell, pane);
        if (auto group = pane->hookForegroundGroup(); group && *group >= 1) byPid.try_emplace(*group, pane);
    }
    if (byPid.empty()) return nullptr;
    std::set<pid_t> visited;
    pid_t pid = *first;
    for (int looked = 1; looked <= ancestryLimit && visited.insert(pid).second; ++looked) {
        if (auto it = byPid.find(pid); it != byPid.end()) return it->second;
        auto parent = services_.parentPid(pid);
        if (!parent || *parent < 2) break;
        pid = *parent;
    }
    return nullptr;
}

void HookRouter::logDelegation(const HookEvent& event) const {
    if (!event.data || event.data->empty()) return;
    const auto* tool = event.dataString("tool_name");
    if (!tool || (*tool != "Agent" && *tool != "Task")) return;
    if (event.event != "PreToolUse" && event.event != "PostToolUse") return;
    const HookCodableValue* input = event.dataMember("tool_input");
    if (input && !input->object()) input = nullptr;
    const std::string* typeValue =
        input ? (input->member("subagent_type") ? input->member("subagent_type")->string() : nullptr) : nullptr;
    const std::string type = typeValue ? *typeValue : "(default)";
    std::string model = "?";
    if (const auto* m = input ? input->member("model") : nullptr; m && m->string())
        model = *m->string();
    else if (auto planned = services_.plannedModel(type))
        model = *planned;
    const bool start = event.event == "PreToolUse";
    std::string line =
        std::string("routing: delegate ") + (start ? "start" : "done") + " type=" + type + " model=" + model;
    if (start)
        if (const auto* d = input ? input->member("description") : nullptr; d && d->string() && !d->string()->empty())
            line += " desc=" + redactedForLog(*d->string(), true);
    log(line);
}

}  // namespace tarnwick
