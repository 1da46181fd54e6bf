#pragma once
// The ICE servers (STUN and TURN) the relay hands out for a pairing session,
// and the STUN-only list used whenever none can be had.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"

namespace tarnwick::remotekit {

struct IceServer {
    std::vector<std::string> urls{};
    std::optional<std::string> username{};
    std::optional<std::string> credential{};
    bool operator==(const IceServer&) const = default;

    // "urls" as an array of strings, or else one string.
    static base::Result<IceServer> fromJson(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;
};

struct IceServersResponse {
    std::vector<IceServer> iceServers{};
    std::optional<bool> stunOnly{};  // carried, not acted on
    bool operator==(const IceServersResponse&) const = default;

    static base::Result<IceServersResponse> fromJson(const nlohmann::json& value);
    static base::Result<IceServersResponse> decode(std::string_view text);
    nlohmann::ordered_json toJson() const;
};

struct IceDefaults {
    // One public STUN server, no credentials.
    static const std::vector<IceServer>& stunOnly();
};

nlohmann::ordered_json iceServersJson(const std::vector<IceServer>& servers);

}  // namespace tarnwick::remotekit
