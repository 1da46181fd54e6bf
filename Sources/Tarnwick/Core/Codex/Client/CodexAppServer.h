#pragma once
// The app-server's JSON-RPC notifications that the application cares about,
// as observations: thread status, threads started and closed, approval
// requests and their resolution. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

struct CodexAppServer {
    CodexAppServer() = delete;

    enum class Method {
        threadStarted,
        threadStatusChanged,
        threadClosed,
        turnStarted,
        turnCompleted,
        itemCompleted,
        serverRequestResolved,
        commandExecutionRequestApproval,
        fileChangeRequestApproval,
        permissionsRequestApproval,
        applyPatchRequestApproval,
    };
    static std::string_view rawValue(Method method);
    static std::optional<Method> methodFromRaw(std::string_view raw);

    struct ThreadStatus {
        enum class Kind { unknown, notLoaded, idle, systemError, active };
        Kind kind = Kind::unknown;
        std::string unknownType{};  // the type as received, for `unknown`
        std::vector<std::string> activeFlags{};

        bool operator==(const ThreadStatus&) const = default;
        // Nothing when "type" is not a string.
        static std::optional<ThreadStatus> fromJson(const nlohmann::json& object);
    };

    struct Observation {
        enum class Kind { threadStatus, threadStarted, threadClosed, approvalRequested, approvalResolved };
        Kind kind = Kind::threadStarted;
        // Always set for the three thread kinds.
        std::optional<std::string> threadId{};
        std::optional<ThreadStatus> status{};  // threadStatus
        std::string requestId{};               // the approval kinds
        std::string approvalKind{};            // the request's method
        std::optional<std::string> target{};
        std::optional<std::string> cwd{};
        std::optional<std::int64_t> startedAtMs{};

        bool operator==(const Observation&) const = default;
    };

    static std::optional<Observation> observe(std::string_view message);
    // A JSON-RPC id as text: strings as they are, integers and integral
    // floating-point numbers in decimal; nothing otherwise.
    static std::optional<std::string> idString(const nlohmann::json* id);
    // The command an approval request is about: "command" as a string, or
    // its string elements joined by single spaces.
    static std::optional<std::string> approvalTarget(const nlohmann::json& params);
};

// One line per observation, for logs and tests.
std::string describe(const CodexAppServer::Observation& observation);

}  // namespace tarnwick
