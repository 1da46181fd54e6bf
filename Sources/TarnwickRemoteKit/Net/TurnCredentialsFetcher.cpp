#include "TarnwickRemoteKit/Net/TurnCredentialsFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "TarnwickRemoteKit/Net/QtClock.h"

namespace tarnwick::remotekit::net {

TurnCredentialsFetcher::TurnCredentialsFetcher(Clock* clock, QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    if (!clock) {
        ownClock_ = std::make_unique<QtClock>();
        clock = ownClock_.get();
    }
    clock_ = clock;
}

TurnCredentialsFetcher::~TurnCredentialsFetcher() = default;

void TurnCredentialsFetcher::complete(Done done, std::vector<IceServer> servers) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), servers = std::move(servers)]() mutable { done(std::move(servers)); },
        Qt::QueuedConnection);
}

void TurnCredentialsFetcher::fetch(const PairingPayload& payload, bool useCache, double timeoutSeconds, Done done) {
    if (useCache && cached_ && clock_->now() - cached_->fetchedAt < cacheTTL)
        return complete(std::move(done), cached_->servers);
    auto url = payload.turnCredentialsURL();
    QUrl target = url ? QUrl(QString::fromStdString(*url), QUrl::StrictMode) : QUrl();
    if (!target.isValid() || target.isRelative()) return complete(std::move(done), IceDefaults::stunOnly());

    QNetworkRequest request(target);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(payload.s));
    request.setTransferTimeout(static_cast<int>(std::max(0.001, timeoutSeconds) * 1000));
    QNetworkReply* reply = network_->sendCustomRequest(request, "POST");
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxResponseBytes) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)]() mutable {
        reply->deleteLater();
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200)
            return complete(std::move(done), IceDefaults::stunOnly());
        QByteArray body = reply->read(maxResponseBytes + 1);
        if (body.size() > maxResponseBytes) return complete(std::move(done), IceDefaults::stunOnly());
        auto response =
            IceServersResponse::decode(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
        if (!response || response->iceServers.empty()) return complete(std::move(done), IceDefaults::stunOnly());
        cached_ = Cached{.servers = response->iceServers, .fetchedAt = clock_->now()};
        complete(std::move(done), std::move(response->iceServers));
    });
}

void TurnCredentialsFetcher::prefetch(const PairingPayload& payload) {
    fetch(payload, true, 5, [](std::vector<IceServer>) {});
}

}  // namespace tarnwick::remotekit::net
