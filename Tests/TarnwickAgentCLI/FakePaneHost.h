/*
 * Lets PaneCommands run without real terminals or windows. FakeHost owns the panes, answers
 * lookups from plain fields, and records splits, kills and interrupts where a real host would
 * carry them out. Time is kept twice: runtimeClock serves the pane runtimes and the wall time,
 * while clock and timers serve delayed steps and move only in tick(). A test sets fields, sends a
 * command, steps time if an answer is pending, and then reads the records.
 */
#pragma once
// Panes and windows as the agent commands see them, faked: panes with the
// fields the tests set, a process table, timers on a manual clock.

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

#include "FakeClock.h"
#include "Support/FakeInjectTarget.h"
#include "Tarnwick/Core/AgentCLI/AgentPaneRuntime.h"
#include "Tarnwick/Core/AgentCLI/PaneCommands.h"

namespace tarnwick {

using cliproto::CLIRequest;
using cliproto::CLIResponse;

// What a pane's runtime sees of its pane: an idle shell with default pty state. The answers are
// fixed, so changing FakePane::pty or shellFront affects the commands that ask the pane but not
// what the runtime learns through this view.
struct NullView : AgentPaneView {
    bool isShellForeground() const override { return true; }
    Date lastOutputAt() const override { return {}; }
    int childDescriptor() const override { return 7; }
    PtySnapshot probePty(int) override { return {}; }
};

// The accessors return the fields as they stand at the moment of the call, so a test changes a
// pane between two commands by plain assignment.
struct FakePane : AgentCLIPane {
    std::optional<std::string> id, token, custom, osc, fg, dir, agentShown;
    std::string drag = "D";
    std::string plainTitle = "zsh";
    std::string content = "terminal";
    std::optional<std::string> shownTitle;  // the header's, for a pane that is no terminal
    // shellFront answers for the pane itself; the inject target in view has its own
    // shellForeground flag, and a test that needs both must set both.
    bool owned = false, recovered = false, running = false, replaying = false, shellFront = true, window = true;
    // A value of -1 means that the shell has not started.
    int fd = 7;
    // Equal to the host's default fgGroup, so an untouched pane looks as if its shell alone were
    // in the foreground.
    pid_t shell = 100;
    PtySnapshot pty;
    std::string recent;
    std::optional<std::string> lastCommand;
    // Keeps the line count of the last readRecent() call, and stays -1 as long as there was none.
    int linesAsked = -1;
    std::pair<double, double> pixels{800, 400};
    std::shared_ptr<NullView> runtimeView = std::make_shared<NullView>();  // the runtime holds it weakly
    std::shared_ptr<AgentPaneRuntime> runtime;
    testing::FakeInjectTarget view;

    std::optional<std::string> cliID() const override { return id; }
    std::optional<std::string> paneToken() const override { return token; }
    std::string dragID() const override { return drag; }
    bool agentOwned() const override { return owned; }
    bool agentRecovered() const override { return recovered; }
    std::optional<std::string> customName() const override { return custom; }
    std::optional<std::string> oscTitle() const override { return osc; }
    std::optional<std::string> foregroundProcess() const override { return fg; }
    std::optional<std::string> agentName() const override { return agentShown; }
    std::optional<std::string> cwd() const override { return dir; }
    std::string title() const override { return plainTitle; }
    std::string kind() const override { return content; }
    std::optional<std::string> contentTitle() const override { return shownTitle; }
    // Null for a pane that was added as not owned, or whose runtime a test has reset.
    AgentPaneRuntime* agentRuntime() override { return runtime.get(); }
    bool hasView() const override { return true; }
    bool hasRunningChild() const override { return running; }
    int childfd() const override { return fd; }
    pid_t shellPid() const override { return shell; }
    bool keeperReplayActive() const override { return replaying; }
    bool isShellForeground() const override { return shellFront; }
    PtySnapshot probePty() override { return pty; }
    std::string readRecent(int lines) override {
        linesAsked = lines;
        return recent;
    }
    std::optional<std::string> readLastCommand() override { return lastCommand; }
    InjectTarget* injectTarget() override { return &view; }
    bool hasWindow() const override { return window; }
    std::pair<double, double> splitPixels() const override { return pixels; }
    // Equal sides count as wide.
    bool splitIsWide() const override { return pixels.first >= pixels.second; }
    bool visible() const override { return true; }
};

// Knows parents, terminals and environments but no argv, so no process here can be recognised by
// its command line.
struct FakeTable : ProcessTable {
    std::map<pid_t, Record> records;
    std::map<pid_t, std::vector<std::string>> envs;
    std::optional<Record> record(pid_t pid) override {
        auto it = records.find(pid);
        return it == records.end() ? std::nullopt : std::optional<Record>(it->second);
    }
    std::optional<std::vector<std::string>> argv(pid_t) override { return std::nullopt; }
    std::optional<std::vector<std::string>> environment(pid_t pid) override {
        auto it = envs.find(pid);
        return it == envs.end() ? std::nullopt : std::optional(it->second);
    }
};

struct FakeHost : AgentCLIPaneHost {
    // Before the panes: their runtimes stop their timers on it as they go.
    testing::FakeClock runtimeClock;
    // A deque keeps references to its elements valid when more are appended. The order and killed
    // lists, the devices map and the tests themselves point into it, and a growing vector would
    // leave those pointers dangling.
    std::deque<FakePane> store;
    std::vector<FakePane*> order;
    bool enabled = true, modal = false;
    FakeTable table;
    // A pane without an entry has no known terminal, and terminalDevice() answers nullopt for it.
    std::map<FakePane*, std::uint64_t> devices;
    std::chrono::steady_clock::time_point clock{};
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> timers;
    std::vector<std::string> splits;
    std::vector<FakePane*> killed;
    std::vector<pid_t> interrupted;
    pid_t fgGroup = 100;
    std::optional<std::string> boundPane;
    std::function<void(FakePane&)> onSplit;

