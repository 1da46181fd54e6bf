#pragma once
// The application's own cloud plan: the signed-in cloud account's tier and
// how much of its daily and monthly allowance is used, asked of the cloud
// service once per call. Nothing unless cloud suggestions are on and a cloud
// token is stored.

#include <functional>
#include <optional>
#include <string>

#include <QUrl>

#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {

// What the cloud plan needs from the cloud services: the switch, the stored
// token ("cloudToken") and the service's root URL. Tests fill their own.
class CloudPlanAccess {
public:
    virtual ~CloudPlanAccess() = default;
    virtual bool suggestEnabled() const = 0;
    virtual std::optional<std::string> token() const = 0;
    virtual QUrl baseURL() const = 0;
};

// The application's own: "cloudSuggest", the cloud account's stored token,
// and the cloud root (the "endpoints" group's "cloud" or
// TARNWICK_ENDPOINT_CLOUD replace it).
class SettingsCloudPlanAccess : public CloudPlanAccess {
public:
    bool suggestEnabled() const override;
    std::optional<std::string> token() const override;
    QUrl baseURL() const override;
};

class TarnwickQuotaSource {
public:
    TarnwickQuotaSource() = delete;

    static constexpr int requestTimeoutMs = 10000;

    // Main thread; `done` runs on the main thread.
    static void fetchQuota(const CloudPlanAccess& access, std::function<void(std::optional<AgentQuota>)> done);
    // The record of a 200 answer's body; logs its one line when it has a window.
    static std::optional<AgentQuota> parse(std::string_view body);
};

}  // namespace tarnwick
