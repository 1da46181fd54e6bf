// A pane's Codex entries and its release on close, over a fake bridge.
#include <gtest/gtest.h>

#include <map>

#include "Tarnwick/Core/Codex/PaneCodexLink.h"

namespace tarnwick {
namespace {

const std::string pane = "3F2A9C1E-77B0-4D2B-9E2A-0C1D2E3F4A5B";
const std::string socket = "/c/tarnwick/codex/main/p-3f2a9c1e.sock";

struct FakeBridge {
    bool enabled = true;
    std::optional<std::string> relay = socket;
    std::optional<std::string> real = "/usr/local/bin/codex";
    bool shimInstalls = true;
    std::vector<std::string> prepared;
    std::vector<std::pair<std::string, bool>> released;

    PaneCodexLink link() {
        PaneCodexLink::Services s;
        s.enabled = [this] { return enabled; };
        s.prepareRemote = [this](const std::string& id) {
            prepared.push_back(id);
            return relay;
        };
        s.realCodex = [this] { return real; };
        s.shimAdditions = [this](const std::string& exe, const std::string& sock) -> std::vector<std::string> {
            if (!shimInstalls) return {};
            return {"PATH=/shim:/usr/bin", "TARNWICK_CODEX_SHIM_DIR=/shim", "TARNWICK_REAL_CODEX=" + exe,
                    "TARNWICK_CODEX_PROXY_SOCKET=" + sock};
        };
        s.release = [this](const std::string& id, bool kill) { released.emplace_back(id, kill); };
        return PaneCodexLink(s);
    }
};

TEST(PaneCodexLink, ShellEntries) {
    const std::vector<std::string> shim{"PATH=/shim:/usr/bin", "TARNWICK_CODEX_SHIM_DIR=/shim",
                                        "TARNWICK_REAL_CODEX=/usr/local/bin/codex",
                                        "TARNWICK_CODEX_PROXY_SOCKET=" + socket};
    const std::vector<std::string> proxyOnly{"TARNWICK_CODEX_PROXY_SOCKET=" + socket};
    struct Case {
        const char* name;
        bool enabled;
        std::optional<std::string> relay, real;
        bool shimInstalls;
        std::vector<std::string> want;
        bool asksBridge;
    };
    const Case cases[] = {
        {"setting off: the bridge is not asked", false, socket, "/usr/local/bin/codex", true, {}, false},
        {"no relay: codex runs as typed", true, std::nullopt, "/usr/local/bin/codex", true, {}, true},
        {"relay and real codex: the shim's entries", true, socket, "/usr/local/bin/codex", true, shim, true},
        {"no real codex: the socket alone", true, socket, std::nullopt, true, proxyOnly, true},
        {"shim not installable: the socket alone", true, socket, "/usr/local/bin/codex", false, proxyOnly, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBridge bridge{.enabled = c.enabled, .relay = c.relay, .real = c.real, .shimInstalls = c.shimInstalls};
        EXPECT_EQ(bridge.link().environmentAdditions(pane), c.want);
        EXPECT_EQ(bridge.prepared, c.asksBridge ? std::vector<std::string>{pane} : std::vector<std::string>{});
    }
}

TEST(PaneCodexLink, CloseKillsTheRelayUnlessTheSessionIsKept) {
    FakeBridge bridge;
    bridge.link().paneClosed(pane, false);
    bridge.link().paneClosed(pane, true);  // a detach or a quit
    const std::vector<std::pair<std::string, bool>> want{{pane, true}, {pane, false}};
    EXPECT_EQ(bridge.released, want);

    // A reattached pane is followed again only while the setting is on.
    bridge.link().follow(pane);
    bridge.enabled = false;
    bridge.link().follow(pane);
    EXPECT_EQ(bridge.prepared, std::vector<std::string>{pane});
}

}  // namespace
}  // namespace tarnwick
