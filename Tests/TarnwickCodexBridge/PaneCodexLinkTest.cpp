// A pane's Codex entries and its release on close, over a fake bridge; and
// the probe that finds the one interactive Codex below a pane's shell.
#include <gtest/gtest.h>

#include <map>

#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"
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

// A process table below shell 100 and what each process runs.
struct Tree {
    ProcessInspector::Table table;
    std::map<pid_t, std::vector<std::string>> argv;
    std::map<pid_t, std::string> names;
    void add(pid_t pid, pid_t ppid, std::vector<std::string> args, std::string name = "") {
        table[pid] = {pid, ppid, static_cast<std::uint64_t>(pid * 10), std::nullopt};
        argv[pid] = std::move(args);
        names[pid] = name.empty() && !argv[pid].empty() ? argv[pid][0] : name;
    }
    PaneCodexProbe::Outcome probe() {
        PaneCodexProbe::Reads reads;
        reads.argv = [this](pid_t p) -> std::optional<std::vector<std::string>> {
            auto it = argv.find(p);
            return it == argv.end() ? std::nullopt : std::optional(it->second);
        };
        reads.name = [this](pid_t p) -> std::optional<std::string> {
            auto it = names.find(p);
            return it == names.end() ? std::nullopt : std::optional(it->second);
        };
        return PaneCodexProbe::probe(100, table, reads);
    }
};

TEST(PaneCodexProbe, FindsTheOneInteractiveCodex) {
    using Found = PaneCodexProbe::Found;
    using Ambiguous = PaneCodexProbe::Ambiguous;
    struct Case {
        const char* name;
        std::function<void(Tree&)> build;
        PaneCodexProbe::Outcome want;
    };
    const Case cases[] = {
        {"node launcher with its native child",
         [](Tree& t) {
             t.add(200, 100, {"node", "/usr/lib/node_modules/codex/bin/codex.js", "--remote", "unix:///x"});
             t.add(201, 200, {"/usr/lib/codex/codex", "--remote", "unix:///x"});
         },
         Found{200, 2000, 201, 2010, {"--remote", "unix:///x"}}},
        {"direct codex, through env and one shell",
         [](Tree& t) {
             t.add(150, 100, {"zsh"});
             t.add(160, 150, {"env"});
             t.add(200, 160, {"codex", "resume"});
         },
         Found{200, 2000, std::nullopt, std::nullopt, {"resume"}}},
        {"a subcommand is not the terminal UI",
         [](Tree& t) {
             t.add(200, 100, {"codex", "exec", "hi"});
         },
         PaneCodexProbe::None{}},
        {"two terminal UIs",
         [](Tree& t) {
             t.add(200, 100, {"codex"});
             t.add(300, 100, {"codex", "-m", "o3"});
         },
         Ambiguous{"対話 codex が 2 つ(ネスト等)"}},
        {"a shell then a shell",
         [](Tree& t) {
             t.add(150, 100, {"bash"});
             t.add(160, 150, {"zsh"});
             t.add(200, 160, {"codex"});
         },
         Ambiguous{"経路外のプロセス: bash"}},
        {"three intermediates",
         [](Tree& t) {
             t.add(140, 100, {"make"});
             t.add(150, 140, {"sh"});
             t.add(160, 150, {"env"});
             t.add(200, 160, {"codex"});
         },
         Ambiguous{"中間プロセスが多い: [\"env\", \"sh\", \"make\"]"}},
        {"unknown shell pid", [](Tree& t) { t.table.erase(100); }, PaneCodexProbe::None{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.add(100, 1, {"-zsh"});
        c.build(tree);
        EXPECT_EQ(tree.probe(), c.want);
    }
}

TEST(PaneCodexProbe, ArgumentsAndInteractiveRuns) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(PaneCodexProbe::codexArgs({}), std::nullopt);
    EXPECT_EQ(PaneCodexProbe::codexArgs({"node"}), std::nullopt);
    EXPECT_EQ(PaneCodexProbe::codexArgs({"node", "/x/cli.js", "a"}), std::nullopt);
    EXPECT_EQ(PaneCodexProbe::codexArgs({"/bin/Codex"}), std::nullopt);
    EXPECT_EQ(PaneCodexProbe::codexArgs({"/opt/bin/codex", "-m", "x"}), (Args{"-m", "x"}));
    EXPECT_EQ(PaneCodexProbe::codexArgs({"node22", "/x/codex", "a"}), (Args{"a"}));

    const std::pair<Args, bool> cases[] = {
        {{}, true},
        {{"resume"}, true},
        {{"fork", "x"}, true},
        {{"--full-auto"}, true},
        {{"-m", "exec"}, true},  // the value of -m, not a subcommand
        {{"--model"}, true},     // a trailing valued option
        {{"--", "fix the tests"}, true},
        {{"--model=o3", "exec"}, false},  // joined value: exec is the subcommand
        {{"exec", "x"}, false},
        {{"fix the tests"}, false},
    };
    for (const auto& [args, interactive] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(PaneCodexProbe::isInteractive(args), interactive);
    }
}

}  // namespace
}  // namespace tarnwick
