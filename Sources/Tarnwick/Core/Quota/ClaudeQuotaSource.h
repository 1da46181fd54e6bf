#pragma once
// A Claude account's rate-limit windows from the Claude usage endpoint, read
// with the account's own OAuth token, and what the rest of the application
// asks about that token. An account is named by its secret-store service
// ("Claude Code-credentials", or an extra account's keychainService) and
// optionally its credentials file (else the configuration folder's
// ".credentials.json").
//
// Process-wide state: the credentials last read per service, the item dates
// seen by tokenExpiresAt, the services whose item holds an empty token, and
// whether the secret store was given up after a hang.

#include <functional>
#include <optional>
#include <string>

#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {

class ClaudeQuotaSource {
public:
    ClaudeQuotaSource() = delete;

    static constexpr int requestTimeoutMs = 10000;

    struct Credentials {
        std::string accessToken{};  // never empty
        std::optional<std::string> subscriptionType{};
        std::optional<QuotaDate> expiresAt{};
    };

    struct FetchResult {
        std::optional<AgentQuota> quota{};
        bool rateLimited = false;
        bool unauthorized = false;
        bool signedOut = false;
    };

    // Main thread; `done` runs on the main thread. At most two requests and
    // at most one credential read per call.
    static void fetchQuota(const std::string& service, const std::optional<std::string>& fallbackFile,
                           std::function<void(FetchResult)> done);
    // Main thread; answered from the cache while the item is unchanged.
    static void tokenExpiresAt(const std::string& service, const std::optional<std::string>& fallbackFile,
                               std::function<void(std::optional<QuotaDate>)> done);
    static std::optional<QuotaDate> credentialsModifiedAt(const std::string& service);
    // Blocking (up to about 4 s): the secret store first, then the file.
    static std::optional<Credentials> credentials(const std::string& service,
                                                  const std::optional<std::string>& fallbackFile);
    // The default account's identity from its .claude.json ("accountUuid",
    // else "emailAddress"), empty when there is none. Any thread.
    static std::string accountID();
    static void clearCredentialsCache(const std::string& service);
    static void clearCredentialsCache();

    static std::optional<Credentials> parse(std::string_view bytes);
    static bool isEmptyToken(std::string_view bytes);
    // The windows of a 200 answer's body; nothing when none was found.
    static std::optional<AgentQuota> parseUsage(std::string_view body, const std::optional<std::string>& plan);
    static std::optional<QuotaDate> isoDate(const nlohmann::json& value);

    // Forgets every cache, mark and the given-up route.
    static void resetForTesting();
};

}  // namespace tarnwick
