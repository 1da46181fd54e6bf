/*
 * Converts device records to and from JSON and builds the exact text that registration MACs and
 * authentication signatures cover. Registration is checked by recomputing the MAC over the same
 * text, while authentication builds its message first and then passes it to signing or verifying.
 * Both sides must supply identical nonces, in the same order, or the texts differ and the check
 * fails.
 */
#include "TarnwickRemoteKit/DeviceIdentity.h"

#include "TarnwickRemoteKit/EnumStrings.h"
#include "TarnwickRemoteKit/JsonSupport.h"
#include "TarnwickRemoteKit/LocalAuth.h"

namespace tarnwick::remotekit {

namespace {

// Indexed by the numeric value of `Role`, so the order must follow the enum. The words also open
// the signed text, so both peers must agree on them.
constexpr std::array<std::string_view, 2> roles{"auth", "hostAuth"};

}  // namespace

bool DeviceDescriptor::hasWellFormedKey() const { return isP256PublicKey(publicKey); }

base::Result<DeviceDescriptor> DeviceDescriptor::fromJson(const nlohmann::json& value) {
    return detail::readRecord<DeviceDescriptor>(value);
}

nlohmann::ordered_json DeviceDescriptor::toJson() const { return detail::writeRecord(*this); }

// Reports failure only as false: the error text is dropped and `out` keeps its former value.
bool readValue(const nlohmann::json& value, DeviceDescriptor& out) {
    auto d = DeviceDescriptor::fromJson(value);
    if (!d) return false;
    out = std::move(*d);
    return true;
}

void to_json(nlohmann::ordered_json& j, const DeviceDescriptor& v) { j = v.toJson(); }

base::Result<RegisteredDevice> RegisteredDevice::fromJson(const nlohmann::json& value) {
    return detail::readRecord<RegisteredDevice>(value);
}

base::Result<RegisteredDevice> RegisteredDevice::decode(std::string_view text) {
    return detail::parseWith(text, &fromJson);
}

nlohmann::ordered_json RegisteredDevice::toJson() const { return detail::writeRecord(*this); }

base::Result<std::string> RegisteredDevice::encode() const { return base::dumpCompact(toJson()); }

std::string_view DeviceAuth::rawValue(Role role) { return detail::enumRaw(roles, role); }

std::optional<DeviceAuth::Role> DeviceAuth::roleFromRaw(std::string_view raw) {
    return detail::enumFromRaw<Role>(roles, raw);
}

std::string DeviceAuth::registrationMessage(std::string_view hostNonce, std::string_view viewerNonce,
                                            std::string_view deviceId, std::span<const std::uint8_t> publicKey) {
    // The leading word differs from both role words, which keeps this text apart from an
    // authentication message. Nonces "aa" and "bb", device "d1" and key bytes 04 FF give
    // "register|aa|bb|d1|04ff".
    std::string message("register");
    message.append("|").append(hostNonce).append("|").append(viewerNonce).append("|").append(deviceId);
    message.append("|").append(hexString(publicKey));
    return message;
}

std::string DeviceAuth::registrationProof(std::string_view secret, std::string_view hostNonce,
                                          std::string_view viewerNonce, const DeviceDescriptor& device) {
    return hexString(
        hmacSha256(secret, registrationMessage(hostNonce, viewerNonce, device.deviceId, device.publicKey)));
}

// Compares the hex text itself, so a proof spelled in uppercase digits does not match.
bool DeviceAuth::verifyRegistrationProof(std::string_view proof, std::string_view secret, std::string_view hostNonce,
                                         std::string_view viewerNonce, const DeviceDescriptor& device) {
    return LocalAuth::constantTimeEquals(proof, registrationProof(secret, hostNonce, viewerNonce, device));
}

std::string DeviceAuth::authMessage(Role role, std::string_view hostNonce, std::string_view viewerNonce,
                                    std::string_view sessionId) {
    // With equal nonces and session the two roles' texts differ only in this first word, as in
    // "auth|aa|bb|s1" and "hostAuth|aa|bb|s1".
    std::string message(rawValue(role));
    message.append("|").append(hostNonce).append("|").append(viewerNonce).append("|").append(sessionId);
    return message;
}

base::Result<Bytes> DeviceAuth::sign(std::string_view message, const P256SigningKey& key) { return key.sign(message); }

bool DeviceAuth::verify(std::span<const std::uint8_t> signature, std::string_view message,
                        std::span<const std::uint8_t> publicKey) {
    return verifyP256(signature, message, publicKey);
}

}  // namespace tarnwick::remotekit
