/*
 * Answers agent commands by mapping the application's panes to adapters and passing requests to
 * the pane or browser commands. Adapters are cached by pane address and handed out as raw
 * pointers, so they are pruned only when a command or a delayed step begins. Without a window host
 * the pane lists are empty. The browser side is built on first use and then kept.
 */
#include "Tarnwick/UI/Agent/AgentCLIHost.h"

#include <signal.h>

#include <QTimer>

#include "Tarnwick/Core/AgentCLI/AgentCLIModalGuard.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/Client/CodexHome.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/UI/Panes/PaneBody.h"
#include "Tarnwick/UI/Splits/WindowHost.h"
#include "Tarnwick/UI/WebPanes/WebPanes.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick {

AgentCLIHost::AgentCLIHost() : commands_(*this) {}
AgentCLIHost::~AgentCLIHost() = default;

std::optional<cliproto::CLIResponse> AgentCLIHost::handle(const cliproto::CLIRequest& request,
                                                          const AgentCommandContext& context) {
    // Must come before the command runs: erasing an adapter later would leave the command with a
    // dangling pointer.
    prune();
    return commands_.handle(request, context);
}

std::vector<AgentPaneRuntime*> AgentCLIHost::sidebarOrderedPanes() {
    std::vector<AgentPaneRuntime*> out;
    // Panes without a body or without an agent runtime are left out, so this list can be shorter
    // than the one panes() gives.
    if (WindowHost* app = WindowHost::shared())
        for (const auto& pane : app->sidebarOrderedPanes())
            if (auto* runtime = pane->body() ? pane->body()->agentRuntime() : nullptr) out.push_back(runtime);
    return out;
}

AppCLIPane* AgentCLIHost::adapter(Pane& pane) {
    auto& slot = adapters_[&pane];
    // A new pane can be allocated at a dead one's address. The old adapter's weak pointer is null
    // by then, so the comparison fails and a fresh adapter replaces it.
    if (!slot || slot->pane() != &pane) slot = std::make_unique<AppCLIPane>(pane);
    return slot.get();
}

void AgentCLIHost::prune() {
    std::erase_if(adapters_, [](const auto& entry) { return !entry.second || !entry.second->pane(); });
}

std::vector<AgentCLIPane*> AgentCLIHost::panes() {
    std::vector<AgentCLIPane*> out;
    if (WindowHost* app = WindowHost::shared())
        for (const auto& pane : app->sidebarOrderedPanes()) out.push_back(adapter(*pane));
    return out;
}

bool AgentCLIHost::cliEnabled() { return AppSettings::agentPaneCLI(); }

bool AgentCLIHost::modalPresenting() { return AgentCLIModalGuard::isPresenting(); }

AgentCLIPane* AgentCLIHost::split(AgentCLIPane& origin, const std::string& direction, bool focus,
                                  const std::optional<std::string>& cwd, const std::optional<std::string>& requester) {
    // The cast relies on each pane given to this host having come from adapter(). A pane that is
    // gone, or has no session or tab host, ends in null.
    Pane* from = static_cast<AppCLIPane&>(origin).pane();
    if (!from || !from->session() || !TabHost::of(*from->session())) return nullptr;
    Session& tab = *from->session();
    TabHost& controller = *TabHost::of(tab);
    if (direction != "tab") {
        // Any direction other than "tab" splits in place: "right" passes true, and all the rest
        // pass false.
        Pane* created = tab.splitForAgent(*from, direction == "right", focus, cwd, requester);
        return created ? adapter(*created) : nullptr;
    }
    // A new tab in the origin's group, right after the group's last tab. Its
    // shell starts at the first layout, after the pane is marked.
    const int previous = controller.activeIndex();
    const auto session = controller.addSession(cwd, tab.group);
    if (!session || session->panes.empty()) return nullptr;
    Pane& pane = *session->panes.front();
    pane.markAgentOwned();
    pane.setOriginPaneToken(requester);
    if (!focus) {
        const int added = controller.indexOf(*session);
        // A tab inserted at or before the old active one pushes it along by one. With tab 2 active
        // and the new tab at 1, the old tab is now 3; with tab 0 active it stays 0.
        controller.selectSession(previous >= added ? previous + 1 : previous);
        controller.sidebarNeedsReload();
    }
    return adapter(pane);
}

void AgentCLIHost::killPane(AgentCLIPane& pane) {
    Pane* target = static_cast<AppCLIPane&>(pane).pane();
    // This only requests the close through the session; a pane already gone or without a session
    // is left alone.
    if (target && target->session()) target->session()->requestClose(*target, false);
}

std::optional<std::string> AgentCLIHost::paneBoundToThread(const std::string& threadID) {
    return CodexStateBridge::shared().paneID(threadID);
}

std::optional<std::string> AgentCLIHost::codexLanesRoot() { return CodexLanes::rootDir(); }

std::optional<std::uint64_t> AgentCLIHost::terminalDevice(AgentCLIPane& pane) {
    return CallerResolver::terminalDevice(pane.childfd());
}

std::string AgentCLIHost::homeFolder() { return base::homeFolder(); }

void AgentCLIHost::after(std::chrono::milliseconds delay, std::function<void()> step) {
    QPointer<AgentCLIHost> self(this);
    // The timer has this host as its context, so the step is dropped if the host goes first.
    // Pruning happens before the step, which may then look up adapters of its own.
    QTimer::singleShot(delay, this, [self, step = std::move(step)] {
        if (!self) return;
        self->prune();
        step();
    });
}

void AgentCLIHost::interruptGroup(pid_t group) {
    // Signals the whole process group, not one process; a failure is only logged and the caller is
    // not told.
    if (::killpg(group, SIGINT) != 0) TWDebugLog::log("agentcli: interrupt pgid=" + std::to_string(group) + " failed");
}

std::string AgentCLIHost::redact(const std::string& text) { return Redactor::redact(text); }

std::optional<cliproto::CLIResponse> AgentCLIHost::browserCommand(const cliproto::CLIRequest& request,
                                                                  const AgentCommandContext& context) {
    if (!browserCommands_) {
        browsers_ = WebPanes::get().makeAgentBrowserHost([this](Pane& pane) -> AgentCLIPane* { return adapter(pane); });
        // browserCommands_ stays empty on this path, so the next browser command tries to load the
        // browser again.
        if (!browsers_)
            return cliproto::failureResponse(cliproto::CLIErrorToken::off,
                                             std::string("the built-in browser could not be loaded"));
        browserCommands_ = std::make_unique<BrowserCommands>(*this, commands_, *browsers_);
    }
    return browserCommands_->handle(request, context);
}

}  // namespace tarnwick
