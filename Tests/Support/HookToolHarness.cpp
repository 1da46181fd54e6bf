/*
 * Runs the hook binary as a child process with a built-up environment, gathers its exit status and
 * output, and holds the table of payloads with the events they must produce. startTool returns a
 * heap object that waitTool consumes and frees, so each start needs exactly one wait; runTool
 * chains the two. invocationFor turns a table row into an invocation, and expectEventMatches
 * checks the decoded event against that same row. The comparison must run in the process that
 * started the tool, because it uses this process's id, terminal and directory.
 */
#include "Support/HookToolHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/FixtureFiles.h"
#include "TarnwickHook/ParentTty.h"

namespace tarnwick::test {

namespace {

// Counted from the call to waitTool, not from the spawn, so a tool started earlier gets more time
// in total.
constexpr auto toolTimeout = std::chrono::seconds(10);

// Returns an anonymous memory file with the offset back at the start, so the child reads `content`
// from its first byte and then meets end of file. As an output target it needs no reader: a child
// that prints a lot doesn't block as it would on a full pipe. The result is -1 when creation
// fails.
int memFile(const std::string& content) {
    int fd = ::memfd_create("hook-test", MFD_CLOEXEC);
    if (fd >= 0 && !content.empty()) {
        [[maybe_unused]] auto n = ::write(fd, content.data(), content.size());
        ::lseek(fd, 0, SEEK_SET);
    }
    return fd;
}

// The rewind is needed because the child wrote through a duplicate of this descriptor, and
// duplicates share one offset, which now stands after the last byte written. A descriptor of -1
// gives an empty string.
std::string readAll(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

// The spawned tool inherits this directory, as startTool asks for no change. Empty when getcwd
// fails.
std::string currentDirectory() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

}  // namespace

struct RunningTool {
    // Stays -1 when the spawn failed, which makes waitTool skip the waiting and go straight to the
    // cleanup.
    pid_t pid = -1;
    // A value of -1 means not open and is skipped when closing. heldPipe is the write end of the
    // stdin pipe and is set only when the invocation has no stdin text.
    int stdinFd = -1, heldPipe = -1, outFd = -1, errFd = -1;
};

std::string hookFixture(std::string_view name) { return readFixture("hooks/" + std::string(name)); }

// Returns an object even when the spawn fails, so the caller passes the result to waitTool in
// either case; that is where the memory and descriptors are released.
RunningTool* startTool(const ToolInvocation& inv) {
    auto* tool = new RunningTool;
    if (inv.stdinText) {
        tool->stdinFd = memFile(*inv.stdinText);
    } else {
        int p[2];
        // This process keeps the write end until waitTool closes it, so the tool's read sees
        // neither data nor end of file. Close-on-exec keeps the write end out of the tool itself
        // and out of others started meanwhile.
        if (::pipe2(p, O_CLOEXEC) == 0) {
            tool->stdinFd = p[0];
            tool->heldPipe = p[1];
        }
    }
    tool->outFd = memFile("");
    tool->errFd = memFile("");

    std::vector<std::string> args{TARNWICK_HOOK_TOOL};
    args.insert(args.end(), inv.args.begin(), inv.args.end());
    // The environment is built from nothing instead of copied, so a TARNWICK_SOCKET or
    // CODEX_THREAD_ID set where the tests run can't reach the tool and change the event it sends.
    std::vector<std::string> env{"PATH=/usr/bin:/bin"};
    if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
    for (const auto& [k, v] : inv.env) env.push_back(k + "=" + v);
    // These pointers lead into the strings of `args` and `env`. Both vectors must be complete
    // before this point and stay untouched until posix_spawn returns, since growing them could
    // move the strings. Each list ends with the null pointer that exec requires.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies at 0, 1 and 2 don't inherit the close-on-exec flag, so they survive into the tool
    // while the originals close there.
    posix_spawn_file_actions_adddup2(&actions, tool->stdinFd, 0);
    posix_spawn_file_actions_adddup2(&actions, tool->outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, tool->errFd, 2);
    // The path is used as given, without a search through PATH, and the null attributes leave the
    // default spawn settings.
    int rc = posix_spawn(&tool->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The pid is unspecified after a failed spawn, so it is put back to the value waitTool
    // recognises.
    if (rc != 0) tool->pid = -1;
    return tool;
}

// Polls for the end of the tool, then collects its output and frees `tool`; the pointer is invalid
// afterwards. After a failed spawn the result carries pid -1, exitStatus -1 and empty texts, with
// timedOut still false.
ToolResult waitTool(RunningTool* tool) {
    ToolResult r;
    r.pid = tool->pid;
    if (tool->pid > 0) {
        auto deadline = std::chrono::steady_clock::now() + toolTimeout;
        int status = 0;
        for (;;) {
            // WNOHANG makes the call return 0 while the tool is running, which lets the loop check
            // the deadline between short sleeps.
            pid_t done = ::waitpid(tool->pid, &status, WNOHANG);
            if (done == tool->pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                // The kill is followed by a blocking waitpid, which collects the killed child so
                // that no zombie stays behind in the test process.
                r.timedOut = true;
                ::kill(tool->pid, SIGKILL);
                ::waitpid(tool->pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A tool that calls exit(3) gives 3. One ended by a signal or by the timeout keeps -1, so
        // a test can't mistake it for a normal exit.
        if (!r.timedOut && WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
    }
    // Read only after the tool has ended; earlier, the text could stop in the middle of what it
    // was writing.
    r.out = readAll(tool->outFd);
    r.err = readAll(tool->errFd);
    for (int fd : {tool->stdinFd, tool->heldPipe, tool->outFd, tool->errFd})
        if (fd >= 0) ::close(fd);
    delete tool;
    return r;
}

ToolResult runTool(const ToolInvocation& invocation) { return waitTool(startTool(invocation)); }

// Built on the first call and kept until the program ends, so references to rows stay valid. The
// designated initialisers must follow the member order of ToolCase. A member left out takes its
// default, so a row without `.cwd` expects the tool's own directory. `.data` is compared after
// parsing, so its line breaks and indentation don't matter.
const std::vector<ToolCase>& sendingCases() {
    static const std::vector<ToolCase> cases = {
        {.name = "claude PreToolUse, no arguments",
         .fixture = "claude-pre-tool-use.json",
         .event = "PreToolUse",
         .agent = "claude",
         .sessionId = "7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23",
         .cwd = "/home/dev/shop",
         .data = R"({"tool_name":"Bash",
                     "tool_input":{"command":"npm test -- --watch=false","description":"Run the test suite","timeout":120000},
                     "transcript_path":"/home/dev/.claude/projects/-home-dev-shop/7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23.jsonl"})"},
        {.name = "claude prompt with quotes and a line feed, pane token set",
         .fixture = "claude-user-prompt-submit.json",
         .env = {{"TARNWICK_PANE_TOKEN", "pane-4f2a"}},
         .event = "UserPromptSubmit",
         .agent = "claude",
         .sessionId = "7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23",
         .cwd = "/home/dev/shop",
         .data = R"({"prompt":"fix the \"cart total\" rounding\nand add a test",
                     "transcript_path":"/home/dev/.claude/projects/-home-dev-shop/7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23.jsonl"})"},
        {.name = "claude Notification through positional event and agent",
         .args = {"Notification", "claude"},
         .fixture = "claude-notification.json",
         .event = "Notification",
         .agent = "claude",
         .sessionId = "7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23",
         .cwd = "/home/dev/shop",
         .data = R"({"message":"Claude needs your permission to use Bash",
                     "transcript_path":"/home/dev/.claude/projects/-home-dev-shop/7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23.jsonl"})"},
        {.name = "claude SubagentStop lists the payload keys",
         .fixture = "claude-subagent-stop.json",
         .event = "SubagentStop",
         .agent = "claude",
         .sessionId = "7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23",
         .cwd = "/home/dev/shop",
         .data = R"({"agent_id":"a91f",
                     "agent_transcript_path":"/home/dev/.claude/projects/-home-dev-shop/7d3c1f0e/subagents/agent-a91f.jsonl",
                     "transcript_path":"/home/dev/.claude/projects/-home-dev-shop/7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23.jsonl",
                     "payload_keys":["agent_id","agent_transcript_path","cwd","hook_event_name","permission_mode",
                                     "session_id","stop_hook_active","transcript_path"]})"},
        {.name = "claude failure keeps null and non-string values, drops tool_response",
         .fixture = "claude-post-tool-use-failure.json",
         .event = "PostToolUseFailure",
         .agent = "claude",
         .sessionId = "7d3c1f0e-5b2a-4c8e-9f41-2a6b8c0d1e23",
         .cwd = "/home/dev/shop",
         .data = R"({"tool_name":"Edit",
                     "tool_input":{"file_path":"/home/dev/shop/src/cart.ts","old_string":"a","new_string":"b"},
                     "error_type":"tool_error","error_message":null,"plan":["step one","step two"]})"},
        {.name = "codex hook with --agent codex and a thread id",
         .args = {"--agent", "codex"},
         .fixture = "codex-pre-tool-use.json",
         .env = {{"CODEX_THREAD_ID", "019a2b3c-thread"}},
         .event = "PreToolUse",
         .agent = "codex",
         .sessionId = "019a2b3c-4d5e-7f60-8a9b-0c1d2e3f4a5b",
         .cwd = "/home/dev/api",
         .data = R"({"tool_name":"shell",
                     "tool_input":{"command":["bash","-lc","cargo build"],"workdir":"/home/dev/api","timeout_ms":600000},
                     "turn_id":"019a2b3c-turn-0002"})"},
        {.name = "codex turn-complete notification",
         .args = {"--codex-notify"},
         .fixture = "codex-notify-turn-complete.json",
         .asNotifyArgument = true,
         .event = "Stop",
         .agent = "codex",
         .sessionId = "019a2b3c-4d5e-7f60-8a9b-0c1d2e3f4a5b",
         .cwd = "/home/dev/api",
         .data = R"({"prompt":"build it then run clippy","message":"Build and clippy pass.","turn_id":"12"})"},
        {.name = "codex notification with only a turn id and no usable texts",
         .args = {"--codex-notify"},
         .fixture = "codex-notify-turn-only.json",
         .asNotifyArgument = true,
         .event = "Stop",
         .agent = "codex",
         .sessionId = "13",
         .data = R"({"turn_id":"13"})"},
        {.name = "gemini BeforeTool maps to PreToolUse",
         .args = {"--agent", "gemini"},
         .fixture = "gemini-before-tool.json",
         .event = "PreToolUse",
         .agent = "gemini",
         .sessionId = "c0ffee00-1111-2222-3333-444455556666",
         .cwd = "/home/dev/site",
         .data = R"({"tool_name":"run_shell_command",
                     "tool_input":{"command":"hugo build","description":"Build the site"},
                     "transcript_path":"/home/dev/.gemini/tmp/5f2e/chats/session-2025-11-02T10-01.json"})"},
        {.name = "gemini AfterAgent maps to Stop",
         .args = {"--agent", "gemini"},
         .fixture = "gemini-after-agent.json",
         .event = "Stop",
         .agent = "gemini",
         .sessionId = "c0ffee00-1111-2222-3333-444455556666",
         .cwd = "/home/dev/site",
         .data = R"({"prompt":"build the site"})"},
        {.name = "gemini SessionStart passes unchanged",
         .args = {"--agent", "gemini"},
         .fixture = "gemini-session-start.json",
         .event = "SessionStart",
         .agent = "gemini",
         .sessionId = "c0ffee00-1111-2222-3333-444455556666",
         .cwd = "/home/dev/site",
         .data = "{}"},
        {.name = "positional gemini does not map the event",
         .args = {"BeforeTool", "gemini"},
         .fixture = "gemini-session-start.json",
         .event = "BeforeTool",
         .agent = "gemini",
         .sessionId = "c0ffee00-1111-2222-3333-444455556666",
         .cwd = "/home/dev/site",
         .data = "{}"},
        {.name = "no event and a numeric session id",
         .fixture = "no-event-no-session.json",
         .event = "Notification",
         .agent = "claude",
         .sessionId = "unknown",
         .data = R"({"message":"hello"})"},
    };
    return cases;
}

