// The real tarnwick-hook binary against a plain listener: what reaches the
// socket, exit codes, and what the tool never does (block, print, read
// standard input when disabled).

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "Support/HookToolHarness.h"
#include "Support/TempFolder.h"
#include "TarnwickBase/UniqueFd.h"

namespace tarnwick::test {
namespace {

using tarnwick::base::UniqueFd;

// Accepts connections on a socket in a fresh folder; each yields one line.
class LineListener {
public:
    LineListener() : path_(folder_.path() + "/hook.sock") {
        // Close-on-exec keeps this socket out of the programs started by the tests. The shim test
        // looks for sockets in the command's descriptors and could otherwise find this one.
        fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_.get(), 16), 0);
    }
    const std::string& path() const { return path_; }

    // A connection already waiting (the tool has exited, so it connected
    // before if it ever will).
    bool hasPending() const {
        // A timeout of zero only looks. The connection is not accepted, so a later take() still
        // gets it.
        pollfd p{fd_.get(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // The bytes of the next connection up to its end.
    std::optional<std::string> take() {
        pollfd p{fd_.get(), POLLIN, 5000};
        // Waits up to five seconds. No connection gives nullopt, while a connection that closes
        // without sending gives an empty string, so callers can tell the two apart.
        if (::poll(&p, 1, 5000) != 1) return std::nullopt;
        UniqueFd conn(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::string bytes;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(conn.get(), buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    // Declared before path_, because members are initialised in this order and path_ is built from
    // the folder's path.
    TempFolder folder_;
    std::string path_;
    UniqueFd fd_;
};

// Checks the framing, then decodes the line without its line feed. The result is empty if the text
// does not decode, so callers assert on it before use.
std::optional<HookEvent> decodeLine(const std::string& bytes) {
    // Needed beside the next check: for an empty string find gives npos and size() - 1 wraps round
    // to the same value, so that comparison alone would pass.
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find('\n'), bytes.size() - 1) << "one line, ended by its only LF";
    return HookEvent::decode(std::string_view(bytes).substr(0, bytes.size() - 1));
}

// The tool has already exited when take() runs. The listen queue holds its connection and the
// kernel its bytes, so it can finish without anyone accepting.
TEST(HookToolProcess, RecordedPayloadsArriveAsExpectedEvents) {
    for (const auto& c : sendingCases()) {
        SCOPED_TRACE(c.name);
        // A new listener for each case, so that a connection left by one cannot be counted for the
        // next.
        LineListener listener;
        auto result = runTool(invocationFor(c, listener.path()));
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out + result.err, "");
        auto bytes = listener.take();
        ASSERT_TRUE(bytes);
        auto event = decodeLine(*bytes);
        ASSERT_TRUE(event);
        expectEventMatches(c, *event);
        // After the one connection was taken, a second one would mean that the tool sent the event
        // twice.
        EXPECT_FALSE(listener.hasPending());
    }
}

// Input that holds no event is not an error for the caller: the exit status stays 0 and both
// outputs stay empty. The array and the bare number are valid JSON but not objects, so even an
// event inside an array is not sent.
TEST(HookToolProcess, SendsNothingAndExitsZero) {
    struct Case {
        const char* name;
        ToolInvocation invocation;
    } cases[] = {
        {"empty standard input", {.stdinText = ""}},
        {"top-level array", {.stdinText = R"([{"hook_event_name":"Stop"}])"}},
        {"bare number", {.stdinText = "7"}},
        {"not JSON", {.stdinText = "{\"hook_event_name\":"}},
        {"codex notification of another type", {.args = {"--codex-notify", hookFixture("codex-notify-approval.json")}}},
        {"codex notify without its argument", {.args = {"--codex-notify"}}},
        {"disabled: standard input is never read",
         {.stdinText = std::nullopt, .env = {{"TARNWICK_HOOK_DISABLE", "1"}}}},
        {"disabled codex notification",
         {.args = {"--codex-notify", hookFixture("codex-notify-turn-complete.json")},
          .env = {{"TARNWICK_HOOK_DISABLE", "1"}}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineListener listener;
        // The address is added here since each case has its own listener. With a live socket in
        // place, silence is the tool's choice and not a failed connection.
        c.invocation.env["TARNWICK_SOCKET"] = listener.path();
        auto result = runTool(c.invocation);
        // A tool that waited for input without end would show up here, which matters most for the
        // disabled cases.
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out + result.err, "");
        EXPECT_FALSE(listener.hasPending());
    }
}

// The value "true" does not disable the tool, only "1" does. That the event arrives is enough
// here; its content is checked with the recorded payloads.
TEST(HookToolProcess, DisableOnlyWhenExactlyOne) {
    LineListener listener;
    auto result = runTool({.stdinText = hookFixture("claude-notification.json"),
                           .env = {{"TARNWICK_SOCKET", listener.path()}, {"TARNWICK_HOOK_DISABLE", "true"}}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(listener.take());
}

TEST(HookToolProcess, WithoutAListenerExitsZeroAtOnce) {
    TempFolder folder;
    std::string stale = folder.path() + "/stale.sock";
    {
        // A socket file whose listener is gone: connect is refused.
        UniqueFd s(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, stale.c_str());
        // Bind creates the socket file, and closing the descriptor does not remove it. The path
        // therefore outlives this block with nobody behind it.
        ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    // Each row fails at another point: no file, a refused connection, two default paths with
    // nothing there, and a name longer than a Unix socket address can hold. The payload is one
    // that would be sent, so the tool does get as far as the socket.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"missing socket file", {{"TARNWICK_SOCKET", folder.path() + "/none.sock"}}},
        {"refused connection", {{"TARNWICK_SOCKET", stale}}},
        {"default path under an empty home", {{"HOME", folder.path()}, {"XDG_DATA_HOME", ""}}},
        {"default path under XDG_DATA_HOME", {{"XDG_DATA_HOME", folder.path()}}},
        {"path too long for a socket address", {{"TARNWICK_SOCKET", folder.path() + "/" + std::string(200, 'x')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = runTool({.stdinText = hookFixture("claude-pre-tool-use.json"), .env = c.env});
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out + result.err, "");
    }
}

// An empty TARNWICK_SOCKET counts as not set, and the path becomes tarnwick/hook.sock under
// XDG_DATA_HOME.
TEST(HookToolProcess, DefaultPathIsInTheApplicationFolder) {
    TempFolder folder;
    // Bind does not create missing folders, so this one has to exist first.
    ASSERT_EQ(::mkdir((folder.path() + "/tarnwick").c_str(), 0700), 0);
    std::string path = folder.path() + "/tarnwick/hook.sock";
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(s.get(), 4), 0);

    auto result = runTool({.stdinText = hookFixture("claude-notification.json"),
                           .env = {{"XDG_DATA_HOME", folder.path()}, {"TARNWICK_SOCKET", ""}}});
    EXPECT_EQ(result.exitStatus, 0);
    pollfd p{s.get(), POLLIN, 0};
    // The tool has exited, so its connection is already queued and the poll need not wait.
    EXPECT_EQ(::poll(&p, 1, 0), 1);
}

// The shim sends its event first and then replaces itself with the command by exec, so both have
// the same pid.
TEST(HookToolProcess, LaunchShimAnnouncesThenBecomesTheCommand) {
    LineListener listener;
    // The command prints its own pid and the descriptors it holds: the tool's
    // pid must survive exec and the hook socket must not.
    auto result = runTool({.args = {"run", "/bin/sh", "-c", "echo $$; ls -l /proc/$$/fd/"},
                           .env = {{"TARNWICK_SOCKET", listener.path()}, {"TARNWICK_PANE_TOKEN", "p1"}}});
    EXPECT_EQ(result.exitStatus, 0);
    auto newline = result.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(result.out.substr(0, newline), std::to_string(result.pid));
    // In the listing each descriptor is a link to what it holds, and a socket reads "socket:" with
    // its number. Any match is a descriptor that was passed on to the command.
    EXPECT_EQ(result.out.find("socket:"), std::string::npos) << result.out;

    auto bytes = listener.take();
    ASSERT_TRUE(bytes);
    auto event = decodeLine(*bytes);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event, "ShimStart");
    EXPECT_EQ(event->agent, "shell");
    // The event gives the tool's own pid as ppid, not that of its parent: after exec this is the
    // pid of the running command.
    EXPECT_EQ(event->ppid, std::optional<std::int64_t>(result.pid));
    // rfind from position 0 tests for a prefix. What follows the pid in the session id is left
    // open.
    EXPECT_EQ(event->sessionId.rfind("shim-" + std::to_string(result.pid) + "-", 0), 0u);
    EXPECT_EQ(event->tty, std::nullopt);  // standard input is not a terminal
    EXPECT_EQ(event->paneToken, std::optional<std::string>("p1"));
    EXPECT_EQ(event->codexThreadId, std::nullopt);
    // dataString gives a pointer that is null without the key, so it is checked before it is read.
    ASSERT_NE(event->dataString("command"), nullptr);
    // The arguments after "run" are joined by single spaces without quotes, so the text is for
    // reading and not for running again.
    EXPECT_EQ(*event->dataString("command"), "/bin/sh -c echo $$; ls -l /proc/$$/fd/");
}

// The exit status is the command's own, 3 or 5 here. A command that cannot be started gives 127,
// as in a shell, and one line on standard error. It is still announced, because the event goes out
// before exec is tried. Disabling drops the announcement but never the command.
TEST(HookToolProcess, LaunchShimOutcomes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exitStatus;
        bool announced;
        std::string err;
    } cases[] = {
        {"missing command announces, then fails with 127",
         {"run", "/nonexistent/claude", "--x"}, {}, 127, true,
         "tarnwick-hook run: exec 失敗: /nonexistent/claude\n"},
        {"disabled only execs", {"run", "/bin/sh", "-c", "exit 3"}, {{"TARNWICK_HOOK_DISABLE", "1"}}, 3, false, ""},
        {"the command is searched on PATH", {"run", "sh", "-c", "exit 5"}, {}, 5, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineListener listener;
        // A copy, since the cases are const and the address differs for each listener.
        auto env = c.env;
        env["TARNWICK_SOCKET"] = listener.path();
        auto result = runTool({.args = c.args, .env = env});
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(listener.hasPending(), c.announced);
    }
}

// A failed announcement must not keep the command from running or add to its output: status 4
// comes from the command, and standard error stays empty.
TEST(HookToolProcess, LaunchShimWithoutListenerStillRuns) {
    TempFolder folder;
    auto result = runTool({.args = {"run", "/bin/sh", "-c", "exit 4"},
                           .env = {{"TARNWICK_SOCKET", folder.path() + "/none.sock"}}});
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace tarnwick::test
