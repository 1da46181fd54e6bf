#pragma once
// Seeds a new Claude configuration folder from the default one (allowed
// settings, user files, shared folders linked, plugins copied, MCP servers
// merged) and copies MCP servers between two folders' .claude.json.
// Blocking file work on the caller's thread; nothing already in the new
// folder is overwritten.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

class ClaudeAccountSetup {
public:
    ClaudeAccountSetup() = delete;

    struct Report {
        std::vector<std::string> done;
        std::vector<std::string> skipped;
        std::vector<std::string> failed;
        std::vector<std::string> warnings;
        bool operator==(const Report&) const = default;
    };

    struct MCPSync {
        std::vector<std::string> added;
        std::optional<std::string> error;
        bool operator==(const MCPSync&) const = default;
    };

    struct Merge {
        nlohmann::json json;
        std::vector<std::string> added;
    };

    // .claude.json at 64 MiB or more is not parsed.
    static constexpr std::size_t maxClaudeJSONBytes = 64u * 1024 * 1024;

    static const std::set<std::string>& settingsAllowedKeys();
    static bool filteredSettings(const std::string& key) { return settingsAllowedKeys().contains(key); }

    static Report prepare(const std::string& dir, const std::string& defaultDir);
    static MCPSync syncMCPServers(const std::string& sourceDir, const std::string& targetDir,
                                  const std::optional<std::string>& cwd, bool createTarget);
    static Merge mergeMCPServers(const nlohmann::json& source, nlohmann::json target,
                                 const std::optional<std::string>& cwd);
    static std::optional<std::string> statusLineWarning(const nlohmann::json& settings, const std::string& defaultDir);
};

}  // namespace tarnwick
