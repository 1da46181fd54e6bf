#include "Tarnwick/Core/Quota/QuotaBackends.h"

#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Accounts/CodexAccountStore.h"
#include "Tarnwick/Core/Quota/CodexQuotaSource.h"
#include "Tarnwick/Core/Quota/QuotaRequest.h"
#include "Tarnwick/Core/Quota/QuotaSharedFile.h"
#include "Tarnwick/Core/Quota/TarnwickQuotaSource.h"

namespace tarnwick {

std::vector<AgentQuota> LiveQuotaBackends::sharedQuotas(QuotaDate now) { return QuotaSharedFile::load(now); }

void LiveQuotaBackends::importClaudeDirectories() { ClaudeAccountStore::importExistingDirectories(); }

std::vector<AgentAccount> LiveQuotaBackends::claudeVisibleExtras() { return ClaudeAccountStore::visibleExtras(); }

std::vector<std::string> LiveQuotaBackends::claudeExtraNames() {
    std::vector<std::string> names;
    for (const auto& account : ClaudeAccountStore::extras()) names.push_back(account.name);
    return names;
}

bool LiveQuotaBackends::claudeLoggedIn(const std::string& dir) { return ClaudeAccountStore::isLoggedIn(dir); }

std::string LiveQuotaBackends::claudeKeychainService(const std::string& dir) {
    return ClaudeAccountStore::keychainService(dir);
}

void LiveQuotaBackends::importCodexDirectories() { CodexAccountStore::importExistingDirectories(); }

std::vector<AgentAccount> LiveQuotaBackends::codexExtras() { return CodexAccountStore::extras(); }

bool LiveQuotaBackends::codexLoggedIn(const std::string& dir) { return CodexAccountStore::isLoggedIn(dir); }

void LiveQuotaBackends::tokenExpiresAt(const std::string& service, const std::optional<std::string>& fallbackFile,
                                       std::function<void(std::optional<QuotaDate>)> done) {
    ClaudeQuotaSource::tokenExpiresAt(service, fallbackFile, std::move(done));
}

void LiveQuotaBackends::fetchClaude(const std::string& service, const std::optional<std::string>& fallbackFile,
                                    std::function<void(ClaudeQuotaSource::FetchResult)> done) {
    ClaudeQuotaSource::fetchQuota(service, fallbackFile, std::move(done));
}

void LiveQuotaBackends::fetchCodexDefault(bool wantQuota, std::function<void(CodexDefault)> done) {
    // The app-server calls block for up to 25 s: a worker thread.
    runOffMainThread(
        [wantQuota] {
            const std::string home = CodexAccountStore::defaultDir();
            const bool quota = wantQuota && CodexQuotaSource::authMode(home) == AgentAuthMode::subscription;
            std::vector<std::string> methods;
            if (quota) methods.push_back("account/rateLimits/read");
            methods.push_back("account/usage/read");
            auto results = CodexQuotaSource::call(methods, home, false, CodexQuotaSource::quotaTimeoutSeconds);
            auto entry = [&](const char* method) -> const nlohmann::json* {
                auto it = results.find(method);
                return it == results.end() ? nullptr : &it->second;
            };
            CodexDefault out;
            if (quota) out.quota = CodexQuotaSource::parseQuota(entry("account/rateLimits/read"));
            out.usage = CodexQuotaSource::parseUsage(entry("account/usage/read"));
            return out;
        },
        std::move(done));
}

void LiveQuotaBackends::fetchCodexExtra(const std::string& dir, std::function<void(std::optional<AgentQuota>)> done) {
    runOffMainThread([dir] { return CodexQuotaSource::fetchQuota(dir, true); }, std::move(done));
}

void LiveQuotaBackends::fetchCloud(std::function<void(std::optional<AgentQuota>)> done) {
    static const SettingsCloudPlanAccess access;
    TarnwickQuotaSource::fetchQuota(access, std::move(done));
}

void LiveQuotaBackends::refreshToken(const std::optional<std::string>& configDir, const std::string& service,
                                     double timeoutSeconds, std::function<void(TokenOutcome)> done) {
    ClaudeTokenRefresher::refresh(configDir, service, timeoutSeconds, std::move(done));
}

void LiveQuotaBackends::clearCredentialsCache(const std::optional<std::string>& service) {
    if (service)
        ClaudeQuotaSource::clearCredentialsCache(*service);
    else
        ClaudeQuotaSource::clearCredentialsCache();
}

std::string LiveQuotaBackends::claudeAccountID() { return ClaudeQuotaSource::accountID(); }

std::optional<QuotaDate> LiveQuotaBackends::credentialsModifiedAt(const std::string& service) {
    return ClaudeQuotaSource::credentialsModifiedAt(service);
}

}  // namespace tarnwick
