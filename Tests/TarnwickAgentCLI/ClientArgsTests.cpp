/*
 * Checks that command lines become the expected requests, usage errors or locally answered texts.
 * parseArguments yields an Invocation whose kind tells whether its request or its text counts, and
 * runInvocation then carries it out with a socket path and two output streams. No application
 * takes part: the socket paths given do not exist, so the outcome comes from the client alone.
 */
#include <gtest/gtest.h>

#include "TarnwickCLI/ClientArgs.h"
#include "TarnwickCLI/ClientRun.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick::cli {
namespace {

using cliproto::CLIRequest;

// The fields every parsed request shares. The token must equal the paneToken handed to
// parseArguments below, or the comparison of whole requests fails.
CLIRequest request(std::string cmd) {
    CLIRequest r;
    r.v = 1;
    r.cmd = std::move(cmd);
    r.token = "tok";
    return r;
}

TEST(ClientArgs, CommandsBecomeRequests) {
    struct Case {
        std::vector<std::string> args;
        CLIRequest expected;
        bool json = false;
    };
    auto run = request("run");
    run.pane = "p1";
    run.done = true;
    run.timeoutMs = 1500;
    // The words after "--" are joined with single blanks, so "--verbose" belongs to the command
    // and is not read as an unknown option.
    run.command = "make test --verbose";
    auto wait = request("wait");
    wait.pane = "p1";
    wait.match = "READY";
    // A two-word command is joined by a dot: "browser open" is sent as "browser.open".
    auto open = request("browser.open");
    open.url = "http://localhost:3000";
    open.device = "iphone-15";
    auto split = request("split");
    split.dir = "down";
    split.focus = true;
    auto read = request("read");
    read.pane = "abc123";
    read.lines = 40;
    read.lastCommand = true;
    // The --json flag may stand before or after the command; it sets the invocation's json field
    // and leaves the request unchanged.
    const Case cases[] = {
        {{"--json", "list"}, request("list"), true},
        {{"run", "--pane", "p1", "--done", "--timeout-ms", "1500", "--", "make", "test", "--verbose"}, run},
        {{"wait", "--pane", "p1", "--match", "READY", "--json"}, wait, true},
        {{"browser", "open", "--url", "http://localhost:3000", "--device", "iphone-15"}, open},
        {{"split", "--dir", "down", "--focus"}, split},
        {{"read", "--pane", "abc123", "--lines", "40", "--last-command"}, read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const auto inv = parseArguments(c.args, {.paneToken = "tok", .codexThreadId = std::nullopt});
        ASSERT_EQ(inv.kind, Invocation::Kind::request) << inv.text;
        EXPECT_EQ(inv.request, c.expected);
        EXPECT_EQ(inv.json, c.json);
    }
}

TEST(ClientArgs, UsageErrors) {
    const std::vector<std::string> cases[] = {
        {},
        {"frobnicate"},
        {"run", "--pane", "p1"},   // no command
        {"run", "--", "ls"},       // no pane
        {"wait", "--pane", "p1"},  // neither --done nor --match
        {"wait", "--pane", "p1", "--done", "--timeout-ms", "soon"},
        {"wait", "--pane"},    // value missing
        {"list", "--", "ls"},  // list takes no command
        {"browser"},
        {"browser", "goto"},  // no --url
        {"read", "--pane", "p1", "--bogus"},
        {"mcp", "--stdio"},  // the server takes no arguments
        {"split", "--dir", "sideways"},
        {"split", "--cwd", "/nonexistent"},
        {"split", "--cwd", "src"},  // relative: the application would read it against its own folder
        {"read", "--pane", "p1", "--lines", "-5"},
        {"wait", "--pane", "p1", "--done", "--timeout-ms", "0"},
    };
    for (const auto& args : cases) {
        // front() and back() must not be called on an empty vector, so the empty command line gets
        // a name of its own.
        SCOPED_TRACE(args.empty() ? "(none)" : args.front() + " .. " + args.back());
        const auto inv = parseArguments(args, {});
        // The exit code alone would not prove a parse error, since an application that cannot be
        // reached gives exitUsage too.
        EXPECT_EQ(inv.kind, Invocation::Kind::usage);
        EXPECT_FALSE(inv.text.empty());
        std::ostringstream out, err;
        EXPECT_EQ(runInvocation(inv, "/nonexistent", out, err), exitUsage);
    }
}

TEST(ClientArgs, LocalCommandsNeedNoApplication) {
    // The first entry spells out its type so that the braced list can be deduced as a list of
    // vectors.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"skill"}, {"browser", "devices"}, {"--version"}, {"--help"}}) {
        const auto inv = parseArguments(args, {});
        ASSERT_EQ(inv.kind, Invocation::Kind::localText);
        std::ostringstream out, err;
        EXPECT_EQ(runInvocation(inv, "/nonexistent/cli.sock", out, err), 0);
        EXPECT_FALSE(out.str().empty());
    }
    // "list" parses well but needs the application, so it fails only when it is run, with the
    // reason on the error stream.
    std::ostringstream out, err;
    EXPECT_EQ(runInvocation(parseArguments({"list"}, {}), "/nonexistent/cli.sock", out, err), exitUsage);
    EXPECT_NE(err.str().find("no tarnwick application"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::cli
