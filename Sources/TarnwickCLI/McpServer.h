#pragma once
// "tarnwick mcp": a Model Context Protocol server on standard input and
// output (JSON-RPC 2.0, one message a line) whose tools are the client's
// commands. Each call asks the running application exactly as the command
// does; no application is a tool error, not a failed start.
//
// Lines are handled on the reading thread in order; a tools/call runs on a
// thread of its own so that a long wait does not hold up ping or other calls.
// Answers are written whole, one at a time, from whichever thread has one.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "TarnwickCLI/ClientArgs.h"

namespace tarnwick::cli {

// Newest first; an unknown version asked for is answered with the newest.
inline constexpr std::string_view mcpProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// JSON-RPC error codes.
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
inline constexpr int serverBusy = -32000;

class McpServer {
public:
    // A client's messages are small; a call's request line to the application
    // is at most 64 KiB. Longer lines are refused without being kept.
    static constexpr std::size_t maxLineBytes = 1u << 20;
    // Each call in flight holds a thread and a connection to the application.
    static constexpr std::size_t maxCallsInFlight = 32;

    struct Options {
        Environment env;
        std::function<std::string()> socketPath;  // read per call, as the command does
        // One answer line, line feed included; called by one thread at a time.
        std::function<void(const std::string& line)> write;
    };

    explicit McpServer(Options options);
    // Waits for the calls in flight.
    ~McpServer();
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    // One received line without its line feed.
    void handleLine(std::string_view line);
    // A line was longer than maxLineBytes (and dropped).
    void handleOversizeLine();
    // Returns once every call in flight has answered.
    void drain();

private:
    void dispatch(const nlohmann::json& message);
    void startCall(const nlohmann::json& id, const nlohmann::json& params);
    void runCall(const nlohmann::json& id, const cliproto::CLIRequest& request);
    void cancel(const nlohmann::json& requestId);
    static bool takesBrowserPane(const std::string& cmd);
    void noteBrowserPane(const cliproto::CLIRequest& request, const cliproto::CLIResponse& response);
    void reply(const nlohmann::json& id, nlohmann::json result);
    void fail(const nlohmann::json& id, int code, const std::string& message);
    void send(const nlohmann::json& message);
    void reapFinished();

    struct Call {
        int fd = -1;  // the connection to the application once open
        bool cancelled = false;
    };
    struct Worker {
        std::thread thread;
        bool finished = false;
    };

    Options options_;
    std::mutex writeMutex_;
    std::mutex callsMutex_;
    std::condition_variable callsChanged_;
    std::map<std::string, Call> calls_;  // by the dumped request id
    // The browser pane the last browser answer named: the one a browser tool
    // called without `pane` drives, as the session's agent opened it.
    std::optional<std::string> browserPane_;  // under callsMutex_
    std::list<Worker> workers_;               // touched by the reading thread only, `finished` under callsMutex_
};

// Serves `in` until its end, answering on `out`; 0 when the input ended.
int serveMcp(int in, int out, const Environment& env);

}  // namespace tarnwick::cli
