#pragma once
// The host's P-256 signing key: made once per installation, kept in the
// secret store (the 32-byte private scalar, base64 text, because the store
// holds text), never sent anywhere. Viewers get its public key in the pairing
// payload and check the signature of every accepted handshake with it.
// Main thread (the cached key has no lock).

#include <string_view>

#include "TarnwickBase/Result.h"
#include "TarnwickRemoteKit/Crypto.h"

namespace tarnwick {

class RemoteHostIdentity {
public:
    RemoteHostIdentity() = delete;

    static constexpr const char* service = "tarnwick-remote-hostkey";
    static constexpr const char* account = "host-signing-key";

    // Raw 64-byte ECDSA P-256 signature (r then s) of SHA-256 of `message`.
    static base::Result<remotekit::Bytes> sign(std::string_view message);
    // 65 bytes: 0x04, X, Y. Empty only when no key could be made.
    static remotekit::Bytes publicKeyX963();

    // Tests: forget the loaded key so the next call reads the store again.
    static void resetCacheForTesting();
};

}  // namespace tarnwick
