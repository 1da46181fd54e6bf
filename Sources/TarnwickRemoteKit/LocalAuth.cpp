/*
 * Creates nonces and computes and checks the keyed proofs that show a peer holds the pairing
 * secret. Checking recomputes the expected proof and compares the two texts.
 */
#include "TarnwickRemoteKit/LocalAuth.h"

#include "TarnwickRemoteKit/Crypto.h"
#include "TarnwickRemoteKit/EnumStrings.h"

namespace tarnwick::remotekit {

namespace {

constexpr std::array<std::string_view, 2> labels{"viewer", "host"};

}  // namespace

std::string_view LocalAuth::rawValue(Label label) { return detail::enumRaw(labels, label); }

std::optional<LocalAuth::Label> LocalAuth::labelFromRaw(std::string_view raw) {
    return detail::enumFromRaw<Label>(labels, raw);
}

base::Result<std::string> LocalAuth::generateNonce() {
    auto bytes = secureRandomBytes(nonceByteCount);
    if (!bytes) return bytes.error();
    return hexString(*bytes);
}

std::string LocalAuth::proof(std::string_view secret, Label label, std::string_view hostNonce,
                             std::string_view viewerNonce) {
    std::string message;
    // The label makes the two sides' proofs differ over the same nonces, so a viewer's proof does
    // not verify as the host's.
    message.append(rawValue(label)).append("|").append(hostNonce).append("|").append(viewerNonce);
    return hexString(hmacSha256(secret, message));
}

bool LocalAuth::verify(std::string_view proof, std::string_view secret, Label label, std::string_view hostNonce,
                       std::string_view viewerNonce) {
    // Qualified because the parameter `proof` hides the function of that name.
    return constantTimeEquals(proof, LocalAuth::proof(secret, label, hostNonce, viewerNonce));
}

bool LocalAuth::constantTimeEquals(std::string_view a, std::string_view b) {
    // Unequal lengths return at once; a computed proof has a fixed length, so this reveals nothing
    // about its digits.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences accumulate without an early exit: 'a' against 'b' leaves 0x03, which later equal
    // pairs cannot clear.
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

}  // namespace tarnwick::remotekit
