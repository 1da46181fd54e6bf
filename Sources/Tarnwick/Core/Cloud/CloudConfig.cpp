#include "Tarnwick/Core/Cloud/CloudConfig.h"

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

QUrl CloudConfig::baseURL() {
    static const QUrl base = [] {
        const char* debug = std::getenv("TARNWICK_DEBUG");
        const char* override = std::getenv("TARNWICK_CLOUD_URL");
        if (debug && std::string_view(debug) == "1" && override) {
            QUrl url = acceptedOverride(QString::fromUtf8(override));
            if (!url.isEmpty()) return url;
        }
        return QUrl(QStringLiteral(TARNWICK_CLOUD_URL));
    }();
    return base;
}

QUrl CloudConfig::relayBaseURL() {
    static const QUrl relay(QStringLiteral(TARNWICK_RELAY_URL));
    return relay;
}

QUrl CloudConfig::apiURL(const QString& path) {
    QUrl url = baseURL();
    QString root = url.path();
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    url.setPath(root + QStringLiteral("api/") + path);
    return url;
}

}  // namespace tarnwick
