#pragma once
// The pairing secret: 32 lowercase hex digits made from the secure random
// source, kept in the secret store, shown as the pairing code. Logs name it
// only by its derived session id. Nothing is held in memory: every call reads
// the store. Any thread.

#include <string>

namespace tarnwick {

class RemoteSecret {
public:
    RemoteSecret() = delete;

    static constexpr const char* service = "tarnwick-remote-pairing";
    static constexpr const char* account = "pairing-secret";

    // The stored secret; without one (or an unusable one) a new one is made
    // and stored.
    static std::string current();
    // A new secret in place of the old; returned whether or not it was stored.
    static std::string regenerate();
};

}  // namespace tarnwick
