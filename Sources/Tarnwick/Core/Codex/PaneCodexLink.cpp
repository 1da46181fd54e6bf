/*
 * Ties a pane's opening, reattaching and closing to the Codex state bridge, and renders the
 * bridge's view of a pane as JSON. Apart from that view, which reads the bridge it is given, the
 * work goes through the function objects in services_. The constructor fills the empty ones, so
 * the methods call them without testing them first.
 */
#include "Tarnwick/Core/Codex/PaneCodexLink.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Codex/CodexAppServerSupervisor.h"
#include "Tarnwick/Core/Codex/CodexAppServices.h"
#include "Tarnwick/Core/Codex/CodexShimInstaller.h"
#include "Tarnwick/Core/Codex/CodexStateBridge.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;
using Bridge = CodexStateBridge;

PaneCodexLink::Services withDefaults(PaneCodexLink::Services s) {
    // Members are filled one by one, so a caller can replace a single service and keep the others.
    // The shared bridge is looked up when a default is called, not when the link is built.
    if (!s.enabled) s.enabled = [] { return AppSettingsAppServerSetting().codexAppServer(); };
    if (!s.prepareRemote)
        s.prepareRemote = [](const std::string& id) { return CodexStateBridge::shared().prepareRemote(id); };
    if (!s.realCodex) s.realCodex = [] { return CodexAppServerSupervisor::codexExecutable(LoginShellLaunchPath()); };
    if (!s.shimAdditions)
        s.shimAdditions = [](const std::string& real, const std::string& socket) {
            return CodexShimInstaller::environmentAdditions(real, socket);
        };
    if (!s.release) s.release = [](const std::string& id, bool kill) { CodexStateBridge::shared().release(id, kill); };
    return s;
}

std::string statusKind(const CodexAppServer::ThreadStatus& status) {
    using K = CodexAppServer::ThreadStatus::Kind;
    switch (status.kind) {
        case K::notLoaded: return "notLoaded";
        case K::idle: return "idle";
        case K::systemError: return "systemError";
        case K::active: return "active";
        // Passes on the type text as received, without the "unknown(...)" wrapping that the
        // bridge's log text uses.
        case K::unknown: return status.unknownType;
    }
    return {};
}

json optional(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

}  // namespace

PaneCodexLink::PaneCodexLink(Services services) : services_(withDefaults(std::move(services))) {}

// The relay is prepared first because the shim's entries need its socket. If the real codex is not
// found or the shim yields no entries, the socket alone is handed over.
std::vector<std::string> PaneCodexLink::environmentAdditions(const std::string& paneID) const {
    if (!services_.enabled()) return {};
    const auto socket = services_.prepareRemote(paneID);
    if (!socket) return {};
    if (const auto real = services_.realCodex()) {
        auto additions = services_.shimAdditions(*real, *socket);
        if (!additions.empty()) return additions;
        TWDebugLog::log("codex bridge: shim not installed pane=" + paneID);
    }
    // Without the shim a codex the user starts by hand can still find the relay.
    return {"TARNWICK_CODEX_PROXY_SOCKET=" + *socket};
}

void PaneCodexLink::follow(const std::string& paneID) const {
    // The returned socket is dropped on purpose: preparing the relay is the wanted effect, and a
    // failure is not reported.
    if (services_.enabled()) (void)services_.prepareRemote(paneID);
}

void PaneCodexLink::paneClosed(const std::string& paneID, bool keepSession) const {
    // The flag is inverted, since release asks whether to kill the relay. The setting is not
    // checked, so a pane prepared before it was turned off is still released.
    services_.release(paneID, !keepSession);
}

// Writes the same keys for any pane and uses null where a value does not apply: "reason" is filled
// only for an unresolved thread, and "status" only under authoritative.
json PaneCodexLink::paneView(const CodexStateBridge& bridge, const std::string& paneID) {
    const auto state = bridge.threadState(paneID);
    const auto authority = bridge.authority(paneID);
    json out;
    switch (state.kind) {
        case Bridge::ThreadState::Kind::bound: out["threadState"] = "bound"; break;
        case Bridge::ThreadState::Kind::noThread: out["threadState"] = "noThread"; break;
        case Bridge::ThreadState::Kind::unresolved: out["threadState"] = "unresolved"; break;
    }
    out["threadId"] = optional(bridge.threadId(paneID));
    out["reason"] = state.kind == Bridge::ThreadState::Kind::unresolved ? json(state.reason) : json(nullptr);
    switch (authority.kind) {
        case Bridge::Authority::Kind::unavailable: out["authority"] = "unavailable"; break;
        case Bridge::Authority::Kind::awaiting: out["authority"] = "awaiting"; break;
        case Bridge::Authority::Kind::authoritative: out["authority"] = "authoritative"; break;
    }
    out["status"] =
        authority.kind == Bridge::Authority::Kind::authoritative ? json(statusKind(authority.status)) : json(nullptr);
    out["tuiConnected"] = bridge.tuiConnected(paneID);
    const auto home = bridge.home(paneID);
    out["home"] = home ? json(home->key()) : json(nullptr);
    out["upstream"] = optional(bridge.upstream(paneID));
    return out;
}

}  // namespace tarnwick
