#pragma once
// What the quota service asks of the world: the time, the account
// registries, the quota sources, the token refresher and the companion's
// shared file. The application's own (`LiveQuotaBackends`) delegates to the
// real ones; tests fill a fake and complete its callbacks when they choose.
// Main thread; every callback runs on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Accounts/AccountRegistry.h"
#include "Tarnwick/Core/Quota/ClaudeQuotaSource.h"
#include "Tarnwick/Core/Quota/ClaudeTokenRefresher.h"
#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {

class QuotaClock {
public:
    virtual ~QuotaClock() = default;
    virtual QuotaDate now() const = 0;
};

class SystemQuotaClock final : public QuotaClock {
public:
    QuotaDate now() const override { return quotaNow(); }
};

class QuotaBackends {
public:
    using TokenOutcome = ClaudeTokenRefresher::Outcome;
    struct CodexDefault {
        std::optional<AgentQuota> quota{};
        std::optional<AgentUsage> usage{};
    };

    virtual ~QuotaBackends() = default;

    virtual std::vector<AgentQuota> sharedQuotas(QuotaDate now) = 0;

    virtual void importClaudeDirectories() = 0;
    virtual std::vector<AgentAccount> claudeVisibleExtras() = 0;
    // Every registered extra, the hidden duplicates too (the sort order).
    virtual std::vector<std::string> claudeExtraNames() = 0;
    virtual bool claudeLoggedIn(const std::string& dir) = 0;
    virtual std::string claudeKeychainService(const std::string& dir) = 0;
    virtual void importCodexDirectories() = 0;
    virtual std::vector<AgentAccount> codexExtras() = 0;
    virtual bool codexLoggedIn(const std::string& dir) = 0;

    virtual void tokenExpiresAt(const std::string& service, const std::optional<std::string>& fallbackFile,
                                std::function<void(std::optional<QuotaDate>)> done) = 0;
    virtual void fetchClaude(const std::string& service, const std::optional<std::string>& fallbackFile,
                             std::function<void(ClaudeQuotaSource::FetchResult)> done) = 0;
    // The default Codex home: its usage always, its rate limits only when
    // `wantQuota` and the home signs in with a subscription.
    virtual void fetchCodexDefault(bool wantQuota, std::function<void(CodexDefault)> done) = 0;
    virtual void fetchCodexExtra(const std::string& dir, std::function<void(std::optional<AgentQuota>)> done) = 0;
    virtual void fetchCloud(std::function<void(std::optional<AgentQuota>)> done) = 0;
    virtual void refreshToken(const std::optional<std::string>& configDir, const std::string& service,
                              double timeoutSeconds, std::function<void(TokenOutcome)> done) = 0;
    // All services when none is named.
    virtual void clearCredentialsCache(const std::optional<std::string>& service) = 0;
    virtual std::string claudeAccountID() = 0;
    virtual std::optional<QuotaDate> credentialsModifiedAt(const std::string& service) = 0;
};

class LiveQuotaBackends final : public QuotaBackends {
public:
    std::vector<AgentQuota> sharedQuotas(QuotaDate now) override;
    void importClaudeDirectories() override;
    std::vector<AgentAccount> claudeVisibleExtras() override;
    std::vector<std::string> claudeExtraNames() override;
    bool claudeLoggedIn(const std::string& dir) override;
    std::string claudeKeychainService(const std::string& dir) override;
    void importCodexDirectories() override;
    std::vector<AgentAccount> codexExtras() override;
    bool codexLoggedIn(const std::string& dir) override;
    void tokenExpiresAt(const std::string& service, const std::optional<std::string>& fallbackFile,
                        std::function<void(std::optional<QuotaDate>)> done) override;
    void fetchClaude(const std::string& service, const std::optional<std::string>& fallbackFile,
                     std::function<void(ClaudeQuotaSource::FetchResult)> done) override;
    void fetchCodexDefault(bool wantQuota, std::function<void(CodexDefault)> done) override;
    void fetchCodexExtra(const std::string& dir, std::function<void(std::optional<AgentQuota>)> done) override;
    void fetchCloud(std::function<void(std::optional<AgentQuota>)> done) override;
    void refreshToken(const std::optional<std::string>& configDir, const std::string& service, double timeoutSeconds,
                      std::function<void(TokenOutcome)> done) override;
    void clearCredentialsCache(const std::optional<std::string>& service) override;
    std::string claudeAccountID() override;
    std::optional<QuotaDate> credentialsModifiedAt(const std::string& service) override;
};

}  // namespace tarnwick
