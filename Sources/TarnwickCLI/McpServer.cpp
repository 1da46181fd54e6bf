/*
 * Speaks JSON-RPC over a pair of descriptors and turns each tools/call into one exchange with the
 * application. serveMcp cuts the input into lines, handleLine parses them and dispatch answers at
 * once, except for a tool call, which startCall enters in calls_ and hands to a worker thread
 * running runCall. The table lets cancel reach a call by its request id, and callsMutex_ guards it
 * together with the workers' finished marks and the remembered browser pane. Answers from all
 * threads meet in send, where writeMutex_ keeps them whole. A call's id must be in the table
 * before its thread starts, and drain must run before the server goes away.
 */
#include "TarnwickCLI/McpServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <exception>
#include <system_error>

#include "TarnwickCLI/ClientRun.h"
#include "TarnwickCLI/McpTools.h"
#include "TarnwickCLIProto/CLIProto.h"

namespace tarnwick::cli {

using nlohmann::json;

namespace {

constexpr const char* instructions =
    "Drives the Tarnwick terminal this agent runs in. split opens a terminal pane beside yours; run, read, wait, "
    "interrupt and kill work on panes you opened, never on your own. The browser_* tools open and drive the "
    "built-in browser beside your pane. Outside a Tarnwick pane the calls fail with not-in-pane.";

// A known version is given back as asked, so "2024-11-05" stays "2024-11-05", while "2099-01-01"
// gets the first entry, "2025-06-18".
std::string_view chooseVersion(const json& asked) {
    if (asked.is_string())
        for (const auto version : mcpProtocolVersions)
            if (asked.get<std::string>() == version) return version;
    return mcpProtocolVersions[0];
}

}  // namespace

McpServer::McpServer(Options options) : options_(std::move(options)) {}

// The workers hold `this`, and destroying a std::thread that was not joined ends the process, so
// they are waited for here.
McpServer::~McpServer() { drain(); }

void McpServer::handleLine(std::string_view line) {
    // Clients that end lines with CR LF leave the CR behind, as the reader cuts at the line feed.
    // Blank lines then get no answer, not even a parse error.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    const json message = json::parse(line, nullptr, false);
    if (message.is_discarded()) return fail(nullptr, parseError, "Parse error: not a JSON message");
    try {
        dispatch(message);
    } catch (const std::exception& e) {
        // A message shaped in a way the checks above missed: answered, never fatal.
        const auto id = message.is_object() ? message.find("id") : message.end();
        // The id was perhaps never checked when the exception came, so it is echoed only if it has
        // a type dispatch would take; otherwise the answer carries null.
        const bool usable = id != message.end() && (id->is_string() || id->is_number_integer());
        fail(usable ? *id : json(nullptr), internalError, std::string("Internal error: ") + e.what());
    }
}

void McpServer::handleOversizeLine() {
    fail(nullptr, invalidRequest, "message longer than " + std::to_string(maxLineBytes) + " bytes");
}

void McpServer::dispatch(const json& message) {
    if (message.is_array()) return fail(nullptr, invalidRequest, "batches are not supported");
    if (!message.is_object()) return fail(nullptr, invalidRequest, "a message must be a JSON object");
    // A response to a request of ours; we send none.
    if (!message.contains("method") && (message.contains("result") || message.contains("error"))) return;
    const auto idIt = message.find("id");
    const bool hasID = idIt != message.end();
    json id = nullptr;
    if (hasID) {
        // The id is checked before the other fields so that later complaints can carry it. An
        // explicit null id is refused here and is not taken for a notification.
        if (!idIt->is_string() && !idIt->is_number_integer())
            return fail(nullptr, invalidRequest, "id must be a string or an integer");
        id = *idIt;
    }
    const auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") return fail(id, invalidRequest, "jsonrpc must be \"2.0\"");
    const auto methodIt = message.find("method");
    if (methodIt == message.end() || !methodIt->is_string()) return fail(id, invalidRequest, "method must be a string");
    const std::string method = methodIt->get<std::string>();
    const auto paramsIt = message.find("params");
    const json params = paramsIt == message.end() ? json::object() : *paramsIt;
    if (!params.is_object() && !params.is_array()) return fail(id, invalidRequest, "params must be an object");

