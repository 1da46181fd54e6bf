/*
 * Supplies the host key for signing and for the public key from one cached slot. key fills the
 * slot on first use, from the Keychain if a readable key is there and otherwise with a new one
 * that is stored at once.
 */
#include "Tarnwick/Remote/RemoteHostIdentity.h"

#include <optional>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "TarnwickRemoteKit/Base64.h"

namespace tarnwick {

namespace {

using remotekit::Bytes;
using remotekit::P256SigningKey;

// Returns a reference, so key and resetCacheForTesting work on the same slot.
std::optional<P256SigningKey>& cached() {
    static std::optional<P256SigningKey> key;
    return key;
}

// Only the software form exists here: 32 scalar bytes. Anything else is
// unreadable and replaced.
std::optional<P256SigningKey> load() {
    auto stored = Keychain::getItem(RemoteHostIdentity::service, RemoteHostIdentity::account);
    if (!stored) return std::nullopt;
    if (auto bytes = remotekit::decodeBase64(*stored); bytes && bytes->size() == 32) {
        // A scalar of the right length can still be rejected; it then falls through to the log
        // line and is replaced like any other unreadable item.
        if (auto key = P256SigningKey::fromPrivateScalar(*bytes)) return std::move(key).value();
    }
    TWDebugLog::log("remote: host key in Keychain unreadable, regenerating");
    return std::nullopt;
}

std::optional<P256SigningKey> make() {
    auto key = P256SigningKey::generate();
    if (!key) {
        TWDebugLog::log("remote: host key generation failed: " + key.error().detail);
        return std::nullopt;
    }
    const std::string stored = remotekit::encodeBase64(key->privateScalar());
    Keychain::setItem(RemoteHostIdentity::service, RemoteHostIdentity::account, stored);
    // Read back to detect a failed write. The key is returned even so and serves from the cache
    // until the process ends.
    if (Keychain::getItem(RemoteHostIdentity::service, RemoteHostIdentity::account) != stored)
        TWDebugLog::log("remote: failed to persist newly generated host key to Keychain");
    return std::move(key).value();
}

// Null when no key could be generated; the slot then stays empty and the next call tries again.
const P256SigningKey* key() {
    auto& slot = cached();
    if (!slot) slot = load();
    if (!slot) slot = make();
    return slot ? &*slot : nullptr;
}

}  // namespace

base::Result<Bytes> RemoteHostIdentity::sign(std::string_view message) {
    const P256SigningKey* k = key();
    if (!k) return base::Error{remotekit::signingError, "no host key"};
    return k->sign(message);
}

Bytes RemoteHostIdentity::publicKeyX963() {
    const P256SigningKey* k = key();
    return k ? k->publicKey() : Bytes{};
}

void RemoteHostIdentity::resetCacheForTesting() { cached().reset(); }

}  // namespace tarnwick
