#include "Tarnwick/Core/Quota/QuotaService.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QPointer>
#include <QTimer>

#include "Tarnwick/Core/Accounts/AccountsNotifier.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Quota/CompanionLink.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

constexpr const char* defaultService = "Claude Code-credentials";
constexpr const char* snapshotKey = "quotaSnapshot";
constexpr const char* accountIDKey = "claudeQuotaAccountID";
constexpr const char* accountChangedKey = "claudeQuotaAccountChangedAt";
constexpr QuotaDate distantPast = -1e300;

void log(const std::string& line) { TWDebugLog::log(line); }

bool isDefaultClaude(const AgentQuota& quota) { return quota.agent == "claude" && !quota.account; }

std::string windowCount(const std::optional<AgentQuota>& quota) {
    return quota ? std::to_string(quota->limits.size()) : std::string("-1");
}

}  // namespace

struct QuotaService::Cycle {
    std::vector<AgentQuota> shared;
    std::optional<AgentQuota> claudeDefault;
    bool claudeFromShared = false;
    std::vector<AgentAccount> claudeExtras;
    std::size_t claudeIndex = 0;
    std::vector<AgentQuota> claudeExtraValues;
    std::optional<AgentQuota> codexDefault;
    bool codexFromShared = false;
    std::optional<AgentUsage> codexUsage;
    std::vector<AgentAccount> codexExtras;
    std::size_t codexIndex = 0;
    std::vector<AgentQuota> codexExtraValues;
    std::optional<AgentQuota> cloud;
};

QuotaService& QuotaService::shared() {
    static LiveQuotaBackends backends;
    static SystemQuotaClock clock;
    static QuotaService* service = new QuotaService(backends, clock, true);
    return *service;
}

QuotaService::QuotaService(QuotaBackends& backends, const QuotaClock& clock, bool listenToCompanion, QObject* parent)
    : QObject(parent), backends_(backends), clock_(clock) {
    ClaudeTokenRefresher::setLogger([](const std::string& line) { TWDebugLog::log(line); });
    syncAccountState();
    loadPersisted();
    if (listenToCompanion) {
        companion_ = new CompanionLink("quota: ", this);
        connect(companion_, &CompanionLink::didUpdate, this, &QuotaService::adoptShared);
        companion_->listen();
    }
    adoptShared();
    connect(&AccountsNotifier::shared(), &AccountsNotifier::claudeAccountsDidChange, this, [this] { refresh(true); });
    connect(&AccountsNotifier::shared(), &AccountsNotifier::codexAccountsDidChange, this, [this] { refresh(true); });
}

QuotaService::~QuotaService() = default;

std::string QuotaService::accountKey(const AgentQuota& quota) { return quota.agent + "/" + quota.account.value_or(""); }

std::string QuotaService::rawValue(FetchStatus status) {
    switch (status) {
        case FetchStatus::ok: return "ok";
        case FetchStatus::unauthorized: return "unauthorized";
        case FetchStatus::rateLimited: return "rateLimited";
        case FetchStatus::failed: return "failed";
        case FetchStatus::signedOut: return "signedOut";
    }
    return "failed";
}

json QuotaService::heldJson() const {
    json quotas = json::array();
    json usages = json::array();
    json status = json::object();
    for (const auto& quota : quotas_) quotas.push_back(toJson(quota, epoch1970));
    for (const auto& usage : usages_) usages.push_back(toJson(usage, epoch1970));
    for (const auto& [key, value] : fetchStatus_) status[key] = rawValue(value);
    return {{"quotas", quotas}, {"usages", usages}, {"fetchStatus", status}};
}

// ---- settings and periodic refresh ----

void QuotaService::applySettings() {
    if (!AppSettings::readBool("quotaPanel", true)) {
        delete timer_;
        timer_ = nullptr;
        delete loginWatch_;
        loginWatch_ = nullptr;
        return;
    }
    if (timer_) return;
    refresh(false);
    timer_ = new QTimer(this);
    timer_->setInterval(refreshIntervalMs);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(false); });
    timer_->start();
    startLoginWatch();
}

