// The one interactive claude or codex below a pane's shell: the edge lists
// over injected process tables, and once over real children of a real shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/AgentDetect/PaneClaudeProbe.h"
#include "Tarnwick/Core/AgentDetect/PaneCodexProbe.h"
#include "TestProcesses.h"

namespace tarnwick {
namespace {

// A process table below shell 100 and what each process runs.
template <typename Probe>
struct Tree {
    // A process counts as unreadable when it is in the table but missing from argv or names, which
    // is how the cases below simulate failed reads.
    ProcessInspector::Table table;
    std::map<pid_t, std::vector<std::string>> argv;
    std::map<pid_t, std::string> names;
    void add(pid_t pid, pid_t ppid, std::vector<std::string> args, std::string name = "") {
        // Start ticks are ten times the pid, so pid 200 is expected with 2000 in the Found values
        // below.
        table[pid] = {pid, ppid, static_cast<std::uint64_t>(pid * 10), std::nullopt};
        argv[pid] = std::move(args);
        // The name falls back to the first argument. It is taken from the map, as args has been
        // moved from by now.
        names[pid] = name.empty() && !argv[pid].empty() ? argv[pid][0] : name;
    }
    typename Probe::Outcome probe(pid_t shell = 100) {
        PaneProbeReads reads;
        // Looks in the maps when called, so whatever a case erased after add is seen as a failed
        // read.
        reads.argv = [this](pid_t p) -> std::optional<std::vector<std::string>> {
            auto it = argv.find(p);
            return it == argv.end() ? std::nullopt : std::optional(it->second);
        };
        reads.name = [this](pid_t p) -> std::optional<std::string> {
            auto it = names.find(p);
            return it == names.end() ? std::nullopt : std::optional(it->second);
        };
        return Probe::probe(shell, table, reads);
    }
};

using ClaudeTree = Tree<PaneClaudeProbe>;
using CodexTree = Tree<PaneCodexProbe>;

// Going up from the claude, the way to the pane's shell may hold an env and then one more shell,
// in that order. Anything else gives Ambiguous, whose text is compared word for word, so changing
// a message in the probe breaks these cases.
TEST(PaneClaudeProbe, FindsTheOneInteractiveClaude) {
    using Found = PaneClaudeProbe::Found;
    using Ambiguous = PaneClaudeProbe::Ambiguous;
    const PaneClaudeProbe::None none;
    struct Case {
        const char* name;
        std::function<void(ClaudeTree&)> build;
        PaneClaudeProbe::Outcome want;
    };
    const Case cases[] = {
        {"the shell's only child",
         [](ClaudeTree& t) {
             t.add(200, 100, {"claude", "--resume", "abc"});
         },
         Found{200, 2000, {"claude", "--resume", "abc"}}},
        {"node running the claude script is the candidate itself",
         [](ClaudeTree& t) {
             // The program is node, but the script's last path component is claude, and that makes
             // the process a candidate.
             t.add(200, 100, {"node", "/usr/lib/node_modules/.bin/claude"}, "node");
         },
         Found{200, 2000, {"node", "/usr/lib/node_modules/.bin/claude"}}},
        {"one-shot and MCP runs are no sessions",
         [](ClaudeTree& t) {
             // Here -p stands behind another option and its value, so the whole argument list has
             // to be searched, not just its start.
             t.add(200, 100, {"claude", "--model", "x", "-p", "hi"});
             t.add(201, 100, {"claude", "--print"});
             t.add(202, 100, {"claude", "mcp", "serve"});
         },
         none},
        {"-p inside a longer argument does not count",
         [](ClaudeTree& t) {
             // Only an argument that equals -p marks a one-shot run; a prefix match would lose
             // this session.
             t.add(200, 100, {"claude", "-pq"});
         },
         Found{200, 2000, {"claude", "-pq"}}},
        {"a claude started inside another",
         [](ClaudeTree& t) {
             t.add(200, 100, {"claude"});
             t.add(210, 200, {"bash"});
             // The inner claude sits below a bash below the outer one. Both are interactive, so
             // neither is picked and the message gives the count of 2.
             t.add(220, 210, {"claude"});
         },
         Ambiguous{"対話 claude が 2 つ(ネスト等)"}},
        {"under env", [](ClaudeTree& t) { t.add(150, 100, {"env"}), t.add(200, 150, {"claude"}); },
         Found{200, 2000, {"claude"}}},
        {"under env under zsh",
         [](ClaudeTree& t) {
             // Upwards from 200 come env (150) and zsh (140), the accepted order.
             t.add(140, 100, {"zsh"});
             t.add(150, 140, {"env"});
             t.add(200, 150, {"claude"});
         },
         Found{200, 2000, {"claude"}}},
        {"under zsh under env",
         [](ClaudeTree& t) {
             // The same two programs swapped: upwards the zsh comes first, and the env beyond it
             // is the process the message names.
             t.add(140, 100, {"env"});
             t.add(150, 140, {"zsh"});
             t.add(200, 150, {"claude"});
         },
         Ambiguous{"経路外のプロセス: env"}},
        {"under zsh under zsh",
         [](ClaudeTree& t) {
             // The shell nearest to claude is accepted and the second one is not, so a single zsh
             // is reported.
             t.add(140, 100, {"zsh"});
             t.add(150, 140, {"zsh"});
             t.add(200, 150, {"claude"});
         },
         Ambiguous{"経路外のプロセス: zsh"}},
        {"three intermediates, nearest first",
         [](ClaudeTree& t) {
             // Three processes in between are too many whatever they are, so all of them are
             // listed instead of one being blamed. The list starts next to claude and ends next to
             // the pane's shell.
             t.add(130, 100, {"make"});
             t.add(140, 130, {"sh"});
             t.add(150, 140, {"env"});
             t.add(200, 150, {"claude"});
         },
         Ambiguous{"中間プロセスが多い: [\"env\", \"sh\", \"make\"]"}},
        {"an unreadable name on the path",
         [](ClaudeTree& t) {
             t.add(150, 100, {"x"});
             // Leaves the process in the table without a name. It cannot be shown to be env or a
             // shell, so it blocks the path and is printed as a question mark.
             t.names.erase(150);
             t.add(200, 150, {"claude"});
         },
         Ambiguous{"経路外のプロセス: ?"}},
        {"arguments unreadable: skipped", [](ClaudeTree& t) { t.add(200, 100, {"claude"}), t.argv.erase(200); }, none},
        {"codex is no claude", [](ClaudeTree& t) { t.add(200, 100, {"codex"}); }, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeTree tree;
        // The pane's own shell has to be in the table, since an unknown shell gives None. Its name
        // has the leading hyphen of a login shell.
        tree.add(100, 1, {"-zsh"});
        c.build(tree);
        EXPECT_EQ(tree.probe(), c.want);
    }

    ClaudeTree tree;
    tree.add(100, 1, {"-zsh"});
    tree.add(200, 100, {"claude"});
    // This tree has a perfectly good claude under shell 100, so None here can come only from the
    // shell pid that is passed in.
    EXPECT_EQ(tree.probe(0), PaneClaudeProbe::Outcome(none)) << "shell pid 0";
    EXPECT_EQ(tree.probe(999), PaneClaudeProbe::Outcome(none)) << "a shell not in the table";
    EXPECT_EQ(PaneClaudeProbe::probe(100, ProcessInspector::Table{}), PaneClaudeProbe::Outcome(none))
        << "an unreadable table";
}

// The path rules are those of the claude probe. Found differs: it also carries the pid and start
// ticks of a native child, and its arguments come without the program or script in front.
TEST(PaneCodexProbe, FindsTheOneInteractiveCodex) {
    using Found = PaneCodexProbe::Found;
    using Ambiguous = PaneCodexProbe::Ambiguous;
    struct Case {
        const char* name;
        std::function<void(CodexTree&)> build;
        PaneCodexProbe::Outcome want;
    };
    const Case cases[] = {
        {"node launcher with its native child",
         [](CodexTree& t) {
             // The node launcher and the native program it starts are one session, not two: 200 is
             // the session's process, 201 its child, and the arguments are those after the script.
             t.add(200, 100, {"node", "/usr/lib/node_modules/codex/bin/codex.js", "--remote", "unix:///x"});
             t.add(201, 200, {"/usr/lib/codex/codex", "--remote", "unix:///x"});
         },
         Found{200, 2000, 201, 2010, {"--remote", "unix:///x"}}},
        {"direct codex, through env and one shell",
         [](CodexTree& t) {
             // With no launcher involved, codex itself is the found process and the child fields
             // stay empty.
             t.add(150, 100, {"zsh"});
             t.add(160, 150, {"env"});
             t.add(200, 160, {"codex", "resume"});
         },
         Found{200, 2000, std::nullopt, std::nullopt, {"resume"}}},
        {"a subcommand is not the terminal UI",
         [](CodexTree& t) {
             t.add(200, 100, {"codex", "exec", "hi"});
         },
         PaneCodexProbe::None{}},
        {"two terminal UIs",
         [](CodexTree& t) {
             t.add(200, 100, {"codex"});
             // Siblings without a launcher relation count separately, hence two.
             t.add(300, 100, {"codex", "-m", "o3"});
         },
         Ambiguous{"対話 codex が 2 つ(ネスト等)"}},
        {"a shell then a shell",
         [](CodexTree& t) {
             t.add(150, 100, {"bash"});
             // Upwards the zsh (160) is accepted as the one shell, so the bash (150) is the one
             // reported.
             t.add(160, 150, {"zsh"});
             t.add(200, 160, {"codex"});
         },
         Ambiguous{"経路外のプロセス: bash"}},
        {"three intermediates",
         [](CodexTree& t) {
             t.add(140, 100, {"make"});
             t.add(150, 140, {"sh"});
             t.add(160, 150, {"env"});
             t.add(200, 160, {"codex"});
         },
         Ambiguous{"中間プロセスが多い: [\"env\", \"sh\", \"make\"]"}},
        {"unknown shell pid", [](CodexTree& t) { t.table.erase(100); }, PaneCodexProbe::None{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodexTree tree;
        tree.add(100, 1, {"-zsh"});
        c.build(tree);
        EXPECT_EQ(tree.probe(), c.want);
    }
}

// First the arguments behind the program or script are split off, with nullopt for anything that
// is not codex; then these arguments decide whether the run is interactive.
TEST(PaneCodexProbe, ArgumentsAndInteractiveRuns) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(PaneCodexProbe::codexArgs({}), std::nullopt);
    EXPECT_EQ(PaneCodexProbe::codexArgs({"node"}), std::nullopt);
    EXPECT_EQ(PaneCodexProbe::codexArgs({"node", "/x/cli.js", "a"}), std::nullopt);
    // The program name is compared with case, so "Codex" does not match.
    EXPECT_EQ(PaneCodexProbe::codexArgs({"/bin/Codex"}), std::nullopt);
    EXPECT_EQ(PaneCodexProbe::codexArgs({"/opt/bin/codex", "-m", "x"}), (Args{"-m", "x"}));
    // A versioned node such as node22 is still taken as node, and a script called plain codex is
    // as good as codex.js.
    EXPECT_EQ(PaneCodexProbe::codexArgs({"node22", "/x/codex", "a"}), (Args{"a"}));

    // The first argument that is neither an option nor an option's value decides: resume and fork
    // stay interactive, other words do not. That is why {"-m", "exec"} is interactive and
    // {"--model=o3", "exec"} is not. After "--" the words are a prompt, so the same text that is
    // refused bare is accepted there.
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
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(PaneCodexProbe::isInteractive(args), interactive);
    }
}

// Two "claude" programs under a real bash, one of them a one-shot run: the
// probe reads /proc and finds the interactive one.
TEST(PaneClaudeProbe, RealChildrenOfARealShell) {
    test::TempFolder dir;
    const std::string claude = dir / "claude";
    // A shell started through this link has the link's path as its first argument, so it passes
    // for claude without the real program being there.
    std::filesystem::create_symlink("/bin/sh", claude);
    const std::string pidFile = dir / "pid";
    // The ": " command after sleep and after wait keeps each shell from replacing itself with its
    // last command, which would lose the claude name. The -p of the second run comes after the
    // command text, so sh takes it as a parameter and not as an option, while the probe finds it
    // in the arguments. The pid file gets the pid of the first run.
    testing::ChildProcess shell({.name = "bash",
                                 .program = "/bin/bash",
                                 .script = "'" + claude + "' -c 'sleep 30; :' & echo $! > '" + pidFile + "'; '" +
                                           claude + "' -c 'sleep 30; :' -p & wait; :"});
    // Both the pid file and the children appear some time after the shell starts, and a child
    // needs a moment to become claude. So the probe is repeated until it finds one, for at most 10
    // s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    PaneClaudeProbe::Outcome outcome;
    pid_t want = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(pidFile);
        // Fails while the file is absent or still empty, and the loop then tries again.
        if (in >> want) {
            outcome = PaneClaudeProbe::probe(shell.pid());
            if (std::holds_alternative<PaneClaudeProbe::Found>(outcome)) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto* found = std::get_if<PaneClaudeProbe::Found>(&outcome);
    ASSERT_NE(found, nullptr);
    // The pid comes from bash itself, so this proves that the run without -p was picked, not just
    // one of the two.
    EXPECT_EQ(found->pid, want);
    EXPECT_EQ(found->argv, (std::vector<std::string>{claude, "-c", "sleep 30; :"}));
    EXPECT_TRUE(found->startTicks.has_value());
}

}  // namespace
}  // namespace tarnwick
