/*
 * Asks the cloud service for the plan's usage and turns the answer into one quota record.
 * fetchQuota takes the switch, token and root address from the access object, sends one GET with
 * the token and hands the body of a 200 answer to parse. A missing token, a failed request and an
 * unusable body all reach done as an empty result.
 */
#include "Tarnwick/Core/Quota/TarnwickQuotaSource.h"

#include <algorithm>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudConfig.h"
#include "Tarnwick/Core/Quota/QuotaRequest.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

std::string plainText(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return "?";
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// Log text only: used 12 of 50 without a reset time gives "daily=12/50 reset=?". It reads the raw
// body, so it also shows the values of a window that was refused as a limit.
std::string summary(const json& body, const char* key) {
    auto window = body.find(key);
    if (window == body.end() || !window->is_object()) return std::string(key) + "=なし";
    auto reset = window->find("resetsAt");
    return std::string(key) + "=" + plainText(*window, "used") + "/" + plainText(*window, "limit") +
           " reset=" + (reset != window->end() && reset->is_string() ? reset->get<std::string>() : "?");
}

// Gives the used share of one allowance, capped at full: 30 of 120 is 0.25 and 150 of 120 is 1.0.
// Both numbers must be JSON integers, but the reset time may be absent.
std::optional<QuotaLimit> window(const json& body, const char* key, int minutes) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_object()) return std::nullopt;
    auto used = it->find("used");
    auto limit = it->find("limit");
    if (used == it->end() || !used->is_number_integer() || limit == it->end() || !limit->is_number_integer())
        return std::nullopt;
    const long long allowed = limit->get<long long>();
    // Keeps zero out of the division below.
    if (allowed <= 0) return std::nullopt;
    QuotaLimit result{.kind = key,
                      .used = std::min(1.0, static_cast<double>(used->get<long long>()) / static_cast<double>(allowed)),
                      .windowMinutes = minutes,
                      .severity = ""};
    if (auto reset = it->find("resetsAt"); reset != it->end() && reset->is_string())
        result.resetsAt = internetDate(reset->get<std::string>());
    return result;
}

}  // namespace

bool SettingsCloudPlanAccess::suggestEnabled() const { return AppSettings::cloudSuggestEnabled(); }

std::optional<std::string> SettingsCloudPlanAccess::token() const { return CloudAccount::token(); }

QUrl SettingsCloudPlanAccess::baseURL() const {
    // Held in a named string because the pointer from c_str must stay valid during the call below.
    const std::string root = CloudConfig::baseURL().toString().toStdString();
    return QuotaRequest::endpoint("cloud", "TARNWICK_ENDPOINT_CLOUD", root.c_str(), "");
}

std::optional<AgentQuota> TarnwickQuotaSource::parse(std::string_view text) {
    json body = json::parse(text, nullptr, false);
    if (!body.is_object()) return std::nullopt;
    AgentQuota quota{.agent = "tarnwick", .auth = AgentAuthMode::subscription, .fetchedAt = quotaNow()};
    auto tier = body.find("tier");
    if (tier != body.end() && tier->is_string()) quota.plan = tier->get<std::string>();
    if (auto daily = window(body, "daily", 1440)) quota.limits.push_back(*daily);
    // 43200 minutes are 30 days, a nominal month whatever the calendar says.
    if (auto monthly = window(body, "monthly", 43200)) quota.limits.push_back(*monthly);
    if (quota.limits.empty()) return std::nullopt;
    TWDebugLog::log("quota tarnwick: tier=" + quota.plan.value_or("?") + " " + summary(body, "daily") + " " +
                    summary(body, "monthly"));
    return quota;
}

void TarnwickQuotaSource::fetchQuota(const CloudPlanAccess& access,
                                     std::function<void(std::optional<AgentQuota>)> done) {
    // The token is not asked for while suggestions are off.
    auto token = access.suggestEnabled() ? access.token() : std::nullopt;
    if (!token || token->empty()) {
        // Queued, so done runs after fetchQuota has returned and not inside the caller's own call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QUrl url = access.baseURL();
    // Trailing slashes go first, so the root paths "/v1" and "/v1/" both lead to
    // "/v1/api/suggest/usage".
    QString path = url.path();
    while (path.endsWith('/')) path.chop(1);
    url.setPath(path + "/api/suggest/usage");
    QuotaRequest::getWithBearer(url, *token, {}, requestTimeoutMs,
                                "quota tarnwick: ", [done = std::move(done)](QuotaAnswer answer) {
                                    if (answer.outcome != QuotaAnswer::Outcome::http || answer.status != 200)
                                        return done(std::nullopt);
                                    done(parse(answer.body.toStdString()));
                                });
}

}  // namespace tarnwick
