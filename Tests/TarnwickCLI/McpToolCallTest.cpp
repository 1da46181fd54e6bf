// Tool calls against a stand-in of the application's CLI socket: what reaches
// it is the request the command would send, and its answers come back as
// tool results.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "McpClient.h"
#include "Support/TempFolder.h"
#include "TarnwickBase/UniqueFd.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick::cli {
namespace {

using cliproto::CLIRequest;
using nlohmann::json;

// Accepts connections one after another, records each request line and
// answers what `answer` gives for it: a line to write, or nothing to keep
// the connection open until the client closes it.
class FakeApplication {
public:
    using Answer = std::function<std::optional<std::string>(const CLIRequest&)>;

    FakeApplication(std::string path, Answer answer) : path_(std::move(path)), answer_(std::move(answer)) {
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_.get(), 8), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeApplication() {
        stop_ = true;
        thread_.join();
        for (auto& handler : handlers_) handler.join();
    }

    std::vector<CLIRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until a held connection was closed by the client.
    bool waitForHangUp() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return hangUps_ > 0; });
    }

private:
    // Each connection on a thread of its own, as a held one must not keep
    // the next from being answered.
    void serve() {
        while (!stop_) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            base::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection) handlers_.emplace_back([this, fd = std::move(connection)] { handle(fd.get()); });
        }
    }

    void handle(int fd) {
        std::string line;
        char c;
        while (::read(fd, &c, 1) == 1 && (line += c, c != '\n')) {}
        if (line.empty() || line.back() != '\n') {
            // The client gave up before its request was out (a call cancelled
            // that early): a hang-up all the same.
            std::lock_guard lock(mutex_);
            ++hangUps_;
            changed_.notify_all();
            return;
        }
        auto request = cliproto::decodeLine<CLIRequest>(line, cliproto::maxRequestBytes);
        EXPECT_TRUE(request) << line;
        if (!request) return;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        if (const auto reply = answer_(*request)) {
            EXPECT_EQ(::write(fd, reply->data(), reply->size()), static_cast<ssize_t>(reply->size()));
            return;
        }
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (stop_) return;
            if (::poll(&p, 1, 50) > 0 && ::read(fd, &c, 1) <= 0) break;
        }
        std::lock_guard lock(mutex_);
        ++hangUps_;
        changed_.notify_all();
    }

    std::string path_;
    Answer answer_;
    base::UniqueFd listener_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CLIRequest> requests_;
    int hangUps_ = 0;
    std::vector<std::thread> handlers_;  // touched by the accepting thread, then the destructor
    std::thread thread_;
};

std::string line(const cliproto::CLIResponse& response) { return *cliproto::encodeLine(response); }

cliproto::CLIResponse ok() { return {.v = 1, .ok = true}; }

std::string textOf(const json& answer) {
    std::string text;
    for (const auto& block : answer["result"]["content"])
        if (block["type"] == "text") text += block["text"].get<std::string>();
    return text;
}

CLIRequest expectedRequest(std::string cmd) {
    return {.v = 1, .cmd = std::move(cmd), .token = "tok", .codexThreadId = "thread-9"};
}

