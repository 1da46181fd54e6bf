#pragma once
// Where the maker's cloud lives: the service root every request is built on,
// and the relay root of remote viewing. Both are fixed at build time. For
// tests, and only with TARNWICK_DEBUG=1, the environment variable
// TARNWICK_CLOUD_URL replaces the service root when it is https or plain
// http to a loopback host. Any thread.

#include <QUrl>

namespace tarnwick {

class CloudConfig {
public:
    CloudConfig() = delete;

    // Read once per process.
    static QUrl baseURL();
    // Empty unless set at build time. With TARNWICK_DEBUG=1 a test may name
    // a plain ws:// relay on a loopback host in TARNWICK_E2E_RELAY_URL.
    static QUrl relayBaseURL();
    static QUrl acceptedRelayOverride(const QString& text);

    // <base>/api/<path>.
    static QUrl apiURL(const QString& path);
    // Whether a request to `url` may carry the bearer token: https, or http
    // to 127.0.0.1, ::1 or localhost (nothing else can read it on the way).
    static bool mayCarryBearer(const QUrl& url);

    // The rule behind the override, for tests: the root `text` gives, or an
    // empty URL when it is refused.
    static QUrl acceptedOverride(const QString& text);
};

}  // namespace tarnwick
