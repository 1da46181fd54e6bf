/*
 * Sends one HTTP request and reports the result through a callback. send() turns the JSON object
 * into bytes, builds the URL from the path and passes both to sendRaw(), which applies the token,
 * redirect and time-out rules. The answer travels back through send()'s own callback, which parses
 * it into a CloudReply before the caller sees it.
 */
#include "Tarnwick/Core/Cloud/CloudRequest.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudConfig.h"

namespace tarnwick {

QNetworkAccessManager& CloudRequest::network() {
    static auto* manager = new QNetworkAccessManager();
    return *manager;
}

void CloudRequest::sendRaw(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url,
                           const std::optional<std::string>& token, const std::optional<QByteArray>& body,
                           int timeoutMs, std::function<void(int, QByteArray)> done) {
    if (token && !CloudConfig::mayCarryBearer(url)) {
        // Never send the token where it could be read on the way.
        TWDebugLog::log("cloud: refused to send the token to " + url.toString(QUrl::RemoveQuery).toStdString());
        // The refusal is answered from the event loop, not from inside this call, so callers meet
        // the same order as with a real request. With the manager as context, it runs on the
        // manager's thread and is dropped if the manager goes first.
        QTimer::singleShot(0, &manager, [done = std::move(done)] { done(0, {}); });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (token) request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(*token));
    if (body) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply =
        body ? manager.sendCustomRequest(request, method, *body) : manager.sendCustomRequest(request, method);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        // The reply is still emitting its signal, so it cannot be deleted directly; the deferred
        // delete leaves it alive for the reads below.
        reply->deleteLater();
        // The attribute is invalid when no HTTP response arrived, and that becomes status 0.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        done(status.isValid() ? status.toInt() : 0, reply->readAll());
    });
}

void CloudRequest::send(const QByteArray& method, const QString& path, const std::optional<std::string>& token,
                        const std::optional<QJsonObject>& body, std::function<void(CloudReply)> done) {
    std::optional<QByteArray> payload;
    if (body) payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    sendRaw(network(), method, CloudConfig::apiURL(path), token, payload, timeoutMs,
            [done = std::move(done)](int status, const QByteArray& bytes) {
                CloudReply result;
                result.status = status;
                // For any other status the body is dropped and `object` stays empty.
                if (result.ok()) {
                    // Anything but an object counts as an empty one.
                    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
                    if (doc.isObject()) result.object = doc.object();
                }
                done(std::move(result));
            });
}

}  // namespace tarnwick