// Each tool's arguments become the fields the command sets, with the
// caller's pane token and Codex thread from the environment.
TEST(McpToolCall, ArgumentsReachTheApplicationAsTheCommandSendsThem) {
    struct Case {
        const char* tool;
        json arguments;
        CLIRequest expected;
    };
    auto run = expectedRequest("run");
    run.pane = "p1";
    run.done = true;
    run.timeoutMs = 5000;
    run.command = "make test -j 4";
    auto split = expectedRequest("split");
    split.dir = "down";
    split.cwd = "/tmp";
    auto read = expectedRequest("read");
    read.pane = "abcdef";
    read.lines = 40;
    read.lastCommand = true;
    auto open = expectedRequest("browser.open");
    open.url = "http://127.0.0.1:5173";
    open.device = "iphone-15";
    auto type = expectedRequest("browser.type");
    type.ref = "e3";
    type.text = "--json";  // a value that looks like an option stays a value
    auto console = expectedRequest("browser.console");
    console.match = "error";
    const Case cases[] = {
        {"list", json::object(), expectedRequest("list")},
        // false flags and null arguments are as if left out
        {"split", {{"dir", "down"}, {"cwd", "/tmp"}, {"focus", false}, {"from", nullptr}}, split},
        {"run", {{"pane", "p1"}, {"done", true}, {"timeout_ms", 5000.0}, {"command", "make test -j 4"}}, run},
        {"read", {{"pane", "abcdef"}, {"lines", 40}, {"last_command", true}}, read},
        {"browser_open", {{"url", "http://127.0.0.1:5173"}, {"device", "iphone-15"}}, open},
        {"browser_type", {{"ref", "e3"}, {"text", "--json"}}, type},
        {"browser_console", {{"match", "error"}}, console},
    };
    test::TempFolder folder;
    // The client first: the application goes first and ends what it holds.
    test::McpClient client(folder / "cli.sock", {.paneToken = "tok", .codexThreadId = "thread-9"});
    FakeApplication app(folder / "cli.sock", [](const CLIRequest&) { return line(ok()); });
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const auto answer = client.call(++id, c.tool, c.arguments);
        EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
        ASSERT_EQ(app.requests().size(), static_cast<std::size_t>(id));
        EXPECT_EQ(app.requests().back(), c.expected);
    }
}

// What the application answers, as the agent gets it.
TEST(McpToolCall, AnswersBecomeToolResults) {
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string pngBase64 = "iVBORw0KGgoAAAANSUhEUg==";
    test::TempFolder folder;
    const std::string shot = folder.write("shot.png", png);
    const std::string notPng = folder.write("shot.txt", "plain text");
    struct Case {
        const char* name;
        const char* tool;
        json arguments;
        std::optional<std::string> reply;  // the application's line; nothing: it closes without one
        bool isError;
        std::string text;        // part of the text the result carries
        std::string image = {};  // base64 of an image block, when one is expected first
    };
    auto panes = ok();
    panes.panes = std::vector<cliproto::CLIPaneInfo>{
        {.id = "p1", .title = "zsh", .cwd = "~/src", .busy = true, .kind = "terminal"},
        {.id = "b1", .title = "Example Domain", .cwd = "~", .agent = true, .kind = "browser"}};
    auto refused = cliproto::failureResponse(cliproto::CLIErrorToken::notOwned, "run target");
    auto done = ok();
    done.done = true;
    done.exit = 3;
    auto screenshot = ok();
    screenshot.pane = "b1";
    screenshot.path = shot;
    auto badShot = screenshot;
    badShot.path = notPng;
    const Case cases[] = {
        {"panes", "list", json::object(), line(panes), false,
         "p1\tzsh\t~/src\tbusy\nb1\tExample Domain\t~\tbrowser\tagent\n"},
        {"no panes", "list", json::object(), line([] {
             auto r = ok();
             r.panes.emplace();
             return r;
         }()),
         false, "no panes"},
        {"a refusal", "run", {{"pane", "p1"}, {"command", "ls"}}, line(refused), true, "not-owned: run target"},
        {"a finished run",
         "run",
         {{"pane", "p1"}, {"done", true}, {"command", "false"}},
         line(done),
         false,
         "done exit 3"},
        {"a screenshot", "browser_screenshot", json::object(), line(screenshot), false, shot, pngBase64},
        {"a screenshot that is no image", "browser_screenshot", json::object(), line(badShot), true, "not a PNG"},
        {"an answer that is not one", "list", json::object(), std::string("{\"v\":1,\n"), true, "unreadable answer"},
        {"no answer", "list", json::object(), std::nullopt, true, "no answer from the application"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder appFolder;
        test::McpClient client(appFolder / "cli.sock");
        FakeApplication app(appFolder / "cli.sock", [&](const CLIRequest&) {
            return c.reply ? c.reply : std::optional<std::string>(std::string());
        });
        const auto answer = client.call(1, c.tool, c.arguments);
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        EXPECT_EQ(answer["result"]["isError"], c.isError);
        EXPECT_NE(textOf(answer).find(c.text), std::string::npos) << textOf(answer);
        const auto& first = answer["result"]["content"][0];
        if (!c.image.empty()) {
            EXPECT_EQ(first["type"], "image");
            EXPECT_EQ(first["mimeType"], "image/png");
            EXPECT_EQ(first["data"], c.image);
        } else {
            EXPECT_EQ(first["type"], "text");
        }
    }
}

// A browser tool without `pane` drives the browser pane the session's last
// browser answer named (the one browser_open opened beside the caller), until
// that pane is closed; a given pane is sent as it is.
TEST(McpToolCall, BrowserToolsWithoutAPaneDriveTheOneLastAnswered) {
    test::TempFolder folder;
    test::McpClient client(folder / "cli.sock");
    FakeApplication app(folder / "cli.sock", [](const CLIRequest& request) {
        auto answer = ok();
        if (request.cmd.starts_with("browser.")) answer.pane = request.pane.value_or("b-opened");
        return line(answer);
    });
    struct Step {
        const char* tool;
        json arguments;
        std::optional<std::string> pane;  // as the application receives it
    };
    const Step steps[] = {
        {"browser_read", json::object(), std::nullopt},  // none opened yet: the application says not-found
        {"browser_open", {{"url", "http://127.0.0.1:5173"}}, std::nullopt},
        {"browser_read", json::object(), "b-opened"},
        {"browser_snapshot", {{"pane", nullptr}}, "b-opened"},
        {"list", json::object(), std::nullopt},
        {"browser_screenshot", {{"pane", "b-other"}}, "b-other"},
        {"browser_read", json::object(), "b-other"},
        {"browser_close", json::object(), "b-other"},
        {"browser_read", json::object(), std::nullopt},
    };
    int id = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(id + 1) + " " + step.tool);
        const auto answer = client.call(++id, step.tool, step.arguments);
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        ASSERT_EQ(app.requests().size(), static_cast<std::size_t>(id));
        EXPECT_EQ(app.requests().back().pane, step.pane);
    }
}