void QuotaService::refresh(bool force) {
    if (refreshing_) {
        pendingForcedRefresh_ = pendingForcedRefresh_ || force;
        return;
    }
    const QuotaDate now = clock_.now();
    if (!force && now - lastRefreshAt_ <= admissionSeconds) return;
    if (!pendingCredentialResets_.empty()) {
        for (const auto& name : pendingCredentialResets_) {
            fetchStatus_.erase("claude/" + name);
            extraBackoffUntil_.erase(name);
        }
        backends_.clearCredentialsCache(std::nullopt);
        pendingCredentialResets_.clear();
    }
    refreshing_ = true;
    lastRefreshAt_ = now;
    // The cycle starts from the event loop, as its own task.
    QPointer<QuotaService> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->startCycle();
    });
}

// ---- the cycle ----

bool QuotaService::isCurrentLogin(const AgentQuota& quota) const {
    if (!isDefaultClaude(quota)) return true;
    const double changedAt = accountChangedAt();
    if (changedAt > 0 && changedAt > quota.fetchedAt) {
        log("quota: claude の値はアカウント切替前 — 不採用");
        return false;
    }
    return true;
}

std::optional<AgentQuota> QuotaService::companionValue(const Cycle& cycle, const std::string& agent,
                                                       const std::optional<std::string>& account) const {
    const QuotaDate now = clock_.now();
    for (const auto& quota : cycle.shared) {
        if (quota.agent != agent || quota.account != account) continue;
        if (now - quota.fetchedAt >= companionMaxAgeSeconds) continue;
        if (!isCurrentLogin(quota)) continue;
        return quota;
    }
    return std::nullopt;
}

void QuotaService::startCycle() {
    auto cycle = std::make_shared<Cycle>();
    cycle->shared = backends_.sharedQuotas(clock_.now());
    cycleClaudeDefault(cycle);
}

void QuotaService::cycleClaudeDefault(CyclePtr cycle) {
    if (auto value = companionValue(*cycle, "claude", std::nullopt)) {
        cycle->claudeDefault = value;
        cycle->claudeFromShared = true;
        fetchStatus_["claude/"] = FetchStatus::ok;
        return beginClaudeExtras(cycle);
    }
    if (clock_.now() < claudeBackoffUntil_) return beginClaudeExtras(cycle);
    QPointer<QuotaService> self(this);
    fetchClaudeAccount("claude/", defaultService, std::nullopt, std::nullopt, std::nullopt,
                       [self, cycle](std::optional<AgentQuota> quota) {
                           if (!self) return;
                           cycle->claudeDefault = std::move(quota);
                           self->beginClaudeExtras(cycle);
                       });
}

void QuotaService::beginClaudeExtras(CyclePtr cycle) {
    backends_.importClaudeDirectories();
    cycle->claudeExtras = backends_.claudeVisibleExtras();
    cycleClaudeExtras(cycle);
}

void QuotaService::cycleClaudeExtras(CyclePtr cycle) {
    while (cycle->claudeIndex < cycle->claudeExtras.size()) {
        const AgentAccount account = cycle->claudeExtras[cycle->claudeIndex++];
        if (!backends_.claudeLoggedIn(account.dir)) continue;
        if (auto value = companionValue(*cycle, "claude", account.name)) {
            cycle->claudeExtraValues.push_back(*value);
            fetchStatus_["claude/" + account.name] = FetchStatus::ok;
            continue;
        }
        auto backoff = extraBackoffUntil_.find(account.name);
        if (backoff != extraBackoffUntil_.end() && clock_.now() < backoff->second) continue;
        QPointer<QuotaService> self(this);
        fetchClaudeAccount("claude/" + account.name, backends_.claudeKeychainService(account.dir),
                           account.dir + "/.credentials.json", account.dir, account.name,
                           [self, cycle, name = account.name](std::optional<AgentQuota> quota) {
                               if (!self) return;
                               if (quota) {
                                   quota->account = name;
                                   cycle->claudeExtraValues.push_back(std::move(*quota));
                               }
                               self->cycleClaudeExtras(cycle);
                           });
        return;
    }
    cycleCodexDefault(cycle);
}

void QuotaService::cycleCodexDefault(CyclePtr cycle) {
    auto companion = companionValue(*cycle, "codex", std::nullopt);
    QPointer<QuotaService> self(this);
    backends_.fetchCodexDefault(!companion, [self, cycle, companion](QuotaBackends::CodexDefault fetched) {
        if (!self) return;
        cycle->codexFromShared = companion.has_value();
        cycle->codexDefault = companion ? companion : fetched.quota;
        cycle->codexUsage = fetched.usage;
        self->fetchStatus_["codex/"] = cycle->codexDefault ? FetchStatus::ok : FetchStatus::failed;
        self->backends_.importCodexDirectories();
        cycle->codexExtras = self->backends_.codexExtras();
        self->cycleCodexExtras(cycle);
    });
}

