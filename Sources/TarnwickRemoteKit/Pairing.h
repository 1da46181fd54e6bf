#pragma once
// Pairing ties a viewer to this host through a shared secret. The session id
// derived from it names the pairing on the relay and in the local-network
// advertisement; the payload (a QR code's JSON) or the shorter "TW1." code
// hands the secret to the viewer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"
#include "TarnwickRemoteKit/Crypto.h"

namespace tarnwick::remotekit {

struct Pairing {
    static constexpr std::string_view derivationPrefix = "tw1:";
    static constexpr std::size_t secretByteCount = 16;
    static constexpr std::string_view bonjourServiceType = "_tarnwickremote._tcp";

    // 32 lowercase hex digits, or an error when the random source fails.
    static base::Result<std::string> generateSecret();
    // The first 32 hex digits of SHA-256 of "tw1:" + secret.
    static std::string deriveSessionId(std::string_view secret);
};

struct PairingPayload {
    std::int64_t v = 1;
    std::string u{};                 // relay base URL
    std::string s{};                 // pairing secret
    std::optional<std::string> n{};  // host display name
    std::optional<std::string> k{};  // host public key, unpadded base64url
    bool operator==(const PairingPayload&) const = default;

    static constexpr std::string_view compactPrefix = "TW1.";

    std::string sessionId() const { return Pairing::deriveSessionId(s); }
    // 32 hex digits none of which is upper-case (full-width digits count).
    bool isValid() const;
    // The 65 key bytes of `k`, or nothing.
    std::optional<Bytes> hostPublicKey() const;

    // A valid JSON payload or compact code, after trimming white space;
    // anything else gives nothing.
    static std::optional<PairingPayload> parse(std::string_view text, std::string_view defaultURL);
    std::string compactCode() const;
    // Keys sorted ("k", "n", "s", "u", "v"), no white space.
    base::Result<std::string> encodedJSON() const;

    static base::Result<PairingPayload> fromJson(const nlohmann::json& value);

    static std::string encodeKey(std::span<const std::uint8_t> bytes);
    static std::string encodeBase64URL(std::string_view text);
    // Invalid UTF-8 in the decoded bytes becomes U+FFFD.
    static std::optional<std::string> decodeBase64URL(std::string_view text);

    // u + "/v1/term/" + sessionId + "/ws?role=" + role; nothing when that
    // is not a URL.
    std::optional<std::string> signalingURL(std::string_view role) const;
    // The same base with ws→http, wss→https, + "/turn-credentials".
    std::optional<std::string> turnCredentialsURL() const;
};

// Whether text is a URL reference made only of the characters a URL may hold
// (percent escapes complete); builders refuse anything else.
bool isUrlText(std::string_view text);

}  // namespace tarnwick::remotekit