    // Only a pane added as owned gets a runtime. Changing owned later neither creates nor drops
    // one, which lets tests combine the two freely.
    FakePane& add(std::string id, bool owned) {
        FakePane& pane = store.emplace_back();
        pane.id = std::move(id);
        pane.owned = owned;
        pane.drag = "drag-" + *pane.id;
        if (owned) pane.runtime = std::make_shared<AgentPaneRuntime>(pane.runtimeView, runtimeClock);
        order.push_back(&pane);
        return pane;
    }
    // `pid` runs on the pane's terminal.
    void runsIn(pid_t pid, FakePane& pane) {
        // The number comes from the map's size before the insertion: the first pane gets 0x8801,
        // the second 0x8802. Call this once per pane, since a second call gives the pane a new
        // number and the earlier pid no longer matches it.
        const std::uint64_t device = 0x8800 + devices.size() + 1;
        devices[&pane] = device;
        table.records[pid] = {.pid = pid, .ppid = 1, .tty = static_cast<std::int64_t>(device)};
    }
    // The clock jumps to its new time before any step runs, so a step that calls after() counts
    // its delay from there: after tick(500ms), a check that repeats itself every 100 ms has run
    // once, not five times. Due steps run in the order they were added, not by due time.
    void tick(std::chrono::milliseconds by) {
        clock += by;
        while (true) {
            auto due = std::find_if(timers.begin(), timers.end(), [&](const auto& t) { return t.first <= clock; });
            if (due == timers.end()) break;
            // The step is moved out and erased before it runs, because it may call after(), which
            // can reallocate the vector and invalidate the iterator.
            auto step = std::move(due->second);
            timers.erase(due);
            step();
        }
    }

    std::vector<AgentCLIPane*> panes() override { return {order.begin(), order.end()}; }
    bool cliEnabled() override { return enabled; }
    bool modalPresenting() override { return modal; }
    AgentCLIPane* split(AgentCLIPane& origin, const std::string& direction, bool, const std::optional<std::string>& cwd,
                        const std::optional<std::string>& requester) override {
        // Each split is kept as one line of text, with "?" for an origin without an id and "-" for
        // a missing folder or requester.
        splits.push_back(direction + " from=" + origin.cliID().value_or("?") + " cwd=" + cwd.value_or("-") +
                         " requester=" + requester.value_or("-"));
        // The id is the same for every split, so a test that needs to tell new panes apart cannot
        // split twice on one host.
        FakePane& pane = add("c0ffee0000000001", true);
        pane.fd = -1;  // the shell has not started yet
        // Runs before the command sees the pane, so a test can keep a pointer to it or change its
        // state first.
        if (onSplit) onSplit(pane);
        return &pane;
    }
    // The cast holds because panes() hands out nothing but FakePane objects. The pane stays in the
    // list; only the request is recorded.
    void killPane(AgentCLIPane& pane) override { killed.push_back(static_cast<FakePane*>(&pane)); }
    std::optional<std::string> paneBoundToThread(const std::string&) override { return boundPane; }
    std::optional<std::string> codexLanesRoot() override { return "/lanes"; }
    ProcessTable& processTable() override { return table; }
    std::optional<std::uint64_t> terminalDevice(AgentCLIPane& pane) override {
        auto it = devices.find(static_cast<FakePane*>(&pane));
        return it == devices.end() ? std::nullopt : std::optional(it->second);
    }
    std::string homeFolder() override { return "/home/ada"; }
    void after(std::chrono::milliseconds delay, std::function<void()> step) override {
        timers.emplace_back(clock + delay, std::move(step));
    }
    std::chrono::steady_clock::time_point now() override { return clock; }
    // Taken from the runtimes' clock, so tick() does not move it.
    std::chrono::system_clock::time_point wallNow() override { return runtimeClock.current; }
    void interruptGroup(pid_t group) override { interrupted.push_back(group); }
    pid_t foregroundGroup(int) override { return fgGroup; }
    std::string redact(const std::string& text) override { return text; }
    // The title carries the command name, which shows a test that the request was passed on to the
    // host.
    std::optional<CLIResponse> browserCommand(const CLIRequest& request, const AgentCommandContext&) override {
        return CLIResponse{.v = 1, .ok = true, .title = "browser:" + request.cmd};
    }
};

}  // namespace tarnwick
