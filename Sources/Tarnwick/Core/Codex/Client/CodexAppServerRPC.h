#pragma once
// One-shot JSON-RPC requests to an app-server: "thread/read" and
// "account/read". Each call opens, initialises and closes its own
// connection, so calls may run on any thread and at the same time. Failures
// carry their description in Error::detail (the callers log it and
// threadRead inspects it).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"
#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"

namespace tarnwick {

// How long a call waits; tests shorten the receive limit and move the clock.
struct CodexCallOptions {
    // Each receive waits this long: a silent server fails the call early.
    double receiveTimeout = 3.0;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

struct CodexAppServerRPC {
    CodexAppServerRPC() = delete;

    static constexpr double requestTimeout = 8.0;

    struct ThreadInfo {
        std::string id;
        std::optional<std::string> path{};  // the thread's rollout file
        std::optional<std::string> cwd{};
        std::optional<CodexAppServer::ThreadStatus> status{};
        std::optional<std::string> historyMode{};
        bool operator==(const ThreadInfo&) const = default;
    };

    struct Account {
        std::string type;
        std::optional<std::string> email{};
        std::optional<std::string> plan{};
        bool operator==(const Account&) const = default;
    };

    using Options = CodexCallOptions;

    // Nothing inside success: the server does not know the thread.
    static tarnwick::base::Result<std::optional<ThreadInfo>> threadRead(std::string_view socket, std::string_view threadId,
                                                                  const Options& options = {});
    // Nothing inside success: the server reported no account.
    static tarnwick::base::Result<std::optional<Account>> account(std::string_view socket, const Options& options = {});
    // The response's result object (empty when it has none).
    static tarnwick::base::Result<nlohmann::json> call(std::string_view socket, std::string_view method,
                                                 const nlohmann::json& params, double timeout,
                                                 const Options& options = {});

    // The result parsers, for tests.
    static std::optional<ThreadInfo> threadFromResult(const nlohmann::json& result);
    static std::optional<Account> accountFromResult(const nlohmann::json& result);
    // A failure that means the server does not know the thread.
    static bool meansUnknownThread(std::string_view description);
};

}  // namespace tarnwick