ToolInvocation invocationFor(const ToolCase& c, const std::string& socketPath) {
    ToolInvocation inv;
    inv.args = c.args;
    inv.env = c.env;
    // Set after the row's variables are copied, so `socketPath` wins over a TARNWICK_SOCKET in the
    // row.
    inv.env["TARNWICK_SOCKET"] = socketPath;
    // The payload goes behind the row's own arguments: {"--codex-notify"} becomes that flag
    // followed by the JSON text. stdinText then keeps its default, an empty string, so the tool's
    // stdin is at end of file from the start.
    if (c.asNotifyArgument)
        inv.args.push_back(hookFixture(c.fixture));
    else
        inv.stdinText = hookFixture(c.fixture);
    return inv;
}

void expectEventMatches(const ToolCase& c, const HookEvent& e) {
    // Gives nullopt for a variable the row doesn't set, so the checks below also fail when the
    // event carries a token or thread id that nobody supplied.
    auto envValue = [&](const char* key) -> std::optional<std::string> {
        auto it = c.env.find(key);
        return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(e.v, 1);
    EXPECT_EQ(e.event, c.event);
    EXPECT_EQ(e.agent, c.agent);
    EXPECT_EQ(e.sessionId, c.sessionId);
    EXPECT_EQ(e.pid, std::nullopt);
    EXPECT_EQ(e.ppid, std::optional<std::int64_t>(::getpid()));
    EXPECT_EQ(e.tty, hook::parentTty(::getpid()));
    // Relies on the test process not having changed its directory since the tool was started.
    EXPECT_EQ(e.cwd, c.cwd ? *c.cwd : currentDirectory());
    EXPECT_EQ(e.paneToken, envValue("TARNWICK_PANE_TOKEN"));
    EXPECT_EQ(e.codexThreadId, envValue("CODEX_THREAD_ID"));
    double now = std::chrono::duration<double>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    // Both sides are seconds since the epoch with a fraction; the 30 second margin leaves room for
    // a slow run between sending and checking.
    EXPECT_NEAR(e.ts, now, 30.0);
    auto expected = HookCodableValue::fromJson(nlohmann::json::parse(c.data));
    // The checks above record a failure and go on, but this one must leave the function, because
    // the next statement dereferences the optional.
    ASSERT_TRUE(e.data.has_value());
    EXPECT_EQ(HookCodableValue{*e.data}, expected) << HookCodableValue{*e.data}.toJson().dump();
}

}  // namespace tarnwick::test
