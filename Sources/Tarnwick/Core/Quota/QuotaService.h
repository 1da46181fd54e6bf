#pragma once
// One current picture of every account's rate-limit windows, the Codex token
// usage and the cloud plan. Refreshed every 300 s while "quotaPanel" is on
// and whenever the accounts change; a Claude account answering 429 rests
// 240 s; a Claude token about to expire is renewed first by a headless run of
// the CLI; the picture survives restarts in "quotaSnapshot" (dates since
// 2001) and takes newer values from the notch companion's shared file.
// Main thread.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "Tarnwick/Core/Quota/QuotaBackends.h"
#include "Tarnwick/Core/Quota/QuotaRecords.h"

class QTimer;

namespace tarnwick {

class CompanionLink;

class QuotaService : public QObject {
    Q_OBJECT
public:
    enum class FetchStatus { ok, unauthorized, rateLimited, failed, signedOut };

    static constexpr double admissionSeconds = 60;
    static constexpr double preRefreshSeconds = 285;
    static constexpr double companionMaxAgeSeconds = 360;
    static constexpr double rateLimitBackoffSeconds = 240;
    static constexpr double autoRefreshBackoffSeconds = 1800;
    static constexpr double tokenRefreshTimeoutSeconds = 25;
    static constexpr int refreshIntervalMs = 300 * 1000;
    static constexpr int loginWatchIntervalMs = 30 * 1000;

    static QuotaService& shared();
    // `listenToCompanion`: watch the session bus for the companion's updates.
    QuotaService(QuotaBackends& backends, const QuotaClock& clock, bool listenToCompanion, QObject* parent = nullptr);
    ~QuotaService() override;

    void applySettings();
    void refresh(bool force);
    void noteCredentialsRefreshed(const std::string& claudeAccount);
    // `done` gets true when the account's token may now be fresh.
    void autoRefreshToken(const std::optional<std::string>& configDir, const std::string& service,
                          const std::optional<std::string>& name, const std::optional<std::string>& fallbackFile,
                          const std::string& reason, std::function<void(bool)> done);
    void persist();
    // The companion announced an update: newer values of known accounts win.
    void adoptShared();
    // A tick of the 30 s credential watch.
    void checkLoginChange();

    const std::vector<AgentQuota>& quotas() const { return quotas_; }
    const std::vector<AgentUsage>& usages() const { return usages_; }
    const std::map<std::string, FetchStatus>& fetchStatus() const { return fetchStatus_; }
    bool refreshing() const { return refreshing_; }
    bool periodic() const { return timer_ != nullptr; }
    // {"quotas", "usages", "fetchStatus"}, dates in seconds since 1970
    // (the driver's and the tool's view).
    nlohmann::json heldJson() const;

    static std::string accountKey(const AgentQuota& quota);
    static std::string rawValue(FetchStatus status);
    static std::vector<AgentQuota> sortQuotas(std::vector<AgentQuota> quotas,
                                              const std::vector<std::string>& claudeExtraNames,
                                              const std::vector<std::string>& codexExtraNames);
    bool isCurrentLogin(const AgentQuota& quota) const;
    void setFetchStatus(FetchStatus status, const std::string& key);

Q_SIGNALS:
    void didUpdate();
    // Right after the didUpdate that ends a refresh cycle.
    void cycleEnded();

private:
    struct Cycle;
    using CyclePtr = std::shared_ptr<Cycle>;

    void loadPersisted();
    std::set<std::string> knownAccountKeys();
    bool syncAccountState();
    void startLoginWatch();
    double accountChangedAt() const;
    std::optional<AgentQuota> companionValue(const Cycle& cycle, const std::string& agent,
                                             const std::optional<std::string>& account) const;

    void startCycle();
    void cycleClaudeDefault(CyclePtr cycle);
    void beginClaudeExtras(CyclePtr cycle);
    void cycleClaudeExtras(CyclePtr cycle);
    void cycleCodexDefault(CyclePtr cycle);
    void cycleCodexExtras(CyclePtr cycle);
    void cycleCloud(CyclePtr cycle);
    void finishCycle(CyclePtr cycle);
    void merge(Cycle& cycle);
    void fetchClaudeAccount(const std::string& key, const std::string& service,
                            const std::optional<std::string>& fallbackFile, const std::optional<std::string>& configDir,
                            const std::optional<std::string>& name,
                            std::function<void(std::optional<AgentQuota>)> done);
    void finishClaudeFetch(const std::string& key, const std::optional<std::string>& name,
                           const ClaudeQuotaSource::FetchResult& result);

    QuotaBackends& backends_;
    const QuotaClock& clock_;
    CompanionLink* companion_ = nullptr;

    std::vector<AgentQuota> quotas_;
    std::vector<AgentUsage> usages_;
    QTimer* timer_ = nullptr;
    bool refreshing_ = false;
    QuotaDate lastRefreshAt_ = -1e300;
    QuotaDate claudeBackoffUntil_ = -1e300;
    std::map<std::string, QuotaDate> extraBackoffUntil_;
    std::map<std::string, FetchStatus> fetchStatus_;
    QTimer* loginWatch_ = nullptr;
    std::optional<QuotaDate> lastCredentialsMdat_;
    bool pendingForcedRefresh_ = false;
    std::map<std::string, QuotaDate> autoRefreshBackoffUntil_;
    std::set<std::string> pendingCredentialResets_;
};

}  // namespace tarnwick