void QuotaService::cycleCodexExtras(CyclePtr cycle) {
    while (cycle->codexIndex < cycle->codexExtras.size()) {
        const AgentAccount account = cycle->codexExtras[cycle->codexIndex++];
        if (!backends_.codexLoggedIn(account.dir)) continue;
        if (auto value = companionValue(*cycle, "codex", account.name)) {
            cycle->codexExtraValues.push_back(*value);
            fetchStatus_["codex/" + account.name] = FetchStatus::ok;
            continue;
        }
        QPointer<QuotaService> self(this);
        backends_.fetchCodexExtra(account.dir, [self, cycle, name = account.name](std::optional<AgentQuota> quota) {
            if (!self) return;
            self->fetchStatus_["codex/" + name] = quota ? FetchStatus::ok : FetchStatus::failed;
            if (quota) {
                quota->account = name;
                cycle->codexExtraValues.push_back(std::move(*quota));
            }
            self->cycleCodexExtras(cycle);
        });
        return;
    }
    cycleCloud(cycle);
}

void QuotaService::cycleCloud(CyclePtr cycle) {
    QPointer<QuotaService> self(this);
    backends_.fetchCloud([self, cycle](std::optional<AgentQuota> quota) {
        if (!self) return;
        cycle->cloud = std::move(quota);
        self->finishCycle(cycle);
    });
}

void QuotaService::finishCycle(CyclePtr cycle) {
    merge(*cycle);
    refreshing_ = false;
    persist();
    std::string line = "quota: claude=" + windowCount(cycle->claudeDefault) + "本";
    if (cycle->claudeFromShared) line += "(共有)";
    line += " ";
    if (!cycle->claudeExtraValues.empty()) line += " +" + std::to_string(cycle->claudeExtraValues.size()) + "acct ";
    line += "codex=" + windowCount(cycle->codexDefault) + "本";
    if (!cycle->codexExtraValues.empty()) line += " +" + std::to_string(cycle->codexExtraValues.size()) + "acct";
    if (cycle->codexFromShared) line += " (共有)";
    line +=
        " usage=" + (cycle->codexUsage ? std::to_string(cycle->codexUsage->weekTokens) : std::string("-1")) + "tok/週";
    log(line);
    Q_EMIT didUpdate();
    Q_EMIT cycleEnded();
    if (pendingForcedRefresh_) {
        pendingForcedRefresh_ = false;
        refresh(true);
    }
}

void QuotaService::merge(Cycle& cycle) {
    const QuotaDate now = clock_.now();
    std::vector<AgentQuota> fresh;
    for (const auto* value : {&cycle.claudeDefault, &cycle.codexDefault, &cycle.cloud})
        if (*value) fresh.push_back(**value);
    fresh.insert(fresh.end(), cycle.claudeExtraValues.begin(), cycle.claudeExtraValues.end());
    fresh.insert(fresh.end(), cycle.codexExtraValues.begin(), cycle.codexExtraValues.end());

    std::set<std::string> freshKeys;
    for (const auto& quota : fresh) freshKeys.insert(accountKey(quota));
    for (const auto& held : quotas_) {
        auto entry = std::find_if(fresh.begin(), fresh.end(),
                                  [&](const AgentQuota& q) { return accountKey(q) == accountKey(held); });
        if (entry != fresh.end() && held.fetchedAt > entry->fetchedAt) *entry = held;
    }
    std::set<std::string> extraKeys;
    for (const auto& account : cycle.claudeExtras) extraKeys.insert("claude/" + account.name);
    for (const auto& account : cycle.codexExtras) extraKeys.insert("codex/" + account.name);
    for (const auto& held : quotas_) {
        if (freshKeys.count(accountKey(held))) continue;
        if (held.account && !extraKeys.count(accountKey(held))) continue;
        if (!isCurrentLogin(held)) continue;
        if (auto settled = held.settlingExpiredWindows(now)) {
            fresh.push_back(std::move(*settled));
        } else {
            log("quota: " + held.agent + " の前回値は期限切れ — 破棄");
        }
    }
    quotas_ = sortQuotas(std::move(fresh), backends_.claudeExtraNames(), [&] {
        std::vector<std::string> names;
        for (const auto& account : backends_.codexExtras()) names.push_back(account.name);
        return names;
    }());

    std::vector<AgentUsage> usages;
    if (cycle.codexUsage) usages.push_back(*cycle.codexUsage);
    for (const auto& held : usages_)
        if (std::none_of(usages.begin(), usages.end(), [&](const AgentUsage& u) { return u.agent == held.agent; }))
            usages.push_back(held);
    usages_ = std::move(usages);
}