    // Without an id there is nobody to answer: other notifications, and even a tools/call sent
    // this way, are dropped silently.
    if (!hasID) {
        if (method == "notifications/cancelled" && params.is_object() && params.contains("requestId"))
            cancel(params["requestId"]);
        return;
    }
    if (method == "ping") return reply(id, json::object());
    if (method == "initialize") {
        if (!params.is_object() || !params.contains("protocolVersion") || !params["protocolVersion"].is_string())
            return fail(id, invalidParams, "initialize needs protocolVersion");
        return reply(id, {{"protocolVersion", chooseVersion(params["protocolVersion"])},
                          {"capabilities", {{"tools", {{"listChanged", false}}}}},
                          {"serverInfo", {{"name", "tarnwick"}, {"version", toolVersion()}}},
                          {"instructions", instructions}});
    }
    if (method == "tools/list") {
        // Built on the first tools/list and kept, so later requests get the same list without a
        // new walk over commands().
        static const json tools = mcpToolList();
        return reply(id, {{"tools", tools}});
    }
    if (method == "tools/call") return startCall(id, params);
    fail(id, methodNotFound, "Method not found: " + method);
}

void McpServer::startCall(const json& id, const json& params) {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
        return fail(id, invalidParams, "tools/call needs a tool name");
    const auto arguments = params.contains("arguments") ? params["arguments"] : json(nullptr);
    // The arguments become a command line and go through the same parser as the shell command, so
    // both front ends share its checks and its request.
    const auto commandLine = mcpCommandLine(params["name"].get<std::string>(), arguments);
    if (!commandLine) return fail(id, invalidParams, commandLine.error().detail);
    Invocation inv = parseArguments(*commandLine, options_.env);
    if (inv.kind == Invocation::Kind::usage) return fail(id, invalidParams, inv.text);
    if (inv.kind == Invocation::Kind::localText) return reply(id, mcpTextResult(inv.text, false));

    // The dumped form keeps the quotes of a string, so the ids 1 and "1" are different keys and
    // can be in flight together.
    const std::string key = id.dump();
    {
        std::unique_lock lock(callsMutex_);
        // An explicit pane wins. The remembered one is read under the lock because workers change
        // it, and it is the one known now: a browser.open still in flight has no effect on this
        // call.
        if (!inv.request.pane && takesBrowserPane(inv.request.cmd)) inv.request.pane = browserPane_;
        if (calls_.count(key)) {
            // Released before answering, so that a client slow to read its output does not hold up
            // workers that need the table.
            lock.unlock();
            return fail(id, invalidRequest, "request id already in use");
        }
        if (calls_.size() >= maxCallsInFlight) {
            lock.unlock();
            return fail(id, serverBusy, "too many calls in progress");
        }
        // Entered before the thread exists, so a cancel on the very next line already finds the
        // call.
        calls_[key] = {};
    }
    // Takes callsMutex_ itself, which is not recursive, so it must stay outside the block above.
    reapFinished();
    // A std::list never moves its elements, so the reference held by the thread stays good while
    // other workers come and go.
    Worker& worker = workers_.emplace_back();
    try {
        worker.thread = std::thread([this, id, request = inv.request, &worker] {
            runCall(id, request);
            std::lock_guard lock(callsMutex_);
            // Set after runCall has replied, so a finished worker has nothing left to write.
            // Notifying under the lock keeps drain from going on before this thread is done with
            // the condition variable.
            worker.finished = true;
            callsChanged_.notify_all();
        });
    } catch (const std::system_error&) {
        // This entry would never be marked finished and drain would wait for it forever. Erasing
        // the key as well gives back the id and the slot.
        workers_.pop_back();
        {
            std::lock_guard lock(callsMutex_);
            calls_.erase(key);
        }
        fail(id, serverBusy, "no thread for the call");
    }
}

void McpServer::runCall(const json& id, const cliproto::CLIRequest& request) {
    const std::string key = id.dump();
    // Declared first so the connection closes only after the call left the
    // table: a cancel never shuts down a descriptor that was reused.
    auto fd = connectToApplication(options_.socketPath());
    bool cancelled = false;
    {
        std::lock_guard lock(callsMutex_);
        Call& call = calls_[key];
        if (fd) call.fd = fd->get();
        // A cancel that came while connecting found no descriptor to shut down and left just the
        // mark; reading it in the same locked step that publishes fd leaves no gap between the
        // two.
        cancelled = call.cancelled;
    }
    json result;
    if (!fd) {
        result = mcpTextResult(fd.error().detail, true);
    } else if (!cancelled) {
        const auto answer = exchange(fd->get(), request);
        result = answer ? mcpToolResult(request, answer->response) : mcpTextResult(answer.error().detail, true);
        // Noted before the reply goes out, so a client that waits for the answer to browser.open
        // can leave out `pane` in its next call.
        if (answer) noteBrowserPane(request, answer->response);
    }
    {
        std::lock_guard lock(callsMutex_);
        // The mark is read and the entry removed in one locked step: a cancel before it suppresses
        // the reply, a later one finds no call and changes nothing.
        cancelled = calls_[key].cancelled;
        calls_.erase(key);
    }
    if (!cancelled) reply(id, std::move(result));
}

