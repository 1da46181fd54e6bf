/*
 * Sends requests to PaneCommands and compares the answers, mostly as whole responses. An answer
 * comes in one of two ways: handle() returns it at once, or returns nothing and calls the
 * context's respond later, which the Fixture collects in late. A pending answer needs a push from
 * the test, either by ticking the host's clock or by feeding marks and output to a pane's runtime.
 * Who is calling follows from a process id placed on a pane's terminal, so tests change the peer
 * to act from inside or outside a pane.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>

#include "FakePaneHost.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using cliproto::CLIRequest;
using cliproto::CLIResponse;
using Kind = ansiloom::PromptMarker::Kind;

constexpr pid_t callerPID = 4000;

// The order of the members matters: commands refers to host, and caller and agent are references
// into the host's panes, so host has to be built first and destroyed last. The caller is listed at
// index 0 and the agent pane at index 1.
struct Fixture {
    FakeHost host;
    PaneCommands commands{host};
    // Not owned, so it has no runtime and commands that need an agent pane refuse it as a target.
    FakePane& caller = host.add("aaaaaa0000000001", false);
    FakePane& agent = host.add("bbbbbb0000000002", true);
    std::vector<CLIResponse> late;

    Fixture() { host.runsIn(callerPID, caller); }
    // An empty result means that the command was accepted and its answer will arrive in late. The
    // default peer runs on the caller's terminal; a pid without a record, such as 9999, belongs to
    // no pane.
    std::optional<CLIResponse> send(CLIRequest request, pid_t peer = callerPID) {
        request.v = 1;
        AgentCommandContext context{
            .peerPID = peer, .connectionID = 1, .respond = [this](const CLIResponse& r) { late.push_back(r); }};
        return commands.handle(request, context);
    }
};

// An absent message is not the same as an empty one, as whole responses are compared.
CLIResponse failure(std::string error, std::optional<std::string> message) {
    return {.v = 1, .ok = false, .error = std::move(error), .message = std::move(message)};
}

CLIResponse okPane(std::string id) { return {.v = 1, .ok = true, .pane = std::move(id)}; }

TEST(PaneCommands, ListDescribesEveryPane) {
    FakeHost empty;
    PaneCommands none(empty);
    // The context is empty, since listing needs no caller. The answer must hold an empty list of
    // panes, which differs from having no list at all.
    auto answer = none.handle({.v = 1, .cmd = "list"}, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (CLIResponse{.v = 1, .ok = true, .panes = std::vector<cliproto::CLIPaneInfo>{}}));

    Fixture f;
    // A pane without an id is still listed, with "-" in its place.
    f.caller.id.reset();
    // The host's home folder is /home/ada, so this path is shown as ~/src/app and the home folder
    // itself as a bare "~".
    f.caller.dir = "/home/ada/src/app";
    f.caller.osc = "vim";
    f.agent.dir = "/home/ada";
    f.agent.custom = "worker";
    f.agent.fg = "make";
    f.agent.running = true;
    FakePane& other = f.host.add("cccccc0000000003", false);
    other.dir = "/srv/data";
    // Panes that are no terminal keep their shell's fields: none of them is
    // the title, and they have no foreground process.
    FakePane& browser = f.host.add("dddddd0000000004", true);
    browser.content = "browser";
    browser.shownTitle = "Example Domain";
    browser.fg = "bash";
    browser.osc = "bash";
    FakePane& tree = f.host.add("eeeeee0000000005", false);
    tree.content = "git-tree";
    FakePane& named = f.host.add("ffffff0000000006", false);
    named.content = "agent-tree";
    named.shownTitle = "Agents";
    named.custom = "mine";
    answer = f.send({.cmd = "list"});
    ASSERT_TRUE(answer && answer->panes);
    const auto& panes = *answer->panes;
    ASSERT_EQ(panes.size(), 6u);
    EXPECT_EQ(panes[0], (cliproto::CLIPaneInfo{.id = "-", .title = "vim", .cwd = "~/src/app", .kind = "terminal"}));
    EXPECT_EQ(panes[1], (cliproto::CLIPaneInfo{.id = "bbbbbb0000000002",
                                               .title = "worker",
                                               .cwd = "~",
                                               .agent = true,
                                               .busy = true,
                                               .fgProcess = "make",
                                               .kind = "terminal"}));
    // With no name, title, agent or process to show, the last piece of the folder is used:
    // /srv/data gives "data".
    EXPECT_EQ(panes[2].title, "data");
    EXPECT_EQ(panes[2].cwd, "/srv/data");
    EXPECT_EQ(panes[3].kind, "browser");
    EXPECT_EQ(panes[3].title, "Example Domain");
    EXPECT_EQ(panes[3].fgProcess, std::nullopt);
    EXPECT_EQ(panes[4].kind, "git-tree");
    EXPECT_EQ(panes[4].title, "git-tree");  // no title of its own
    // The name given to the pane comes before the content's own title "Agents".
    EXPECT_EQ(panes[5].title, "mine");
    // A pane whose folder is unknown is listed at the home folder.
    f.caller.dir.reset();
    EXPECT_EQ(f.send({.cmd = "list"})->panes->at(0).cwd, "~");
}

// An agent run through its interpreter is named for the agent, not "node";
// a program's own title wins, trimmed of its padding.
TEST(PaneCommands, ListNamesTheAgentAPaneRuns) {
    struct Case {
        const char* name;
        std::optional<std::string> custom, osc, fg, agent;
        std::string title;
    };
    // The first field that is set wins, in the order custom name, osc title, agent, process.
    // Trimming comes after that choice: a title of three spaces is set, so it gives an empty title
    // and does not fall through to "Gemini CLI".
    const Case cases[] = {
        {"Codex sets no title", {}, {}, "node", "Codex CLI", "Codex CLI"},
        {"Gemini's padded title",
         {},
         "\u25c7  Ready (work)" + std::string(70, ' '),
         "node",
         "Gemini CLI",
         "\u25c7  Ready (work)"},
        {"a title of spaces is empty", {}, "   ", "node", "Gemini CLI", ""},
        {"the pane's own name, trimmed", "  review ", "\u2733 Claude Code", "claude", "Claude Code", "review"},
        {"no agent: the process", {}, {}, "node", {}, "node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.caller.custom = c.custom;
        f.caller.osc = c.osc;
        f.caller.fg = c.fg;
        f.caller.agentShown = c.agent;
        const auto answer = f.send({.cmd = "list"});
        ASSERT_TRUE(answer && answer->panes);
        EXPECT_EQ(answer->panes->at(0).title, c.title);
        // The process is reported as it is, so a pane titled "Codex CLI" still shows "node" here.
        EXPECT_EQ(answer->panes->at(0).fgProcess, c.fg);
    }
}

TEST(PaneCommands, TargetNamesAndCallerRules) {
    Fixture f;
    // Shares its first six characters with the agent pane's id. Thus "bbbbbb0" names one pane and
    // "bbbbbb" two, while "bbbbb" is below the least prefix length and finds nothing instead of
    // being ambiguous. Only read accepts a prefix in these cases; kill and interrupt want the full
    // id, so that a short name cannot end the wrong job.
    f.host.add("bbbbbb9999999999", true);
    struct Case {
        std::string_view name;
        std::string cmd;
        std::string pane;
        pid_t peer;
        CLIResponse answer;
    };
    // The word "self" is accepted in either case and leads to the caller's pane. That pane is not
    // owned, hence not-owned for each command from inside, while peer 9999 has no pane at all and
    // gets not-in-pane.
    const Case cases[] = {
        {"read by a unique 7-character prefix", "read", "bbbbbb0", callerPID,
         CLIResponse{.v = 1, .ok = true, .text = ""}},
        {"read by a shared prefix", "read", "bbbbbb", callerPID, failure("ambiguous", "read target")},
        {"read by 5 characters", "read", "bbbbb", callerPID, failure("not-found", "read target")},
        {"read by upper-case id", "read", "BBBBBB0000000002", callerPID, CLIResponse{.v = 1, .ok = true, .text = ""}},
        {"kill by prefix", "kill", "bbbbbb0", callerPID, failure("not-found", "kill target")},
        {"interrupt by prefix", "interrupt", "bbbbbb0", callerPID, failure("not-found", "interrupt target")},
        {"SELF is the caller", "read", "SELF", callerPID, failure("not-owned", "read target must be an agent pane")},
        {"self outside any pane", "read", "self", 9999,
         failure("not-in-pane", "read target must be called from inside a pane")},
        {"run in one's own pane", "run", "self", callerPID, failure("not-owned", "run target must be an agent pane")},
        {"wait on one's own pane", "wait", "self", callerPID,
         failure("not-owned", "wait target must be an agent pane")},
        {"interrupt one's own pane", "interrupt", "self", callerPID,
         failure("not-owned", "interrupt target must be an agent pane")},
        {"kill one's own pane", "kill", "self", callerPID, failure("not-owned", "kill target must be an agent pane")},
        {"no name", "read", "", callerPID, failure("not-found", "read target")},
        {"unknown command", "browse", "", callerPID, failure("malformed", "unknown command browse")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        CLIRequest request{.cmd = c.cmd, .pane = c.pane};
        // A run without a command is malformed, so one is given to let the answer be about the
        // target.
        if (c.cmd == "run") request.command = "ls";
        EXPECT_EQ(f.send(request, c.peer), c.answer);
    }
    EXPECT_EQ(f.send({.cmd = "browser.open"})->title, "browser:browser.open");
    // The host has no pane bound to the thread, and the peer is on no terminal. The thread id then
    // yields a message of its own in place of the general one about being called from inside a
    // pane.
    CLIRequest threaded{.cmd = "read", .codexThreadId = "t-1", .pane = "self"};
    EXPECT_EQ(f.send(threaded, 9999)->message,
              "read target: codex thread t-1 is not bound to a tarnwick pane (start codex from a tarnwick pane shell "
              "so the pane shim can bind it)");
}

// A terminal that belongs to a pane decides alone. The token is used just for a peer without one,
// and only if the peer's own environment holds the same token, so knowing another pane's token is
// not enough to act as that pane. In the last case token and environment both name the other pane,
// yet the terminal still wins.
TEST(PaneCommands, CallerTrustsTheTerminalOverTheToken) {
    Fixture f;
    f.caller.token = "tok-caller";
    f.agent.token = "tok-agent";
    FakePane& other = f.host.add("dddddd0000000004", false);
    other.token = "tok-other";
    const pid_t daemon = 5000;  // no terminal of its own
    // The parent, pid 1, has no record, so the walk up the ancestors finds no terminal either.
    f.host.table.records[daemon] = {.pid = daemon, .ppid = 1, .tty = -1};
    struct Case {
        std::string_view name;
        pid_t peer;
        std::optional<std::string> token;
        std::vector<std::string> environment;
        // Null where no caller may be found.
        AgentCLIPane* caller;
    };
    const Case cases[] = {
        {"terminal alone", callerPID, std::nullopt, {}, &f.caller},
        {"token in the peer's own environment, no terminal",
         daemon,
         "tok-other",
         {"TARNWICK_PANE_TOKEN=tok-other"},
         &other},
        {"token not in the peer's environment", daemon, "tok-other", {"HOME=/home/ada"}, nullptr},
        {"token of another pane than the terminal's",
         callerPID,
         "tok-other",
         {"TARNWICK_PANE_TOKEN=tok-other"},
         &f.caller},
    };
    PaneCommands& commands = f.commands;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // Set anew for each case because the cases share pids, and an environment left from an
        // earlier one would change the result.
        f.host.table.envs[c.peer] = c.environment;
        CLIRequest request{.v = 1, .cmd = "read", .token = c.token};
        EXPECT_EQ(commands.resolveCaller(request, {.peerPID = c.peer}), c.caller);
    }
}

TEST(PaneCommands, SplitPlacesAndAnswersOnceTheShellIsReady) {
    struct Case {
        std::string_view name;
        CLIRequest request;
        std::pair<double, double> pixels;
        std::string split;
    };
    // Without a direction the shape of the origin decides: 800 by 400 splits to the right, 300 by
    // 600 downwards. The last case uses the wide pane on purpose, where "down" shows that an
    // unknown direction is not treated as a missing one.
    const Case cases[] = {
        {"auto on a wide pane", {.cmd = "split"}, {800, 400}, "right"},
        {"auto on a tall pane", {.cmd = "split"}, {300, 600}, "down"},
        {"tab", {.cmd = "split", .dir = "tab"}, {800, 400}, "tab"},
        {"unknown direction stacks", {.cmd = "split", .dir = "sideways"}, {800, 400}, "down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        Fixture f;
        f.caller.pixels = c.pixels;
        f.caller.token = "tok";
        f.caller.dir = "/home/ada/src";
        // The pointer stays valid because the host keeps its panes in a deque.
        FakePane* created = nullptr;
        f.host.onSplit = [&](FakePane& pane) { created = &pane; };
        // The split is made at once, but the answer waits until the new shell can be used.
        EXPECT_EQ(f.send(c.request), std::nullopt);
        ASSERT_EQ(f.host.splits.size(), 1u);
        // The folder and the requester's token come from the calling pane, as the request names
        // neither.
        EXPECT_EQ(f.host.splits[0], c.split + " from=aaaaaa0000000001 cwd=/home/ada/src requester=tok");
        // The new pane still has the descriptor -1, so a check that falls due here finds no shell
        // and must stay silent.
        f.host.tick(500ms);
        EXPECT_TRUE(f.late.empty());
        created->fd = 9;  // the shell runs and holds its prompt
        // The next check has to fall within these 100 ms, and it has to answer exactly once.
        f.host.tick(100ms);
        ASSERT_EQ(f.late.size(), 1u);
        EXPECT_EQ(f.late[0], okPane("c0ffee0000000001"));
    }

    Fixture slow;
    EXPECT_EQ(slow.send({.cmd = "split"}), std::nullopt);
    // The descriptor never becomes valid, so the wait for the shell runs out.
    slow.host.tick(3100ms);
    ASSERT_EQ(slow.late.size(), 1u);
    CLIResponse starting = failure("starting", "pane c0ffee0000000001 still starting");
    // The failure still names the pane: it exists, and the client can address it later.
    starting.pane = "c0ffee0000000001";
    EXPECT_EQ(slow.late[0], starting);
}

// Each condition is put back before the next one is tried, so that one cause at a time explains
// the refusal.
TEST(PaneCommands, SplitRefusals) {
    Fixture f;
    FakePane& foreign = f.host.add("eeeeee0000000005", false);
    EXPECT_EQ(f.send({.cmd = "split"}, 9999), failure("not-in-pane", "split origin must be called from inside a pane"));
    // The pane is neither the caller's own nor owned by an agent, so it may not serve as an
    // origin.
    EXPECT_EQ(f.send({.cmd = "split", .from = foreign.id}),
              failure("not-owned", "split origin must be your own pane or an agent pane"));
    EXPECT_EQ(f.send({.cmd = "split", .from = f.agent.id}), std::nullopt);  // an agent pane may be split
    f.host.modal = true;
    EXPECT_EQ(f.send({.cmd = "split"}), failure("modal", "a close dialog is open"));
    f.host.modal = false;
    f.caller.window = false;
    EXPECT_EQ(f.send({.cmd = "split"}), failure("not-found", "origin pane has no window"));
    // The origin is still without a window here, so the answer "off" also shows that the switch is
    // tested before the window.
    f.host.enabled = false;
    EXPECT_EQ(f.send({.cmd = "split"}), failure("off", "agent pane CLI is disabled"));
}

TEST(PaneCommands, RunTypesAndWaits) {
    Fixture f;
    const std::string id = *f.agent.id;
    // The target is valid, so the missing command alone causes the refusal.
    EXPECT_EQ(f.send({.cmd = "run", .pane = id}), failure("malformed", "run needs a command"));
    auto answer = f.send({.cmd = "run", .pane = id, .command = "make"});
    // Without match or done a run does not wait: it is answered as soon as the line is typed.
    EXPECT_EQ(answer, okPane(id));
    // The trailing carriage return acts as the Enter key that submits the line.
    EXPECT_EQ(f.agent.view.sent, (std::vector<std::string>{"make\r"}));
    // One run per pane at a time: nothing is typed.
    EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "ls"}),
              failure("run-in-flight", "a run is already in flight"));
    EXPECT_EQ(f.agent.view.sent.size(), 1u);

    // The run ends with exit 2; "wait --done" answers from the last run.
    f.agent.runtime->handleMark(Kind::commandExecuted, std::nullopt, false);
    // The mark ends the run and records its exit code. It also frees the pane, without which the
    // second run further down would be refused as in flight.
    f.agent.runtime->handleMark(Kind::commandFinished, 2, true);
    // The run is already over, so the answer is returned directly and not through late. The method
    // tells that the end was seen from the shell's marks.
    answer = f.send({.cmd = "wait", .pane = id, .done = true});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->exit, 2);
    EXPECT_EQ(answer->done, true);
    EXPECT_EQ(answer->method, "marks");

    // With done and match, only the end answers.
    EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "echo ok", .match = "ok", .done = true}), std::nullopt);
    // This line satisfies the match, yet nothing may be sent before the command has finished.
    const std::string text = "ok\r\n";
    f.agent.runtime->ingest({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    EXPECT_TRUE(f.late.empty());
    f.agent.runtime->handleMark(Kind::commandExecuted, std::nullopt, false);
    f.agent.runtime->handleMark(Kind::commandFinished, 0, true);
    // Exactly one answer arrives, and it reports the end of the run with its exit code.
    ASSERT_EQ(f.late.size(), 1u);
    EXPECT_EQ(f.late[0].done, true);
    EXPECT_EQ(f.late[0].exit, 0);
}

// The command line typed by "run" comes back as its echo; a marker in the
// command's own text is not its output, for the run's own match and for a
// "wait" sent right after.
TEST(PaneCommands, MatchesCountOnlyOutputAfterTheCommandLine) {
    // One event as the runtime receives it: a mark, a chunk of output, or both. An empty output is
    // not fed in, which makes a step with a mark alone possible.
    struct Step {
        std::string output;
        std::optional<Kind> mark{};
        std::optional<std::int64_t> exit{};
    };
    const auto executed = Step{.mark = Kind::commandExecuted};
    const auto finished = [](std::int64_t exit) { return Step{.mark = Kind::commandFinished, .exit = exit}; };
    struct Case {
        std::string_view name;
        std::vector<Step> steps;
        std::optional<std::string> matched;  // none: still waiting
    };
    // The prompt and the typed line as the terminal echoes them. The line itself contains
    // BUILD-OK, so a plain search of the output would report success before make has even started.
    const std::string echo = "$ make && echo BUILD-OK\r\n";
    // In the case with pieces, the marker is cut into "BUI" and "LD-OK", colour codes sit inside
    // the command, and the line end arrives as a separate "\r" and "\n", so the echo has to be
    // followed across chunks. In the cases with marks first, the run may be over before its echo
    // is seen, and the echo must be skipped all the same. The last case shows that just one
    // command line is skipped, and that matched holds the whole line, not only the searched text.
    const Case cases[] = {
        {"echo, then the output", {{echo}, {"BUILD-OK\r\n"}}, "BUILD-OK"},
        {"echo and output in one chunk", {{echo + "cc main.c\r\nBUILD-OK\r\n"}}, "BUILD-OK"},
        {"the echo in pieces, highlighted",
         {{"$ \x1b[1mmake\x1b[0m && echo BUI"}, {"LD-OK\r"}, {"\nBUILD-OK\r\n"}},
         "BUILD-OK"},
        {"the build fails", {{echo + "make: *** No targets.  Stop.\r\n"}}, std::nullopt},
        // A shell whose marks are handled before the output that carried them.
        {"marks first, failure and echo in the next chunk",
         {executed, finished(2), {echo + "\x1b]133;C\x07make: *** Error 2\r\n\x1b]133;D;2\x07$ "}},
         std::nullopt},
        {"marks first, then the output", {executed, {echo + "\x1b]133;C\x07" + "BUILD-OK\r\n"}}, "BUILD-OK"},
        {"after the run's marks, later output counts",
         {executed, finished(0), {echo}, {"$ echo BUILD-OK by hand\r\n"}},
         "$ echo BUILD-OK by hand"},
    };
    // Every case runs both ways and must end alike: a wait sent after the run has to skip the
    // run's echo just as the run's own match does.
    for (const auto how : {"run --match", "run, then wait --match"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(how) + ": " + std::string(c.name));
            Fixture f;
            const std::string id = *f.agent.id;
            if (std::string_view(how) == "run --match") {
                EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "make && echo BUILD-OK", .match = "BUILD-OK"}),
                          std::nullopt);
            } else {
                // This run is answered at once, so whatever reaches late belongs to the wait.
                EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "make && echo BUILD-OK"}), okPane(id));
                EXPECT_EQ(f.send({.cmd = "wait", .pane = id, .match = "BUILD-OK"}), std::nullopt);
            }
            for (const auto& step : c.steps) {
                // The mark goes in before the output of the same step.
                if (step.mark) f.agent.runtime->handleMark(*step.mark, step.exit, true);
                if (!step.output.empty())
                    f.agent.runtime->ingest(
                        {reinterpret_cast<const std::uint8_t*>(step.output.data()), step.output.size()});
            }
            // The count also rules out a second answer. In the failing case the run has ended, but
            // done was not asked for, so its end alone sends nothing.
            EXPECT_EQ(f.late.size(), c.matched ? 1u : 0u);
            if (!f.late.empty()) EXPECT_EQ(f.late[0].matched, c.matched);
        }
    }
}

TEST(PaneCommands, RunAndWaitRefusals) {
    Fixture f;
    const std::string id = *f.agent.id;
    f.agent.fg = "vim";
    // This is the inject target's flag, which run consults before typing; the pane's own
    // shellFront stays true.
    f.agent.view.shellForeground = false;
    EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "ls"}), failure("busy", "foreground: vim"));
    // Without a known process the refusal stays "busy" but carries no message.
    f.agent.fg.reset();
    EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "ls"}), failure("busy", std::nullopt));
    f.agent.view.shellForeground = true;
    f.host.modal = true;
    EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "ls"}), failure("modal", "a close dialog is open"));
    f.host.modal = false;
    // The runs above were refused, and a refused run leaves no record to wait for.
    EXPECT_EQ(f.send({.cmd = "wait", .pane = id, .done = true}), failure("no-run", "no run recorded for this pane"));
    EXPECT_EQ(f.send({.cmd = "wait", .pane = id}), failure("malformed", "wait needs --match or --done"));
    // Echo switched off while the shell is in front is taken as a prompt for a secret, so waiting
    // on the output is refused.
    f.agent.pty.echoOff = true;
    EXPECT_EQ(f.send({.cmd = "wait", .pane = id, .match = "x"}), failure("secret-input", "secret input"));
    f.agent.pty.echoOff = false;
    // Echo is on again, so the lock alone causes this refusal. It is set relative to the clock
    // that also supplies the host's wall time, which stands still here.
    f.agent.runtime->secretLockUntil = f.host.runtimeClock.current + 5s;
    EXPECT_EQ(f.send({.cmd = "wait", .pane = id, .match = "x"}), failure("secret-input", "secret input"));
    f.agent.runtime->secretLockUntil = {};
    // The runtime is kept, so ownership by itself is what is tested.
    f.agent.owned = false;
    EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "ls"}),
              failure("not-owned", "run target must be an agent pane"));
    f.agent.owned = true;
    // An owned pane without a runtime gets the same code but a different message.
    f.agent.runtime.reset();
    EXPECT_EQ(f.send({.cmd = "run", .pane = id, .command = "ls"}), failure("not-owned", "no runtime"));
    // The pane still has no runtime, so "off" shows that the switch is tested before the target.
    f.host.enabled = false;
    EXPECT_EQ(f.send({.cmd = "wait", .pane = id, .done = true}), failure("off", "agent pane CLI is disabled"));
}

TEST(PaneCommands, ReadLimitsMasksAndCaps) {
    Fixture f;
    const std::string id = *f.agent.id;
    struct Case {
        std::optional<std::int64_t> lines;
        int asked;
    };
    // The count is held between 1 and 2000, and 50 is used when none is given: 0 and -3 become 1,
    // and 5000 becomes 2000.
    for (const Case c : {Case{0, 1}, Case{5000, 2000}, Case{std::nullopt, 50}, Case{-3, 1}}) {
        f.send({.cmd = "read", .pane = id, .lines = c.lines});
        EXPECT_EQ(f.agent.linesAsked, c.asked);
    }
    // The home folder is replaced wherever it occurs in the text, not only at the start.
    f.agent.recent = "cd /home/ada/x && ls /home/ada";
    EXPECT_EQ(f.send({.cmd = "read", .pane = id})->text, "cd ~/x && ls ~");

    // The é takes two bytes in UTF-8, so the text is one byte over the limit. Keeping the last
    // maxReadBytes bytes would begin with the second half of the é; that stray byte is dropped as
    // well, which leaves maxReadBytes - 1 letters and valid UTF-8.
    f.agent.recent = "é" + std::string(PaneCommands::maxReadBytes - 1, 'a');  // cut inside the é
    const auto capped = f.send({.cmd = "read", .pane = id});
    EXPECT_EQ(capped->truncated, true);
    EXPECT_EQ(capped->text, std::string(PaneCommands::maxReadBytes - 1, 'a'));

    // There is recent text to show, but it is not offered in place of the missing output of a
    // command.
    EXPECT_EQ(f.send({.cmd = "read", .pane = id, .lastCommand = true}),
              failure("no-marks", "no completed command output (shell integration required)"));
    f.agent.lastCommand = "hi-42";
    EXPECT_EQ(f.send({.cmd = "read", .pane = id, .lastCommand = true})->text, "hi-42");

    // The shell is in front by default, so this pty state means hidden input and the read is
    // refused.
    f.agent.pty.echoOff = true;
    EXPECT_EQ(f.send({.cmd = "read", .pane = id}), failure("secret-input", "secret input"));
    f.agent.shellFront = false;  // a program's raw mode is not a password prompt
    EXPECT_EQ(f.send({.cmd = "read", .pane = id})->ok, true);
    // Without a descriptor the echo state cannot be known. The read is then refused, even with a
    // program in front, and has a code of its own.
    f.agent.fd = -1;
    EXPECT_EQ(f.send({.cmd = "read", .pane = id}), failure("pty-state-unknown", "secret input"));
}

TEST(PaneCommands, InterruptSignalsOnlyARunningJobAndKillCloses) {
    Fixture f;
    const std::string id = *f.agent.id;
    // The foreground group is the shell itself, so no job is running. The command still succeeds
    // but sends no signal, which would otherwise hit the shell.
    f.host.fgGroup = f.agent.shell;
    EXPECT_EQ(f.send({.cmd = "interrupt", .pane = id}), okPane(id));
    EXPECT_TRUE(f.host.interrupted.empty());
    // A group other than the shell's pid 100 is a running job, and that group is what gets the
    // signal.
    f.host.fgGroup = 321;
    EXPECT_EQ(f.send({.cmd = "interrupt", .pane = id}), okPane(id));
    EXPECT_EQ(f.host.interrupted, (std::vector<pid_t>{321}));

    f.host.modal = true;
    EXPECT_EQ(f.send({.cmd = "kill", .pane = id}), failure("modal", "a close dialog is open"));
    f.host.modal = false;
    EXPECT_EQ(f.send({.cmd = "kill", .pane = id}), okPane(id));
    // One entry after two requests: the one refused because of the open dialog never reached the
    // host.
    EXPECT_EQ(f.host.killed, (std::vector<FakePane*>{&f.agent}));
}

TEST(PaneCommands, CapTailKeepsShortTextsWhole) {
    EXPECT_EQ(PaneCommands::capTail("hi"), std::make_pair(std::string("hi"), false));
    // A text of exactly the limit is not cut; truncation starts one byte later.
    const std::string exact(PaneCommands::maxReadBytes, 'x');
    EXPECT_EQ(PaneCommands::capTail(exact).second, false);
    // The path starts with the same characters as the home folder but does not lie below it, so
    // the match has to end at a slash or at the end of the path.
    EXPECT_EQ(PaneCommands::homeRelative("/home/adam", "/home/ada"), "/home/adam");
}

}  // namespace
}  // namespace tarnwick
