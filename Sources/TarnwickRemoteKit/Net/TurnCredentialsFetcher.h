#pragma once
// Fetches the relay's ICE server list for a pairing, keeps the last good list
// for a while, and falls back to the STUN-only list whenever it cannot get
// one, so its caller always receives a usable list. Owner's thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TarnwickRemoteKit/Clock.h"
#include "TarnwickRemoteKit/IceServer.h"
#include "TarnwickRemoteKit/Pairing.h"

class QNetworkAccessManager;

namespace tarnwick::remotekit::net {

class TurnCredentialsFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr double cacheTTL = 300;
    // A list of a few servers is under a kilobyte.
    static constexpr qint64 maxResponseBytes = 64 * 1024;

    using Done = std::function<void(std::vector<IceServer>)>;

    // `clock` outlives the fetcher; without one it keeps its own.
    explicit TurnCredentialsFetcher(Clock* clock = nullptr, QObject* parent = nullptr);
    ~TurnCredentialsFetcher() override;

    // `done` runs once, later, on this thread, never with an empty list (not
    // at all when the fetcher is destroyed first).
    void fetch(const PairingPayload& payload, bool useCache, double timeoutSeconds, Done done);
    void prefetch(const PairingPayload& payload);
    void invalidate() { cached_.reset(); }

private:
    struct Cached {
        std::vector<IceServer> servers;
        double fetchedAt = 0;
    };
    void complete(Done done, std::vector<IceServer> servers);

    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    QNetworkAccessManager* network_;
    std::optional<Cached> cached_;
};

}  // namespace tarnwick::remotekit::net
