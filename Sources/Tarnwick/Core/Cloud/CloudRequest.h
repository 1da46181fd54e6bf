#pragma once
// One request to the maker's service, shared by the account and sync: the
// URL <base>/api/<path>, a 60 s time-out, no redirect followed (a 3xx is its
// status, so the Authorization header never reaches another host), the bearer
// only where CloudConfig allows it. Main thread.

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QString>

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
};

}  // namespace tarnwick