TEST(McpToolCall, NoApplicationIsAToolError) {
    test::TempFolder folder;
    test::McpClient client(folder / "cli.sock");
    client.send(
        {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}});
    EXPECT_TRUE(client.answerTo(1).contains("result"));
    for (const char* tool : {"list", "browser_open"}) {
        SCOPED_TRACE(tool);
        const auto answer = client.call(2, tool);
        EXPECT_EQ(answer["result"]["isError"], true);
        EXPECT_NE(textOf(answer).find("no tarnwick application at " + folder / "cli.sock"), std::string::npos)
            << textOf(answer);
        client.server().drain();
    }
}

// A long wait holds neither ping nor other calls, and cancelling it closes
// its connection, so the application drops the wait; no answer follows.
TEST(McpToolCall, AWaitingCallCanBeCancelled) {
    test::TempFolder folder;
    test::McpClient client(folder / "cli.sock");
    FakeApplication app(folder / "cli.sock", [](const CLIRequest& request) -> std::optional<std::string> {
        if (request.cmd == "wait") return std::nullopt;
        return line(ok());
    });
    client.send({{"jsonrpc", "2.0"},
                 {"id", "w"},
                 {"method", "tools/call"},
                 {"params", {{"name", "wait"}, {"arguments", {{"pane", "p1"}, {"match", "READY"}}}}}});
    EXPECT_EQ(client.call(2, "interrupt", {{"pane", "p2"}})["result"]["isError"], false);
    client.send({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}});
    EXPECT_TRUE(client.answerTo(3).contains("result"));
    // The same id again while the first is in flight.
    client.send({{"jsonrpc", "2.0"}, {"id", "w"}, {"method", "tools/call"}, {"params", {{"name", "list"}}}});
    EXPECT_EQ(client.answerTo("w")["error"]["code"], invalidRequest);

    client.send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", "w"}}}});
    ASSERT_TRUE(app.waitForHangUp());
    client.server().drain();
    int answersToW = 0;
    for (const auto& answer : client.answers()) answersToW += answer["id"] == "w";
    EXPECT_EQ(answersToW, 1) << "only the refusal of the duplicate";
}

}  // namespace
}  // namespace tarnwick::cli
