#include "Tarnwick/Remote/RemoteSecret.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {

namespace {

using remotekit::Pairing;

// The store gives back only UTF-8 text; an empty item is no secret (an
// empty key would make every proof trivial to forge).
bool isSecretText(const std::string& text) { return !text.empty(); }

// The store reports nothing, so a write counts as done when it reads back.
bool save(const std::string& secret) {
    Keychain::setItem(RemoteSecret::service, RemoteSecret::account, secret);
    return Keychain::getItem(RemoteSecret::service, RemoteSecret::account) == secret;
}

std::string generate() {
    auto made = Pairing::generateSecret();
    if (made) return *made;
    // Without random bytes there is no safe secret; an empty one matches no
    // proof, and the next call tries again.
    TWDebugLog::log("remote: pairing secret generation failed: " + made.error().detail);
    return {};
}

}  // namespace

std::string RemoteSecret::current() {
    if (auto stored = Keychain::getItem(service, account)) {
        if (isSecretText(*stored)) return *stored;
        TWDebugLog::log("remote: Keychain read failed status=0");
    }
    std::string secret = generate();
    if (secret.empty()) return secret;
    if (save(secret))
        TWDebugLog::log("remote: generated pairing secret sessionId=" + Pairing::deriveSessionId(secret));
    else
        TWDebugLog::log("remote: failed to persist newly generated pairing secret to Keychain");
    return secret;
}

std::string RemoteSecret::regenerate() {
    std::string secret = generate();
    if (secret.empty()) return secret;
    if (save(secret))
        TWDebugLog::log("remote: regenerated pairing secret sessionId=" + Pairing::deriveSessionId(secret));
    else
        TWDebugLog::log("remote: failed to persist regenerated pairing secret to Keychain");
    return secret;
}

}  // namespace tarnwick