std::vector<AgentQuota> QuotaService::sortQuotas(std::vector<AgentQuota> quotas,
                                                 const std::vector<std::string>& claudeExtraNames,
                                                 const std::vector<std::string>& codexExtraNames) {
    auto rank = [&](const AgentQuota& quota) -> long {
        if (!quota.account) return -1;
        const auto& names = quota.agent == "codex" ? codexExtraNames : claudeExtraNames;
        auto found = std::find(names.begin(), names.end(), *quota.account);
        return found == names.end() ? std::numeric_limits<long>::max() : static_cast<long>(found - names.begin());
    };
    std::stable_sort(quotas.begin(), quotas.end(), [&](const AgentQuota& a, const AgentQuota& b) {
        if (a.agent != b.agent) return a.agent < b.agent;
        return rank(a) < rank(b);
    });
    return quotas;
}

void QuotaService::setFetchStatus(FetchStatus status, const std::string& key) {
    auto entry = fetchStatus_.find(key);
    if (entry != fetchStatus_.end() && entry->second == FetchStatus::unauthorized && status != FetchStatus::ok &&
        status != FetchStatus::signedOut)
        return;
    fetchStatus_[key] = status;
}

void QuotaService::fetchClaudeAccount(const std::string& key, const std::string& service,
                                      const std::optional<std::string>& fallbackFile,
                                      const std::optional<std::string>& configDir,
                                      const std::optional<std::string>& name,
                                      std::function<void(std::optional<AgentQuota>)> done) {
    QPointer<QuotaService> self(this);
    auto fetch = [self, key, service, fallbackFile, configDir, name, done](bool refreshed) {
        self->backends_.fetchClaude(service, fallbackFile, [=](ClaudeQuotaSource::FetchResult first) {
            if (!self) return;
            auto conclude = [self, key, name, done](const ClaudeQuotaSource::FetchResult& result) {
                if (!self) return;
                self->finishClaudeFetch(key, name, result);
                done(result.quota);
            };
            if (!first.unauthorized || refreshed) return conclude(first);
            self->autoRefreshToken(configDir, service, name, fallbackFile, "401", [=](bool renewed) {
                if (!self) return;
                if (!renewed) return conclude(first);
                self->backends_.fetchClaude(service, fallbackFile,
                                            [conclude](ClaudeQuotaSource::FetchResult second) { conclude(second); });
            });
        });
    };
    backends_.tokenExpiresAt(service, fallbackFile, [=](std::optional<QuotaDate> expiresAt) {
        if (!self) return;
        const QuotaDate now = self->clock_.now();
        if (expiresAt && *expiresAt - now <= preRefreshSeconds) {
            const long left = static_cast<long>(std::trunc(*expiresAt - now));
            self->autoRefreshToken(configDir, service, name, fallbackFile, "失効まで " + std::to_string(left) + "s",
                                   [self, fetch](bool renewed) {
                                       if (self) fetch(renewed);
                                   });
            return;
        }
        fetch(false);
    });
}

void QuotaService::finishClaudeFetch(const std::string& key, const std::optional<std::string>& name,
                                     const ClaudeQuotaSource::FetchResult& result) {
    FetchStatus status = FetchStatus::failed;
    if (result.quota)
        status = FetchStatus::ok;
    else if (result.signedOut)
        status = FetchStatus::signedOut;
    else if (result.unauthorized)
        status = FetchStatus::unauthorized;
    else if (result.rateLimited)
        status = FetchStatus::rateLimited;
    setFetchStatus(status, key);
    if (name) {
        if (result.signedOut) log("quota: claude(" + *name + ") ログアウト状態(トークン空)— 再ログイン待ち");
        if (result.unauthorized) log("quota: claude(" + *name + ") 401 — トークン失効(裏更新も効かず — ↻ で手動)");
    }
    if (result.rateLimited) {
        const QuotaDate until = clock_.now() + rateLimitBackoffSeconds;
        if (name) {
            extraBackoffUntil_[*name] = until;
            log("quota: claude(" + *name + ") 429 — 240s バックオフ");
        } else {
            claudeBackoffUntil_ = until;
            log("quota: claude 429 — 240s バックオフ");
        }
    }
}

