/*
 * Tests the MCP server at three levels: single lines handed to an McpServer through McpClient, a
 * whole byte stream through serveMcp over pipes, and the installed program started by a shell. No
 * application runs behind it; socket paths lead nowhere, so a tool call that gets past the
 * argument checks ends in a failed tool result unless it can be answered locally. Expectations are
 * partial JSON patterns matched by contains. Tool calls may be answered from another thread, so
 * the tests drain the server or wait for an id before they read the answers.
 */
#include "TarnwickCLI/McpServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "McpClient.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick::cli {
namespace {

using nlohmann::json;

// Every member of `pattern` is in `actual` with the same value (objects
// compared member by member).
bool contains(const json& actual, const json& pattern) {
    // Anything but an object, arrays included, must be equal as a whole. Only objects may have
    // extra members, so {"error": {"code": 1}} matches an error that also has a message.
    if (!pattern.is_object()) return actual == pattern;
    if (!actual.is_object()) return false;
    // A missing key fails even where the pattern holds null. An expected id of null therefore
    // demands that the answer carries the id member.
    for (const auto& [key, value] : pattern.items())
        if (!actual.contains(key) || !contains(actual[key], value)) return false;
    return true;
}

// Null params leave the member out altogether, while an empty object is sent as such. That keeps
// "no params" and "params without the needed member" apart.
json request(json id, std::string method, json params = nullptr) {
    json m = {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", std::move(method)}};
    if (!params.is_null()) m["params"] = std::move(params);
    return m;
}

// A pattern, not a full answer: it leaves out the error's message, which is checked separately
// where its wording matters.
json errorCode(json id, int code) { return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", {{"code", code}}}}; }

json initialize(const std::string& version) {
    return request(1, "initialize",
                   {{"protocolVersion", version},
                    {"capabilities", json::object()},
                    {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
}

// The pattern for an accepted opening; its id matches the one initialize sends. The version is the
// one the server settles on, which differs from the one asked for when that is unknown.
json negotiated(const std::string& version) {
    return {{"id", 1},
            {"result",
             {{"protocolVersion", version},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo", {{"name", "tarnwick"}}}}}};
}

// Tool calls share the id 7, which lets the stream test pick out the call's answer among the
// others.
json call(const std::string& tool, json arguments) {
    return request(7, "tools/call", {{"name", tool}, {"arguments", std::move(arguments)}});
}

// Each line alone, no application running: what it is answered with, or
// nothing. Argument errors are caught before any connection is tried.
TEST(McpServer, MethodsAndErrors) {
    struct Case {
        const char* name;
        std::string line;
        json expected;  // null: no answer at all
    };
    // An error carries the request's id where it could be read and has a legal type, such as 4 or
    // "p-1". A line that can't be parsed, a batch, and an id that is an object or 1.5 are answered
    // with a null id. Notifications get no answer even when unknown, and neither does a client's
    // own response. Faults in a tool call's name or arguments are all invalidParams, unlike an
    // unknown method.
    const Case cases[] = {
        {"initialize, newest version", initialize("2025-06-18").dump(), negotiated("2025-06-18")},
        {"initialize, older version kept", initialize("2025-03-26").dump(), negotiated("2025-03-26")},
        {"initialize, oldest version kept", initialize("2024-11-05").dump(), negotiated("2024-11-05")},
        {"initialize, unknown version gets the newest", initialize("2099-01-01").dump(), negotiated("2025-06-18")},
        {"initialize without a version", request(1, "initialize", json::object()).dump(), errorCode(1, invalidParams)},
        {"ping with a string id", request("p-1", "ping").dump(), {{"id", "p-1"}, {"result", json::object()}}},
        {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", nullptr},
        {"unknown notification", R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})", nullptr},
        {"cancel of nothing", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})",
         nullptr},
        {"client's answer to nothing", R"({"jsonrpc":"2.0","id":5,"result":{}})", nullptr},
        {"blank line", "   ", nullptr},
        {"unknown method", request(3, "resources/list").dump(), errorCode(3, methodNotFound)},
        {"not JSON", "hello", errorCode(nullptr, parseError)},
        {"cut short", R"({"jsonrpc":"2.0","id":1,"method":)", errorCode(nullptr, parseError)},
        {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"p\xffng\"}", errorCode(nullptr, parseError)},
        {"batch", "[" + request(1, "ping").dump() + "]", errorCode(nullptr, invalidRequest)},
        {"not an object", "42", errorCode(nullptr, invalidRequest)},
        {"no jsonrpc", R"({"id":4,"method":"ping"})", errorCode(4, invalidRequest)},
        {"wrong jsonrpc", R"({"jsonrpc":"1.0","id":4,"method":"ping"})", errorCode(4, invalidRequest)},
        {"method not a string", R"({"jsonrpc":"2.0","id":4,"method":7})", errorCode(4, invalidRequest)},
        {"id of the wrong type", R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
         errorCode(nullptr, invalidRequest)},
        {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", errorCode(nullptr, invalidRequest)},
        {"params not structured", R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":"x"})",
         errorCode(4, invalidRequest)},
        {"call without a name", request(7, "tools/call", json::object()).dump(), errorCode(7, invalidParams)},
        {"call of an unknown tool", call("frobnicate", json::object()).dump(), errorCode(7, invalidParams)},
        {"call of a command that is not a tool", call("skill", json::object()).dump(), errorCode(7, invalidParams)},
        {"arguments not an object", call("list", "x").dump(), errorCode(7, invalidParams)},
        {"text argument of the wrong type", call("read", {{"pane", 5}}).dump(), errorCode(7, invalidParams)},
        {"number argument of the wrong type", call("read", {{"pane", "p1"}, {"lines", "ten"}}).dump(),
         errorCode(7, invalidParams)},
        {"fractional number", call("read", {{"pane", "p1"}, {"lines", 2.5}}).dump(), errorCode(7, invalidParams)},
        {"flag argument of the wrong type", call("split", {{"focus", "yes"}}).dump(), errorCode(7, invalidParams)},
        {"unknown argument", call("list", {{"pane", "p1"}}).dump(), errorCode(7, invalidParams)},
        {"command where the tool takes none", call("read", {{"pane", "p1"}, {"command", "ls"}}).dump(),
         errorCode(7, invalidParams)},
        {"required argument missing", call("read", json::object()).dump(), errorCode(7, invalidParams)},
        {"run without its command", call("run", {{"pane", "p1"}}).dump(), errorCode(7, invalidParams)},
        {"wait for neither done nor a match", call("wait", {{"pane", "p1"}}).dump(), errorCode(7, invalidParams)},
        {"local listing needs no application",
         call("browser_devices", json::object()).dump(),
         {{"id", 7}, {"result", {{"isError", false}}}}},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case, so an answer can't be left over from the case before.
        test::McpClient client(folder / "absent.sock");
        client.sendRaw(c.line);
        // A call may still be running on its own thread when handleLine returns. Without the drain
        // a missing answer could simply be a late one, and the check for silence would prove
        // nothing.
        client.server().drain();
        const auto answers = client.answers();
        // The front answer is only read when the check fails, which is when there is one.
        if (c.expected.is_null()) {
            EXPECT_TRUE(answers.empty()) << answers.front().dump();
            continue;
        }
        // The answers are indexed below, so a wrong count has to end the test here.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(contains(answers[0], c.expected)) << answers[0].dump();
        EXPECT_EQ(answers[0]["jsonrpc"], "2.0");
        if (answers[0].contains("error")) {
            EXPECT_TRUE(answers[0]["error"]["message"].is_string());
        }
    }
}

// The agents see the pane and browser commands, each argument typed, the
// command's required ones required.
TEST(McpServer, ToolsAreTheCommandsWithTheirArguments) {
    // Listing the tools needs no application, so a socket path that doesn't exist is enough.
    test::McpClient client("/nonexistent/cli.sock");
    client.send(request(2, "tools/list"));
    const auto answer = client.answerTo(2);
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    std::set<std::string> names;
    // These stay null if their tool is missing from the list. The lookups below then yield null
    // and fail as ordinary expectations.
    json run, split, read;
    for (const auto& tool : answer["result"]["tools"]) {
        names.insert(tool["name"].get<std::string>());
        EXPECT_FALSE(tool["description"].get<std::string>().empty());
        EXPECT_EQ(tool["inputSchema"]["type"], "object");
        EXPECT_TRUE(tool["inputSchema"]["properties"].is_object());
        if (tool["name"] == "run") run = tool["inputSchema"];
        if (tool["name"] == "split") split = tool["inputSchema"];
        if (tool["name"] == "read") read = tool["inputSchema"];
    }
    const std::set<std::string> expected = {"list",
                                            "split",
                                            "run",
                                            "read",
                                            "wait",
                                            "interrupt",
                                            "kill",
                                            "browser_open",
                                            "browser_goto",
                                            "browser_read",
                                            "browser_snapshot",
                                            "browser_click",
                                            "browser_type",
                                            "browser_press",
                                            "browser_eval",
                                            "browser_console",
                                            "browser_network",
                                            "browser_screenshot",
                                            "browser_device",
                                            "browser_devices",
                                            "browser_close"};
    // Comparing whole sets catches a tool that was added as well as one that was lost. A new tool
    // also changes the count expected in the last test of the program.
    EXPECT_EQ(names, expected);
    // Compared as an array, so the order of the required arguments counts too.
    EXPECT_EQ(run["required"], json({"pane", "command"}));
    EXPECT_EQ(run["properties"]["timeout_ms"]["type"], "integer");
    EXPECT_EQ(run["properties"]["done"]["type"], "boolean");
    EXPECT_EQ(run["properties"]["match"]["type"], "string");
    // The limits in the schema are the ones the calls are held to: a timeout of 0 and 2001 lines
    // are refused in the next test.
    EXPECT_EQ(run["properties"]["timeout_ms"]["minimum"], 1);
    EXPECT_EQ(run["properties"]["timeout_ms"]["maximum"], 600000);
    EXPECT_EQ(split["properties"]["dir"]["enum"], json({"right", "down", "tab", "auto"}));
    EXPECT_EQ(read["properties"]["lines"]["minimum"], 1);
    EXPECT_EQ(read["properties"]["lines"]["maximum"], 2000);
}

// A bad argument is refused before anything reaches the application, named
// as the tool's argument (not the command line's flag).
TEST(McpServer, RefusalsNameTheToolsArguments) {
    test::TempFolder folder;
    // An existing path that is not a folder, to show that cwd is checked for its kind and not just
    // for existence.
    const std::string file = folder.write("file", "");
    struct Case {
        const char* tool;
        json arguments;
        std::string message;
    };
    // A relative cwd gets its own message, whether or not such a folder exists. A done of false
    // counts as not asking for it, so the wait has neither condition and is refused. The limits
    // lie just outside the range at 2001 and 0, and well below it at -5.
    const Case cases[] = {
        {"split", {{"dir", "sideways"}}, "dir must be one of right, down, tab, auto"},
        {"split", {{"cwd", "/nonexistent"}}, "cwd must be an existing folder"},
        {"split", {{"cwd", file}}, "cwd must be an existing folder"},
        {"split", {{"cwd", "src"}}, "cwd must be an absolute path"},
        {"read", {{"pane", "p1"}, {"lines", -5}}, "lines must be from 1 to 2000"},
        {"read", {{"pane", "p1"}, {"lines", 2001}}, "lines must be from 1 to 2000"},
        {"wait", {{"pane", "p1"}, {"done", true}, {"timeout_ms", 0}}, "timeout_ms must be from 1 to 600000"},
        {"read", json::object(), "read needs pane"},
        {"run", {{"pane", "p1"}}, "run needs command"},
        {"browser_goto", json::object(), "browser_goto needs url"},
        {"wait", {{"pane", "p1"}, {"done", false}}, "wait needs done or match"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
        test::McpClient client(folder / "absent.sock");
        client.sendRaw(call(c.tool, c.arguments).dump());
        client.server().drain();
        const auto answers = client.answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]["error"]["code"], invalidParams) << answers[0].dump();
        // The whole message is compared, because an agent corrects its call from this wording.
        EXPECT_EQ(answers[0]["error"]["message"], c.message);
    }
    // The edges themselves are taken.
    for (const json& arguments : {json{{"pane", "p1"}, {"lines", 1}}, json{{"pane", "p1"}, {"lines", 2000}}}) {
        // With the limits accepted, the call goes on to the absent socket. That failure comes back
        // as a result, not as an error, so the presence of a result shows that the arguments
        // passed.
        test::McpClient client(folder / "absent.sock");
        client.sendRaw(call("read", arguments).dump());
        client.server().drain();
        EXPECT_TRUE(client.answers().at(0).contains("result")) << client.answers().at(0).dump();
    }
}

// Writes `input` into a pipe from a thread of its own (it may be larger than
// the pipe holds) and serves the other end; the answers as lines.
std::vector<std::string> serve(const std::string& input, int& status) {
    // The server reads in[0] and writes out[1]; the threads below hold the opposite ends.
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // A write may take only part of the input, hence the offset. Closing the end inside the thread
    // tells the server that the input is over; without it serveMcp would wait for more.
    std::thread writer([&] {
        for (std::size_t off = 0; off < input.size();) {
            const ssize_t n = ::write(in[1], input.data() + off, input.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        ::close(in[1]);
    });
    std::string got;
    // Reads while the server is still writing. If the answers were collected afterwards, a full
    // pipe would block the server and the test with it.
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
    });
    // Returns at the end of the input. The write end is closed right after it, since the reader's
    // loop only ends once no one can write to that pipe any more.
    status = serveMcp(in[0], out[1], {});
    ::close(out[1]);
    // Both threads use the locals of this function by reference, so they are joined before the
    // result is read and before the remaining ends are closed.
    writer.join();
    reader.join();
    ::close(in[0]);
    ::close(out[0]);
    // Only text ended by a line feed becomes a line. An answer without one would be dropped and
    // show up as a wrong count.
    std::vector<std::string> lines;
    for (std::size_t at = 0, lf; (lf = got.find('\n', at)) != std::string::npos; at = lf + 1)
        lines.push_back(got.substr(at, lf - at));
    return lines;
}

// Bad input in the stream is answered and the server goes on with the next
// line; the last line may lack its line feed.
TEST(McpServer, TheStreamSurvivesBadLines) {
    test::TempFolder folder;
    // serveMcp is given no socket path by the test, so the environment has to lead it to one where
    // nothing listens.
    test::ScopedEnv env("TARNWICK_CLI_SOCKET", folder / "absent.sock");
    // Ten bytes over the limit, so the line is refused for its length.
    const std::string oversize(McpServer::maxLineBytes + 10, 'x');
    // Five lines, five answers: one too long, a ping ended by CR LF, a cut JSON text, a tool call,
    // and a ping with no line feed at the end of the stream.
    const std::string input = oversize + "\n" + request(1, "ping").dump() + "\r\n" + "{\"jsonrpc\":\n" +
                              call("list", json::object()).dump() + "\n" + request(2, "ping").dump();
    int status = -1;
    const auto lines = serve(input, status);
    // Refused lines don't count as a failure of the server: it ends with 0 once the input is over.
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 5u);
    std::vector<json> answers;
    for (const auto& line : lines) answers.push_back(json::parse(line));
    // The code tells this from a parse error. A row of x is no JSON either, and the short "hello"
    // gets parseError, so the length was what decided here.
    EXPECT_TRUE(contains(answers[0], errorCode(nullptr, invalidRequest))) << lines[0];
    // The carriage return before the line feed must not spoil the request, and the rest of the
    // oversized line must not run into it.
    EXPECT_TRUE(contains(answers[1], {{"id", 1}, {"result", json::object()}})) << lines[1];
    EXPECT_TRUE(contains(answers[2], errorCode(nullptr, parseError))) << lines[2];
    // The call's answer comes from its own thread: order among the last two is free.
    const json& callAnswer = answers[3]["id"] == 7 ? answers[3] : answers[4];
    // The counterpart of the choice above: if the call came fourth, the ping is fifth, and the
    // other way round.
    const json& pingAnswer = answers[3]["id"] == 7 ? answers[4] : answers[3];
    // An application that can't be reached is reported inside a normal result with isError set. A
    // JSON-RPC error is kept for requests that are wrong in themselves.
    EXPECT_TRUE(contains(callAnswer, {{"id", 7}, {"result", {{"isError", true}}}})) << callAnswer.dump();
    EXPECT_NE(callAnswer["result"]["content"][0]["text"].get<std::string>().find("no tarnwick application"),
              std::string::npos);
    EXPECT_TRUE(contains(pingAnswer, {{"id", 2}, {"result", json::object()}})) << pingAnswer.dump();
}

// The installed program, as the agents start it: the first exchange of every
// client answers two lines, the second the tool list.
TEST(McpServer, TheProgramAnswersTheOpeningExchange) {
    test::TempFolder folder;
    // The printf format is used again for each argument, so three lines are sent, and the input
    // ends when printf does. The program starts with an empty environment except for the data
    // folder, so settings of the machine running the test don't reach it.
    const std::string command =
        "printf '%s\\n' "
        "'{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
        "\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}' "
        "'{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}' "
        "'{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}' | "
        "env -i XDG_DATA_HOME=" +
        folder.path() + " " TARNWICK_CLI_PROGRAM " mcp";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // The shell reports the status of the pipeline's last command, which is the program: it must
    // end with 0 when its input closes.
    EXPECT_EQ(::pclose(pipe), 0);
    const auto lf = out.find('\n');
    ASSERT_NE(lf, std::string::npos);
    ASSERT_EQ(out.back(), '\n');
    // The second line feed is the very last byte. The notification between the two requests has
    // thus added no line, and nothing else was printed to standard output.
    EXPECT_EQ(out.find('\n', lf + 1), out.size() - 1) << "two lines";
    // Both requests are answered without a tool call, so their order is fixed: the opening first,
    // then the tools.
    EXPECT_EQ(json::parse(out.substr(0, lf))["result"]["protocolVersion"], "2025-06-18");
    const auto tools = json::parse(out.substr(lf + 1))["result"]["tools"];
    // The same number as the names listed in the tool test above; the two have to change together.
    EXPECT_EQ(tools.size(), 21u);
}

}  // namespace
}  // namespace tarnwick::cli
