#include "Tarnwick/Core/Cloud/CloudRequest.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "Tarnwick/Core/Cloud/CloudConfig.h"
#include "Tarnwick/Core/Suggest/TWDebugLog.h"

namespace tarnwick {

QNetworkAccessManager& CloudRequest::network() {
    static auto* manager = new QNetworkAccessManager();
    return *manager;
}

void CloudRequest::send(const QByteArray& method, const QString& path, const std::optional<std::string>& token,
                        const std::optional<QJsonObject>& body, std::function<void(CloudReply)> done) {
    const QUrl url = CloudConfig::apiURL(path);
    if (token && !CloudConfig::mayCarryBearer(url)) {
        // Never send the token where it could be read on the way.
        TWDebugLog::log("cloud: refused to send the token to " + url.toString(QUrl::RemoveQuery).toStdString());
        QTimer::singleShot(0, [done = std::move(done)] { done({}); });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (token) request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*token));
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    QNetworkReply* reply =
        body ? network().sendCustomRequest(request, method, payload) : network().sendCustomRequest(request, method);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        CloudReply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        result.status = status.isValid() ? status.toInt() : 0;
        if (result.ok()) {
            // Anything but an object counts as an empty one.
            const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
            if (doc.isObject()) result.object = doc.object();
        }
        done(std::move(result));
    });
}

}  // namespace tarnwick
