#pragma once
// The client of the maker's suggestion service, one endpoint in three
// modes: "shell_failure" (a fix for a failed command), "agent_reply" (a
// short reply to an agent's question) and "nl_command" (one command for a
// plain-language request). Everything sent is masked first and recorded in
// the cloud ledger before it leaves; each mode is throttled; every
// candidate passes a strict filter before a caller may show it. A 401 in
// any mode silences all three until the process ends. Callers get a result
// or nothing, never an error.
//
// Main thread: the callbacks run there too.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/Suggest/FailureAdvisor.h"
#include "Tarnwick/Core/TypedLine/CommandOutcomeRecorder.h"

namespace tarnwick {

class CloudLedger;

class CloudSuggest : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Improve = std::function<void(const std::string& name, const nlohmann::json& properties)>;

    static constexpr std::chrono::seconds window{300};
    static constexpr std::size_t callsPerWindow = 5;
    static constexpr std::chrono::seconds minGap{3};
    static constexpr std::chrono::seconds sameFailureGap{60};
    static constexpr std::chrono::seconds nlGap{1};
    static constexpr int shortTimeoutMs = 7'000;
    static constexpr int nlTimeoutMs = 20'000;
    static constexpr std::size_t tailLines = 20;
    static constexpr std::size_t maxLineBytes = 512;
    static constexpr int maxReplyCharacters = 80;

    static CloudSuggest& shared();
    // Records into `ledger`; improvement events go to `improve` (empty: the
    // shared ImproveReporter).
    explicit CloudSuggest(CloudLedger& ledger, Improve improve = {});

    void suggest(const CommandOutcome& outcome, std::function<void(std::optional<FailureSuggestion>)> done);
    void replySuggest(const std::string& screenTail, AgentKind kind,
                      std::function<void(std::optional<std::string>)> done);
    void nlCommand(const std::string& query, const std::optional<std::string>& cwd,
                   std::function<void(std::optional<std::string>)> done);
    // The HTTP status of the latest nlCommand, 401 without a token, else none.
    std::optional<int> lastNlHTTPStatus() const { return lastNlHTTPStatus_; }
    bool disabledForSession() const { return disabledForSession_; }
    int pendingRequests() const { return pending_; }

    // The service declining: "none" in any case anywhere, or one of the
    // Japanese refusals.
    static bool isDecline(std::string_view text);
    // "git-repo", "home" or "other"; "node", "python", "swift", "rust", "go"
    // or "unknown".
    static std::string cwdKind(const std::optional<std::string>& folder);
    static std::string projectKind(const std::optional<std::string>& folder);

    // The keys every request carries.
    static nlohmann::json commonBody(const std::string& mode);

private:
    struct Answer {
        int status = 0;  // 0: no HTTP answer
        nlohmann::json body;
        long long elapsedMs = 0;
    };
    void send(const std::string& mode, const nlohmann::json& body, const std::string& token, int timeoutMs,
              std::function<void(Answer)> done);
    std::optional<FailureSuggestion> pickFix(const nlohmann::json& candidates, const CommandOutcome& outcome,
                                             const std::string& tail) const;
    static std::optional<std::string> pickReply(const nlohmann::json& candidates);
    static std::optional<std::string> pickCommand(const nlohmann::json& candidates);

    CloudLedger& ledger_;
    Improve improve_;
    bool disabledForSession_ = false;
    std::vector<TimePoint> recentCalls_;
    TimePoint lastCallAt_{};
    std::optional<std::string> lastKey_;
    TimePoint lastKeyAt_{};
    std::vector<TimePoint> replyCalls_;
    TimePoint lastReplyAt_{};
    TimePoint lastNlAt_{};
    std::optional<int> lastNlHTTPStatus_;
    int pending_ = 0;
};

}  // namespace tarnwick
