#pragma once
// Who an account belongs to and on which plan: from a Claude folder's
// .claude.json, a Codex home's auth.json (the identity token's claims) and
// the application's own cloud account. Each file is parsed again only when
// its modification time changes. Never writes, never reports errors.
// Main thread (the caches have no lock).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick {

class AgentAccountReader {
public:
    AgentAccountReader() = delete;

    struct Info {
        std::optional<std::string> name;
        std::optional<std::string> plan;
        // name · plan, or whichever is present.
        std::optional<std::string> line() const;
        bool operator==(const Info&) const = default;
    };

    static std::optional<Info> claude();
    static std::optional<Info> codex();
    static std::optional<Info> claude(const std::string& configDir);
    static std::optional<Info> codex(const std::string& configDir);
    // Signed out until the cloud account exists.
    static std::optional<Info> tarnwick();

    static std::optional<std::string> claudePlanName(const std::optional<std::string>& tier,
                                                     const std::optional<std::string>& organizationType);
    static std::optional<nlohmann::json> jwtClaims(std::string_view token);
    static std::optional<Info> parseClaude(std::string_view bytes);
    static std::optional<Info> parseCodex(std::string_view bytes);
};

}  // namespace tarnwick