// ---- token renewal ----

void QuotaService::autoRefreshToken(const std::optional<std::string>& configDir, const std::string& service,
                                    const std::optional<std::string>& name,
                                    const std::optional<std::string>& fallbackFile, const std::string& reason,
                                    std::function<void(bool)> done) {
    const std::string key = name.value_or("");
    const std::string label = name.value_or("既定");
    auto backoff = autoRefreshBackoffUntil_.find(key);
    if (backoff != autoRefreshBackoffUntil_.end() && clock_.now() < backoff->second) return done(false);
    log("quota: claude(" + label + ") トークン裏更新 開始(" + reason + ")");
    QPointer<QuotaService> self(this);
    auto succeed = [self, service, key, name, done] {
        if (!self) return;
        self->backends_.clearCredentialsCache(service);
        self->autoRefreshBackoffUntil_.erase(key);
        if (name)
            self->extraBackoffUntil_.erase(*name);
        else
            self->claudeBackoffUntil_ = distantPast;
        done(true);
    };
    auto fail = [self, key, label, done](const ClaudeTokenRefresher::Outcome& outcome) {
        if (!self) return;
        self->autoRefreshBackoffUntil_[key] = self->clock_.now() + autoRefreshBackoffSeconds;
        log("quota: claude(" + label + ") トークン裏更新 失敗 " + outcome.text() + " — 30 分は再試行しない");
        done(false);
    };
    backends_.refreshToken(configDir, service, tokenRefreshTimeoutSeconds,
                           [self, service, fallbackFile, succeed, fail](ClaudeTokenRefresher::Outcome outcome) {
                               if (!self) return;
                               using Kind = ClaudeTokenRefresher::Outcome::Kind;
                               if (outcome.kind == Kind::refreshed) return succeed();
                               if (outcome.kind == Kind::launchFailed) return fail(outcome);
                               // Timed out: the token may have been renewed all the same.
                               self->backends_.clearCredentialsCache(service);
                               self->backends_.tokenExpiresAt(
                                   service, fallbackFile,
                                   [self, succeed, fail, outcome](std::optional<QuotaDate> expiresAt) {
                                       if (!self) return;
                                       if (expiresAt && *expiresAt - self->clock_.now() > preRefreshSeconds)
                                           succeed();
                                       else
                                           fail(outcome);
                                   });
                           });
}

void QuotaService::noteCredentialsRefreshed(const std::string& claudeAccount) {
    if (companion_) companion_->postRefreshRequest();
    pendingCredentialResets_.insert(claudeAccount);
    autoRefreshBackoffUntil_.erase(claudeAccount);
    refresh(true);
}

// ---- snapshot, adoption, account watch ----

double QuotaService::accountChangedAt() const {
    auto text = AppSettings::readString(accountChangedKey);
    if (!text) return 0;
    try {
        return std::stod(*text);
    } catch (const std::exception&) {
        return 0;
    }
}

void QuotaService::persist() {
    json quotas = json::array();
    json usages = json::array();
    for (const auto& quota : quotas_) quotas.push_back(toJson(quota, epoch2001));
    for (const auto& usage : usages_) usages.push_back(toJson(usage, epoch2001));
    std::string text;
    try {
        text = json{{"quotas", quotas}, {"usages", usages}}.dump();
    } catch (const json::exception&) {
        return;  // invalid UTF-8 in a name: the previous snapshot stays
    }
    // A refresh that changed nothing leaves the settings file as it is (no
    // stored snapshot reads as an empty one).
    const auto stored = AppSettings::readString(snapshotKey);
    if (stored ? *stored == text : quotas_.empty() && usages_.empty()) return;
    AppSettings::writeString(snapshotKey, text);
}

