#include "Tarnwick/Core/Quota/QuotaRecords.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnwick {

namespace {

using json = nlohmann::json;

// A present-or-null optional key: nullopt when absent or null, false in
// `ok` when present with the wrong type.
template <typename Read>
auto optionalField(const json& object, const char* key, bool& ok, Read read) -> decltype(read(object)) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    auto value = read(*it);
    if (!value) ok = false;
    return value;
}

std::optional<double> readNumber(const json& v) {
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}
std::optional<long long> readInteger(const json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    return v.get<long long>();
}
std::optional<std::string> readString(const json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<int> readInt(const json& v) {
    auto n = readInteger(v);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace

std::optional<AgentAuthMode> authModeFromRaw(std::string_view raw) {
    if (raw == "subscription") return AgentAuthMode::subscription;
    if (raw == "apiKey") return AgentAuthMode::apiKey;
    if (raw == "cloud") return AgentAuthMode::cloud;
    if (raw == "unknown") return AgentAuthMode::unknown;
    return std::nullopt;
}

std::string rawValue(AgentAuthMode mode) {
    switch (mode) {
        case AgentAuthMode::subscription: return "subscription";
        case AgentAuthMode::apiKey: return "apiKey";
        case AgentAuthMode::cloud: return "cloud";
        case AgentAuthMode::unknown: return "unknown";
    }
    return "unknown";
}

QuotaDate quotaNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<AgentQuota> AgentQuota::settlingExpiredWindows(QuotaDate now) const {
    AgentQuota result = *this;
    result.limits.clear();
    for (const QuotaLimit& limit : limits) {
        if (!limit.resetsAt || *limit.resetsAt > now) {
            result.limits.push_back(limit);
        } else if (agent == "claude") {
            QuotaLimit settled = limit;
            settled.used = 0;
            settled.resetsAt.reset();
            settled.severity = "normal";
            result.limits.push_back(std::move(settled));
        }
    }
    if (result.limits.empty() && !result.resetCreditSummary(now)) return std::nullopt;
    return result;
}

void AgentQuota::applyResetCredits(const json* value) {
    if (!value || !value->is_object()) return;
    auto count = value->find("availableCount");
    if (count == value->end() || !count->is_number_integer()) return;
    const long long available = count->get<long long>();
    if (available < 0 || available > INT32_MAX) return;
    resetCredits = static_cast<int>(available);
    auto credits = value->find("credits");
    if (credits != value->end() && credits->is_array() &&
        std::all_of(credits->begin(), credits->end(), [](const json& e) { return e.is_object(); })) {
        std::vector<QuotaDate> expirations;
        for (const json& credit : *credits) {
            auto status = credit.find("status");
            auto expires = credit.find("expiresAt");
            if (status == credit.end() || !status->is_string() || status->get<std::string>() != "available") continue;
            if (expires == credit.end() || !expires->is_number()) continue;
            const double at = expires->get<double>();
            if (!std::isfinite(at) || at <= fetchedAt) continue;
            expirations.push_back(at);
        }
        std::sort(expirations.begin(), expirations.end());
        resetCreditExpirations = std::move(expirations);
    }
    if (available == 0 || !resetCreditExpirations || resetCreditExpirations->empty())
        resetCreditsExpire.reset();
    else
        resetCreditsExpire = resetCreditExpirations->front();
}

std::optional<QuotaResetCreditSummary> AgentQuota::resetCreditSummary(QuotaDate now) const {
    if (!resetCredits) return std::nullopt;
    if (resetCreditExpirations) {
        const auto expired = std::count_if(resetCreditExpirations->begin(), resetCreditExpirations->end(),
                                           [&](QuotaDate d) { return d <= now; });
        const long long remaining = static_cast<long long>(*resetCredits) - expired;
        if (remaining < 1) return QuotaResetCreditSummary{.count = 0, .expiresAt = std::nullopt};
        QuotaResetCreditSummary summary{.count = static_cast<int>(remaining), .expiresAt = std::nullopt};
        for (QuotaDate d : *resetCreditExpirations)
            if (d > now) {
                summary.expiresAt = d;
                break;
            }
        return summary;
    }
    if (resetCreditsExpire && *resetCreditsExpire <= now && *resetCredits >= 1) return std::nullopt;
    return QuotaResetCreditSummary{.count = *resetCredits,
                                   .expiresAt = *resetCredits >= 1 ? resetCreditsExpire : std::nullopt};
}

json toJson(const QuotaLimit& limit, double epoch) {
    json out = {{"kind", limit.kind}, {"used", limit.used}};
    if (limit.resetsAt) out["resetsAt"] = *limit.resetsAt - epoch;
    if (limit.windowMinutes) out["windowMinutes"] = *limit.windowMinutes;
    out["severity"] = limit.severity;
    if (limit.scopeName) out["scopeName"] = *limit.scopeName;
    return out;
}

json toJson(const AgentQuota& quota, double epoch) {
    json out = {{"agent", quota.agent}, {"auth", rawValue(quota.auth)}};
    if (quota.plan) out["plan"] = *quota.plan;
    if (quota.account) out["account"] = *quota.account;
    json limits = json::array();
    for (const auto& limit : quota.limits) limits.push_back(toJson(limit, epoch));
    out["limits"] = std::move(limits);
    out["fetchedAt"] = quota.fetchedAt - epoch;
    if (quota.resetCredits) out["resetCredits"] = *quota.resetCredits;
    if (quota.resetCreditsExpire) out["resetCreditsExpire"] = *quota.resetCreditsExpire - epoch;
    if (quota.resetCreditExpirations) {
        json dates = json::array();
        for (QuotaDate d : *quota.resetCreditExpirations) dates.push_back(d - epoch);
        out["resetCreditExpirations"] = std::move(dates);
    }
    return out;
}

json toJson(const AgentUsage& usage, double epoch) {
    json out = {{"agent", usage.agent}, {"todayTokens", usage.todayTokens}, {"weekTokens", usage.weekTokens}};
    if (usage.lifetimeTokens) out["lifetimeTokens"] = *usage.lifetimeTokens;
    if (usage.peakDailyTokens) out["peakDailyTokens"] = *usage.peakDailyTokens;
    out["fetchedAt"] = usage.fetchedAt - epoch;
    return out;
}

std::optional<QuotaLimit> quotaLimitFromJson(const json& v, double epoch) {
    if (!v.is_object()) return std::nullopt;
    QuotaLimit limit;
    auto kind = v.find("kind");
    auto used = v.find("used");
    auto severity = v.find("severity");
    if (kind == v.end() || !kind->is_string() || used == v.end() || !used->is_number() || severity == v.end() ||
        !severity->is_string())
        return std::nullopt;
    limit.kind = kind->get<std::string>();
    limit.used = used->get<double>();
    limit.severity = severity->get<std::string>();
    bool ok = true;
    limit.resetsAt = optionalField(v, "resetsAt", ok, readNumber);
    if (limit.resetsAt) *limit.resetsAt += epoch;
    limit.windowMinutes = optionalField(v, "windowMinutes", ok, readInt);
    limit.scopeName = optionalField(v, "scopeName", ok, readString);
    if (!ok) return std::nullopt;
    return limit;
}

std::optional<AgentQuota> agentQuotaFromJson(const json& v, double epoch) {
    if (!v.is_object()) return std::nullopt;
    auto agent = v.find("agent");
    auto auth = v.find("auth");
    auto limits = v.find("limits");
    auto fetched = v.find("fetchedAt");
    if (agent == v.end() || !agent->is_string() || auth == v.end() || !auth->is_string() || limits == v.end() ||
        !limits->is_array() || fetched == v.end() || !fetched->is_number())
        return std::nullopt;
    auto mode = authModeFromRaw(auth->get<std::string>());
    if (!mode) return std::nullopt;
    AgentQuota quota;
    quota.agent = agent->get<std::string>();
    quota.auth = *mode;
    quota.fetchedAt = fetched->get<double>() + epoch;
    for (const json& element : *limits) {
        auto limit = quotaLimitFromJson(element, epoch);
        if (!limit) return std::nullopt;
        quota.limits.push_back(std::move(*limit));
    }
    bool ok = true;
    quota.plan = optionalField(v, "plan", ok, readString);
    quota.account = optionalField(v, "account", ok, readString);
    quota.resetCredits = optionalField(v, "resetCredits", ok, readInt);
    quota.resetCreditsExpire = optionalField(v, "resetCreditsExpire", ok, readNumber);
    if (quota.resetCreditsExpire) *quota.resetCreditsExpire += epoch;
    quota.resetCreditExpirations =
        optionalField(v, "resetCreditExpirations", ok, [&](const json& a) -> std::optional<std::vector<QuotaDate>> {
            if (!a.is_array()) return std::nullopt;
            std::vector<QuotaDate> dates;
            for (const json& d : a) {
                if (!d.is_number()) return std::nullopt;
                dates.push_back(d.get<double>() + epoch);
            }
            return dates;
        });
    if (!ok) return std::nullopt;
    return quota;
}

std::optional<AgentUsage> agentUsageFromJson(const json& v, double epoch) {
    if (!v.is_object()) return std::nullopt;
    auto agent = v.find("agent");
    auto today = v.find("todayTokens");
    auto week = v.find("weekTokens");
    auto fetched = v.find("fetchedAt");
    if (agent == v.end() || !agent->is_string() || today == v.end() || !today->is_number_integer() || week == v.end() ||
        !week->is_number_integer() || fetched == v.end() || !fetched->is_number())
        return std::nullopt;
    AgentUsage usage{.agent = agent->get<std::string>(),
                     .todayTokens = today->get<long long>(),
                     .weekTokens = week->get<long long>(),
                     .fetchedAt = fetched->get<double>() + epoch};
    bool ok = true;
    usage.lifetimeTokens = optionalField(v, "lifetimeTokens", ok, readInteger);
    usage.peakDailyTokens = optionalField(v, "peakDailyTokens", ok, readInteger);
    if (!ok) return std::nullopt;
    return usage;
}

}  // namespace tarnwick
