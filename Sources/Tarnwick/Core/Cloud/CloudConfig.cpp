/*
 * Resolves the service root and the relay root, and decides which URLs may receive the bearer
 * token. Each root is worked out on first use and then kept: from an environment variable if its
 * own filter accepts the text, else from the build's constant. One loopback test backs both
 * filters and the token rule, so an accepted http override can also carry the token.
 */
#include "Tarnwick/Core/Cloud/CloudConfig.h"
#include "TarnwickBase/DebugEnvironment.h"

#include <cstdlib>
#include <string_view>

#include <QHostAddress>

namespace tarnwick {

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return address == QHostAddress(QHostAddress::LocalHost) || address == QHostAddress(QHostAddress::LocalHostIPv6);
}

}  // namespace

QUrl CloudConfig::acceptedOverride(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return {};
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return {};
    if (!mayCarryBearer(url)) return {};
    return url;
}

bool CloudConfig::mayCarryBearer(const QUrl& url) {
    if (url.scheme() == QLatin1String("https")) return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

namespace {

// A test's URL from `variable`, taken only with TARNWICK_DEBUG=1 and when
// `accepted` lets it through; else the build's own.
QUrl withDebugOverride(const char* variable, QUrl (*accepted)(const QString&), const char* built) {
    const char* override = std::getenv(variable);
    if (base::debugEnvironment() && override) {
        QUrl url = accepted(QString::fromUtf8(override));
        if (!url.isEmpty()) return url;
    }
    return QUrl(QString::fromUtf8(built));
}

}  // namespace

QUrl CloudConfig::baseURL() {
    // Later changes to the variable have no effect once this has run.
    static const QUrl base = withDebugOverride("TARNWICK_CLOUD_URL", acceptedOverride, TARNWICK_CLOUD_URL);
    return base;
}

QUrl CloudConfig::acceptedRelayOverride(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || url.scheme() != QLatin1String("ws")) return {};
    return isLoopbackHost(url.host()) ? url : QUrl();
}

QUrl CloudConfig::relayBaseURL() {
    static const QUrl relay = withDebugOverride("TARNWICK_E2E_RELAY_URL", acceptedRelayOverride, TARNWICK_RELAY_URL);
    return relay;
}

QUrl CloudConfig::apiURL(const QString& path) {
    QUrl url = baseURL();
    QString root = url.path();
    // A root with an empty path and one ending in "/" give the same result: "suggest" becomes
    // "/api/suggest", and below "/v2" it becomes "/v2/api/suggest".
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    url.setPath(root + QStringLiteral("api/") + path);
    return url;
}

}  // namespace tarnwick
