#pragma once
// A Codex account's rate limits, reset credits and token usage, read from a
// short-lived `codex app-server` started under the account's folder
// (CODEX_HOME) and spoken to in JSON-RPC over its standard streams. No state
// between calls. Every operation blocks its thread: call them off the main
// thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/Quota/QuotaRecords.h"

namespace tarnwick {

class CodexQuotaSource {
public:
    CodexQuotaSource() = delete;

    static constexpr double quotaTimeoutSeconds = 25;

    // TARNWICK_CODEX_BIN, else the user's PATH (findAgentProgram), then
    // ~/.npm-global/bin.
    static std::optional<std::string> executable();
    static AgentAuthMode authMode(const std::string& configDir);
    // Method name -> its "result"; a method that got none has no entry.
    static std::map<std::string, nlohmann::json> call(const std::vector<std::string>& methods,
                                                      const std::string& configDir, bool fileCredentials,
                                                      double timeoutSeconds);
    static std::optional<AgentQuota> fetchQuota(const std::string& configDir, bool fileCredentials);
    static std::optional<AgentQuota> parseQuota(const nlohmann::json* result);
    static std::optional<AgentUsage> parseUsage(const nlohmann::json* result);
};

}  // namespace tarnwick