bool McpServer::takesBrowserPane(const std::string& cmd) {
    return cmd.starts_with("browser.") && cmd != "browser.open";
}

void McpServer::noteBrowserPane(const cliproto::CLIRequest& request, const cliproto::CLIResponse& response) {
    if (!response.ok || !request.cmd.starts_with("browser.") || !response.pane) return;
    std::lock_guard lock(callsMutex_);
    // Closing forgets the pane only if it is the remembered one: after opening A, then B, closing
    // A leaves B as the default.
    if (request.cmd != "browser.close")
        browserPane_ = response.pane;
    else if (browserPane_ == response.pane)
        browserPane_.reset();
}

// The application sees the connection close and drops what the call waited on.
void McpServer::cancel(const json& requestId) {
    if (!requestId.is_string() && !requestId.is_number_integer()) return;
    std::lock_guard lock(callsMutex_);
    const auto it = calls_.find(requestId.dump());
    if (it == calls_.end()) return;
    it->second.cancelled = true;
    // shutdown wakes the worker blocked in read but leaves the descriptor open, as runCall owns it
    // and closes it.
    if (it->second.fd >= 0) ::shutdown(it->second.fd, SHUT_RDWR);
}

void McpServer::reapFinished() {
    std::lock_guard lock(callsMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!it->finished) {
            ++it;
            continue;
        }
        // A finished mark seen under the lock means the worker has already released the mutex, so
        // joining while holding it cannot deadlock.
        it->thread.join();
        it = workers_.erase(it);
    }
}

void McpServer::drain() {
    std::unique_lock lock(callsMutex_);
    // With no workers this returns at once, so the destructor can drain again after serveMcp did.
    callsChanged_.wait(lock, [this] {
        return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.finished; });
    });
    for (auto& worker : workers_) worker.thread.join();
    workers_.clear();
}

void McpServer::reply(const json& id, json result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void McpServer::fail(const json& id, int code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void McpServer::send(const json& message) {
    // Text from the application is UTF-8 already; replacing keeps one stray
    // byte from costing the whole answer.
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
    line += '\n';
    std::lock_guard lock(writeMutex_);
    options_.write(line);
}

int serveMcp(int in, int out, const Environment& env) {
    // A client that went away must not take the server down mid-answer.
    ::signal(SIGPIPE, SIG_IGN);
    // Declared before the server because the server's destructor may still wait for workers that
    // write through this reference.
    bool outputClosed = false;  // guarded by the server's write lock
    McpServer server({.env = env,
                      .socketPath = [] { return cliproto::socketPath(); },
                      .write =
                          [out, &outputClosed](const std::string& line) {
                              // Repeats after a partial write. Once a write fails, this and later
                              // answers are dropped, while reading goes on until the input ends.
                              for (std::size_t off = 0; !outputClosed && off < line.size();) {
                                  const ssize_t n = ::write(out, line.data() + off, line.size() - off);
                                  if (n > 0)
                                      off += static_cast<std::size_t>(n);
                                  else if (n < 0 && errno == EINTR)
                                      continue;
                                  else
                                      outputClosed = true;
                              }
                          }});
    std::string pending;
    bool skipping = false;  // inside a line already refused as too long
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const auto lf = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, lf);
            // Checked before appending, so pending never grows past the bound: 1,000,000 bytes
            // held plus a piece of 65,536 exceed 1,048,576, and the line is refused once. The rest
            // is skipped up to its line feed.
            if (!skipping && pending.size() + piece.size() > McpServer::maxLineBytes) {
                skipping = true;
                pending.clear();
                server.handleOversizeLine();
            }
            if (!skipping) pending.append(piece);
            if (lf == std::string_view::npos) break;
            chunk.remove_prefix(lf + 1);
            if (!skipping) server.handleLine(pending);
            pending.clear();
            skipping = false;
        }
    }
    // The last line may end with the input instead of a line feed and is still handled.
    if (!skipping && !pending.empty()) server.handleLine(pending);
    server.drain();
    return 0;
}

}  // namespace tarnwick::cli
