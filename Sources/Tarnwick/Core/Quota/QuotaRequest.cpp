#include "Tarnwick/Core/Quota/QuotaRequest.h"

#include <cstdlib>

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

namespace {

QNetworkAccessManager& network() {
    // One for the process, on the main thread, like the platform's shared session.
    static auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

}  // namespace

bool QuotaRequest::bearerAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    const QString host = url.host().toLower();
    if (host == "localhost") return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

void QuotaRequest::getWithBearer(const QUrl& url, const std::string& token,
                                 const std::vector<std::pair<QByteArray, QByteArray>>& headers, int timeoutMs,
                                 const std::string& logPrefix, std::function<void(QuotaAnswer)> done) {
    if (!bearerAllowed(url)) {
        TWDebugLog::log(logPrefix + "URL refused for the token (https only): host " + url.host().toStdString());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { done(QuotaAnswer{}); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(token));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // A redirect would carry the token to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network().get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        QuotaAnswer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
            answer.outcome = QuotaAnswer::Outcome::transportError;
            answer.errorText = reply->errorString().toStdString();
        } else {
            answer.outcome = QuotaAnswer::Outcome::http;
            answer.status = status.isValid() ? status.toInt() : -1;
            answer.body = reply->readAll();
        }
        done(std::move(answer));
    });
}

std::optional<double> internetDate(const std::string& text) {
    // Date, "T", time, zone: QDateTime alone would also take a bare date.
    static const QRegularExpression shape(R"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)");
    const QString value = QString::fromStdString(text);
    if (!shape.match(value).hasMatch()) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return static_cast<double>(parsed.toMSecsSinceEpoch()) / 1000.0;
}

QUrl QuotaRequest::endpoint(const char* settingKey, const char* environmentVariable, const char* fallback,
                            const std::string& path) {
    std::string base = fallback;
    if (const char* value = std::getenv(environmentVariable); value && *value)
        base = value;
    else if (auto stored = AppSettings::readString((std::string("endpoints/") + settingKey).c_str());
             stored && !stored->empty())
        base = *stored;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return QUrl(QString::fromStdString(base + path));
}

}  // namespace tarnwick
