#pragma once
// One request to the maker's service, shared by the account and sync: the
// URL <base>/api/<path>, a 60 s time-out, no redirect followed (a 3xx is its
// status, so the Authorization header never reaches another host), the bearer
// only where CloudConfig allows it. Main thread.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace tarnwick {

struct CloudReply {
    // 0 when no HTTP answer came (transport error, time-out, refused).
    int status = 0;
    // The 2xx body when it is a JSON object, else empty.
    QJsonObject object;
    bool ok() const { return status >= 200 && status <= 299; }
};

class CloudRequest {
public:
    CloudRequest() = delete;

    static constexpr int timeoutMs = 60'000;

    // `done` runs on the main thread once the request ends.
    static void send(const QByteArray& method, const QString& path, const std::optional<std::string>& token,
                     const std::optional<QJsonObject>& body, std::function<void(CloudReply)> done);

    static QNetworkAccessManager& network();

    // The same rules for a prepared body on any manager (the thread that
    // owns `manager` calls, and `done` runs there): the status (0 without an
    // HTTP answer) and the raw body. A token `url` may not carry is refused
    // with status 0 and logged. No body: none is sent.
    static void sendRaw(QNetworkAccessManager& manager, const QByteArray& method, const QUrl& url,
                        const std::optional<std::string>& token, const std::optional<QByteArray>& body, int timeoutMs,
                        std::function<void(int status, QByteArray body)> done);
};

}  // namespace tarnwick
