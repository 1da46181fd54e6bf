#pragma once
// The values every quota source reports in: one account's rate-limit windows
// (AgentQuota, QuotaLimit), one agent's token usage (AgentUsage), how an
// account signs in and a summary of its reset credits. Plain values, no Qt.
//
// Dates are seconds since 1970 in memory; each JSON document names its own
// epoch (the companion's shared file counts from 1970, the kept snapshot
// from 2001), so encoding and decoding take it as an argument.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

using QuotaDate = double;  // seconds since 1970-01-01T00:00:00Z

enum class AgentAuthMode { subscription, apiKey, cloud, unknown };

std::optional<AgentAuthMode> authModeFromRaw(std::string_view raw);
std::string rawValue(AgentAuthMode mode);

struct QuotaLimit {
    std::string kind{};
    double used = 0;
    std::optional<QuotaDate> resetsAt{};
    std::optional<int> windowMinutes{};
    std::string severity{};
    std::optional<std::string> scopeName{};
};

struct QuotaResetCreditSummary {
    int count = 0;
    std::optional<QuotaDate> expiresAt{};
    bool operator==(const QuotaResetCreditSummary&) const = default;
};

struct AgentQuota {
    std::string agent{};
    AgentAuthMode auth = AgentAuthMode::subscription;
    std::optional<std::string> plan{};
    std::optional<std::string> account{};
    std::vector<QuotaLimit> limits{};
    QuotaDate fetchedAt = 0;
    std::optional<int> resetCredits{};
    std::optional<QuotaDate> resetCreditsExpire{};
    std::optional<std::vector<QuotaDate>> resetCreditExpirations{};

    // Windows past their reset time: Claude keeps them at zero use, others
    // drop them; nothing when nothing is left to show.
    std::optional<AgentQuota> settlingExpiredWindows(QuotaDate now) const;
    // Takes over the reset-credit block of a Codex rate-limit answer; input
    // of another shape leaves the record as it was.
    void applyResetCredits(const nlohmann::json* value);
    std::optional<QuotaResetCreditSummary> resetCreditSummary(QuotaDate now) const;
};

struct AgentUsage {
    std::string agent{};
    long long todayTokens = 0;
    long long weekTokens = 0;
    std::optional<long long> lifetimeTokens{};
    std::optional<long long> peakDailyTokens{};
    QuotaDate fetchedAt = 0;
};

// The epochs of the two documents, in seconds since 1970.
constexpr double epoch1970 = 0;
constexpr double epoch2001 = 978307200;

QuotaDate quotaNow();

nlohmann::json toJson(const QuotaLimit& limit, double epoch);
nlohmann::json toJson(const AgentQuota& quota, double epoch);
nlohmann::json toJson(const AgentUsage& usage, double epoch);
// Nothing when a required key is missing, a value has the wrong type or the
// auth string is unknown; callers drop the whole document then.
std::optional<QuotaLimit> quotaLimitFromJson(const nlohmann::json& value, double epoch);
std::optional<AgentQuota> agentQuotaFromJson(const nlohmann::json& value, double epoch);
std::optional<AgentUsage> agentUsageFromJson(const nlohmann::json& value, double epoch);

}  // namespace tarnwick