void QuotaService::loadPersisted() {
    auto text = AppSettings::readString(snapshotKey);
    if (!text) return;
    const json snapshot = json::parse(*text, nullptr, false);
    if (!snapshot.is_object()) return;
    auto quotasIt = snapshot.find("quotas");
    auto usagesIt = snapshot.find("usages");
    if (quotasIt == snapshot.end() || usagesIt == snapshot.end() || !quotasIt->is_array() || !usagesIt->is_array())
        return;
    std::vector<AgentQuota> stored;
    std::vector<AgentUsage> storedUsages;
    for (const auto& element : *quotasIt) {
        auto quota = agentQuotaFromJson(element, epoch2001);
        if (!quota) return;
        stored.push_back(std::move(*quota));
    }
    for (const auto& element : *usagesIt) {
        auto usage = agentUsageFromJson(element, epoch2001);
        if (!usage) return;
        storedUsages.push_back(std::move(*usage));
    }
    const QuotaDate now = clock_.now();
    std::vector<AgentQuota> kept;
    for (const auto& quota : stored) {
        if (!isCurrentLogin(quota)) continue;
        auto settled = quota.settlingExpiredWindows(now);
        if (!settled) continue;
        if (settled->agent == "claude" && !settled->limits.empty() &&
            std::none_of(settled->limits.begin(), settled->limits.end(),
                         [](const QuotaLimit& l) { return l.kind == "session"; }))
            settled->limits.insert(settled->limits.begin(), QuotaLimit{.kind = "session",
                                                                       .used = 0,
                                                                       .resetsAt = std::nullopt,
                                                                       .windowMinutes = 300,
                                                                       .severity = "normal",
                                                                       .scopeName = std::nullopt});
        kept.push_back(std::move(*settled));
    }
    quotas_ = std::move(kept);
    usages_ = std::move(storedUsages);
}

std::set<std::string> QuotaService::knownAccountKeys() {
    std::set<std::string> keys;
    for (const auto& account : backends_.claudeVisibleExtras()) keys.insert("claude/" + account.name);
    for (const auto& account : backends_.codexExtras()) keys.insert("codex/" + account.name);
    return keys;
}

void QuotaService::adoptShared() {
    const auto shared = backends_.sharedQuotas(clock_.now());
    if (shared.empty()) return;
    const auto known = knownAccountKeys();
    bool changed = false;
    for (const auto& quota : shared) {
        if (!isCurrentLogin(quota)) continue;
        const std::string key = accountKey(quota);
        if (quota.account && !known.count(key)) continue;
        auto held =
            std::find_if(quotas_.begin(), quotas_.end(), [&](const AgentQuota& q) { return accountKey(q) == key; });
        if (held != quotas_.end()) {
            if (!(quota.fetchedAt > held->fetchedAt)) continue;
            *held = quota;
        } else {
            quotas_.push_back(quota);
        }
        fetchStatus_[key] = FetchStatus::ok;
        changed = true;
    }
    if (!changed) return;
    std::vector<std::string> codexNames;
    for (const auto& account : backends_.codexExtras()) codexNames.push_back(account.name);
    quotas_ = sortQuotas(std::move(quotas_), backends_.claudeExtraNames(), codexNames);
    persist();
    Q_EMIT didUpdate();
}

bool QuotaService::syncAccountState() {
    const std::string current = backends_.claudeAccountID();
    const auto stored = AppSettings::readString(accountIDKey);
    if (!stored) {
        AppSettings::writeString(accountIDKey, current);
        return false;
    }
    if (*stored == current) return false;
    AppSettings::writeString(accountIDKey, current);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.6f", clock_.now());
    AppSettings::writeString(accountChangedKey, stamp);
    backends_.clearCredentialsCache(std::nullopt);
    fetchStatus_.erase("claude/");
    log("quota: claude アカウント切替を検知(" + *stored + " → " + current + ")");
    return true;
}

void QuotaService::startLoginWatch() {
    if (loginWatch_) return;
    lastCredentialsMdat_ = backends_.credentialsModifiedAt(defaultService);
    loginWatch_ = new QTimer(this);
    loginWatch_->setInterval(loginWatchIntervalMs);
    connect(loginWatch_, &QTimer::timeout, this, &QuotaService::checkLoginChange);
    loginWatch_->start();
}

void QuotaService::checkLoginChange() {
    const auto mdat = backends_.credentialsModifiedAt(defaultService);
    if (mdat == lastCredentialsMdat_) return;
    if (refreshing_) return;  // the next tick sees the change again
    lastCredentialsMdat_ = mdat;
    if (syncAccountState()) refresh(true);
}

}  // namespace tarnwick
