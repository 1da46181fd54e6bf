#pragma once
// A viewer device as it registers and as the host keeps it, and the byte
// strings that are MACed and signed while a viewer registers or
// authenticates. Nothing here keeps state, reads a clock or logs.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"
#include "TarnwickRemoteKit/Crypto.h"

namespace tarnwick::remotekit {

struct DeviceDescriptor {
    std::string deviceId{};
    Bytes publicKey{};  // X9.63 uncompressed P-256 key: 0x04, X, Y
    std::string name{};
    std::string model{};
    bool operator==(const DeviceDescriptor&) const = default;

    // 65 bytes, starting 0x04, on the curve. Decoding does not check it.
    bool hasWellFormedKey() const;

    static void visit(auto& v, auto& m) {
        v("deviceId", m.deviceId);
        v("publicKey", m.publicKey);
        v("name", m.name);
        v("model", m.model);
    }
    static base::Result<DeviceDescriptor> fromJson(const nlohmann::json& value);
    nlohmann::ordered_json toJson() const;
};

struct RegisteredDevice {
    DeviceDescriptor descriptor{};
    double registeredAt = 0;  // seconds since 2001-01-01 UTC
    std::optional<double> lastSeenAt{};
    bool revoked = false;
    bool operator==(const RegisteredDevice&) const = default;

    const std::string& deviceId() const { return descriptor.deviceId; }

    static void visit(auto& v, auto& m) {
        v("descriptor", m.descriptor);
        v("registeredAt", m.registeredAt);
        v("lastSeenAt", m.lastSeenAt);
        v("revoked", m.revoked);
    }
    static base::Result<RegisteredDevice> fromJson(const nlohmann::json& value);
    static base::Result<RegisteredDevice> decode(std::string_view text);
    nlohmann::ordered_json toJson() const;
    base::Result<std::string> encode() const;
};

struct DeviceAuth {
    enum class Role { auth, hostAuth };
    static std::string_view rawValue(Role role);
    static std::optional<Role> roleFromRaw(std::string_view raw);

    // "register|hn|vn|deviceId|<key in hex>", nothing escaped.
    static std::string registrationMessage(std::string_view hostNonce, std::string_view viewerNonce,
                                           std::string_view deviceId, std::span<const std::uint8_t> publicKey);
    // HMAC-SHA256 keyed by the secret's characters (not the bytes they spell).
    static std::string registrationProof(std::string_view secret, std::string_view hostNonce,
                                         std::string_view viewerNonce, const DeviceDescriptor& device);
    static bool verifyRegistrationProof(std::string_view proof, std::string_view secret, std::string_view hostNonce,
                                        std::string_view viewerNonce, const DeviceDescriptor& device);
    // "<role>|hn|vn|sessionId"; the two roles never verify for each other.
    static std::string authMessage(Role role, std::string_view hostNonce, std::string_view viewerNonce,
                                   std::string_view sessionId);
    static base::Result<Bytes> sign(std::string_view message, const P256SigningKey& key);
    static bool verify(std::span<const std::uint8_t> signature, std::string_view message,
                       std::span<const std::uint8_t> publicKey);
};

bool readValue(const nlohmann::json& value, DeviceDescriptor& out);
void to_json(nlohmann::ordered_json& j, const DeviceDescriptor& v);

}  // namespace tarnwick::remotekit
