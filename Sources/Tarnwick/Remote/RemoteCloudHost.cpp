/*
 * Keeps a signaling connection open in rounds and negotiates one viewer peer at a time over it.
 * runLoop() opens a client, whose events go through queueEvent() and pump() to handle(); a closed
 * event ends the round in endDrive(), which arranges the next. A joined viewer leads through
 * startPeer() and continuePeer() to an offer, a handshake and at last onViewerAuthorized. Two
 * counters make late callbacks harmless: loop_ marks one start-to-stop run, generation_ one peer,
 * and queued work compares its captured number before it changes state.
 */
#include "Tarnwick/Remote/RemoteCloudHost.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/CloudConfig.h"
#include "Tarnwick/Core/Cloud/ImproveEvents.h"
#include "Tarnwick/Remote/CloudViewerTransport.h"
#include "Tarnwick/Remote/DataChannelHandshakeTransport.h"
#include "Tarnwick/Remote/HostDisplayName.h"
#include "Tarnwick/Remote/RemoteCloudPeer.h"
#include "Tarnwick/Remote/RemoteHandshakeSession.h"
#include "Tarnwick/Remote/RemoteHostIdentity.h"
#include "Tarnwick/Remote/RemoteLanListener.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "TarnwickBase/DebugEnvironment.h"
#include "TarnwickRemoteKit/Net/QtClock.h"
#include "TarnwickRemoteKit/Net/TurnCredentialsFetcher.h"

namespace tarnwick {

namespace {

using remotekit::SignalMessage;

void log(const std::string& line) { TWDebugLog::log(line); }

// A delay as a decimal number that always has a fractional part: "1.0", "0.5".
std::string seconds(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // to_chars writes 1.0 as "1", which gets ".0" added; "0.5" already has a point, and a form
    // with an exponent is left as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Only the variable's presence counts: set to "0", it still turns the flag on.
bool debugFlag(const char* name) { return base::debugEnvironment() && std::getenv(name); }

}  // namespace

RemoteCloudHost& RemoteCloudHost::shared() {
    // Never destroyed: peers and handshakes may still call back at exit.
    static RemoteCloudHost* host = [] {
        Services services;
        services.relayBaseURL = CloudConfig::relayBaseURL().toString().toStdString();
        const bool localIce = debugFlag("TARNWICK_E2E_ICE_LOCAL");
        services.makePeer = [localIce] { return RemoteCloudPeer::create(localIce); };
        return new RemoteCloudHost(std::move(services));
    }();
    return *host;
}

RemoteCloudHost::RemoteCloudHost(Services services) : services_(std::move(services)) {
    // A clock passed in is borrowed and has to outlive the host. clock_ is settled first because
    // the default ICE fetcher below is built with it.
    if (!services_.clock) ownClock_ = std::make_unique<remotekit::net::QtClock>();
    clock_ = services_.clock ? services_.clock : ownClock_.get();
    if (!services_.makePeer) services_.makePeer = [] { return RemoteCloudPeer::create(false); };
    if (!services_.fetchIceServers) {
        auto* fetcher = new remotekit::net::TurnCredentialsFetcher(clock_, this);
        services_.fetchIceServers = [fetcher](const remotekit::PairingPayload& payload, IceDone done) {
            fetcher->fetch(payload, false, iceFetchTimeout, std::move(done));
        };
    }
    handshakeThread_.setObjectName(queueName);
    // Made without a parent, since Qt refuses to move an object that has one to another thread.
    handshakeQueue_ = new QObject();
    handshakeQueue_->moveToThread(&handshakeThread_);
    handshakeThread_.start();
}

RemoteCloudHost::~RemoteCloudHost() {
    stop();
    QObject* queue = handshakeQueue_;
    // The object lives on the handshake thread, so its deletion is posted there. The wait() below
    // keeps the QThread member from being destroyed while its thread still runs.
    QMetaObject::invokeMethod(queue, [queue] { delete queue; });
    handshakeThread_.quit();
    handshakeThread_.wait();
}

void RemoteCloudHost::later(std::function<void()> work) {
    // Queued even when called on the main thread, so the work starts only after the present call
    // stack has unwound.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

remotekit::PairingPayload RemoteCloudHost::pairingPayload(const std::string& relayBaseURL, const std::string& secret) {
    remotekit::PairingPayload payload{.v = 1, .u = relayBaseURL, .s = secret};
    // With an empty display name, n stays unset.
    if (std::string name = hostDisplayName(); !name.empty()) payload.n = name;
    payload.k = remotekit::PairingPayload::encodeKey(RemoteHostIdentity::publicKeyX963());
    return payload;
}

void RemoteCloudHost::start() {
    if (isRunning_) return;
    isRunning_ = true;
    // Work queued by an earlier run carries an older number: the first start gives 1, stop moves
    // it to 2, the next start to 3, so a leftover runLoop(1) finds alive(1) false and returns.
    const int loop = ++loop_;
    events_.clear();
    busy_ = false;
    backoff_.reset();
    log("remote-cloud: starting");
    // Nothing to reach: stay idle rather than retry a host that does not exist.
    if (services_.relayBaseURL.empty()) return log("remote-cloud: no relay configured");
    later([this, loop] { runLoop(loop); });
}

void RemoteCloudHost::stop() {
    if (!isRunning_) return;
    isRunning_ = false;
    ++loop_;
    log("remote-cloud: stopping");
    sleepTimer_.reset();
    nextDelay_.reset();
    teardownPeer();
    // Moved out of the member before close(), so an event raised while closing no longer matches
    // currentClient_ and is dropped.
    if (auto client = std::move(currentClient_)) client->close();
    events_.clear();
    busy_ = false;
    connected_ = false;
}

void RemoteCloudHost::sleep(int loop, double delay) {
    // The tick only queues the next round, so the timer is not ended from
    // inside its own tick.
    sleepTimer_ =
        clock_->schedule(std::max(0.0, delay), false, [this, loop] { later([this, loop] { runLoop(loop); }); });
}

// One round: build the address from the current secret, reset what belongs to a single connection,
// and start a new client. The payload is kept in payload_ because startPeer() fetches the ICE
// servers with it later in the round.
void RemoteCloudHost::runLoop(int loop) {
    if (!alive(loop)) return;
    sleepTimer_.reset();
    nextDelay_.reset();
    // Read afresh each round: a regenerated secret moves the relay session
    // at the next connection.
    const std::string secret = RemoteSecret::current();
    payload_ = currentPairingPayload(secret);
    const auto url = payload_.signalingURL("host");
    if (!url) {
        log("remote-cloud: failed to build signaling URL (unreachable \u2014 u/sessionId derivation)");
        // A fixed wait that leaves the back-off untouched; nextDelay_ stays empty, so status()
        // reports no delay for it.
        return sleep(loop, urlRetryDelay);
    }
    negotiated_ = false;
    connected_ = false;
    events_.clear();
    busy_ = false;
    // The last reference can be dropped inside the client's own onEvent, by way of pump() and
    // endDrive(), so the deleter waits for the event loop.
    std::shared_ptr<Client> client(new Client(QUrl(QString::fromStdString(*url)), secret, clock_),
                                   [](Client* c) { c->deleteLater(); });
    client->onLog = [](const std::string& line) { log("remote-cloud: " + line); };
    // Captures the raw pointer, only to compare it: a shared_ptr here would make the client own
    // itself.
    client->onEvent = [this, loop, raw = client.get()](const Event& event) {
        if (currentClient_.get() == raw && alive(loop)) queueEvent(loop, event);
    };
    // Set before start(), as onEvent ignores events from a client that is not the current one.
    currentClient_ = client;
    client->start();
}

void RemoteCloudHost::queueEvent(int loop, const Event& event) {
    events_.push_back(event);
    pump(loop);
}

void RemoteCloudHost::resume(int loop) {
    // A step begun in an earlier run must not clear busy_ while a step of the present run is under
    // way.
    if (loop != loop_) return;
    busy_ = false;
    pump(loop);
}

void RemoteCloudHost::pump(int loop) {
    // Runs until a handler sets busy_ or the queue is empty. With a join and an answer queued, the
    // join sets busy_ and the answer waits until resume() clears it. A closed event waits its turn
    // too, behind whatever came before it.
    while (!busy_ && !events_.empty()) {
        // A handler may have stopped the host, so this is checked before each event.
        if (!alive(loop)) return events_.clear();
        Event event = std::move(events_.front());
        events_.pop_front();
        switch (event.kind) {
            case Event::Kind::connected: connected_ = true; break;
            case Event::Kind::closed:
                log("remote-cloud: signaling closed: " + event.reason);
                teardownPeer();
                events_.clear();
                return endDrive(loop);
            case Event::Kind::message: handle(loop, *event.message); break;
        }
    }
}

void RemoteCloudHost::endDrive(int loop) {
    if (auto client = std::move(currentClient_)) client->close();
    connected_ = false;
    if (!alive(loop)) return;
    // A round that got as far as sending an offer reconnects without delay and starts the back-off
    // over. The next round is queued, so pump() has returned before runLoop() resets the event
    // state.
    if (negotiated_) {
        backoff_.reset();
        return later([this, loop] { runLoop(loop); });
    }
    const double delay = backoff_.next();
    log("remote-cloud: reconnecting in " + seconds(delay) + "s");
    nextDelay_ = delay;
    sleep(loop, delay);
}

void RemoteCloudHost::handle(int loop, const SignalMessage& message) {
    if (auto* joined = std::get_if<SignalMessage::PeerJoined>(&message.value)) {
        if (joined->role != "viewer") return;
        log("remote-cloud: viewer joined \u2014 negotiating");
        // A second viewer takes the place of the first; there is one peer at a time.
        if (currentPeer_) teardownPeer();
        busy_ = true;
        startPeer(loop, [this, loop](base::Result<void> started) {
            if (started) {
                // Reached once the offer has been sent, which is before the viewer has answered or
                // passed the handshake.
                negotiated_ = true;
            } else {
                log("remote-cloud: startPeer failed: " + started.error().detail);
                // The loop check keeps a late failure of a stopped run from taking down the peer
                // of a newer one.
                if (loop == loop_) teardownPeer();
            }
            resume(loop);
        });
    } else if (auto* answer = std::get_if<SignalMessage::Answer>(&message.value)) {
        if (!currentPeer_) return;
        busy_ = true;
        currentPeer_->setRemoteAnswer(answer->sdp, [this, loop](base::Result<void> applied) {
            later([this, loop, applied] {
                if (!applied) log("remote-cloud: setRemoteAnswer failed: " + applied.error().detail);
                resume(loop);
            });
        });
    } else if (auto* ice = std::get_if<SignalMessage::Ice>(&message.value)) {
        // Candidates that come before there is a connection are dropped, not kept for later.
        if (!currentPeer_ || !currentPeer_->hasConnection()) return;
        busy_ = true;
        RemoteCloudPeer::IceCandidate candidate{ice->candidate, ice->sdpMid, ice->sdpMLineIndex.value_or(0)};
        // A refused candidate is not worth a line: others follow.
        currentPeer_->addIceCandidate(candidate,
                                      [this, loop](base::Result<void>) { later([this, loop] { resume(loop); }); });
    } else if (std::holds_alternative<SignalMessage::PeerLeft>(message.value)) {
        log("remote-cloud: viewer left");
        // Only the peer goes; the relay connection stays up for the next viewer.
        teardownPeer();
    }
}

void RemoteCloudHost::startPeer(int loop, std::function<void(base::Result<void>)> done) {
    services_.fetchIceServers(payload_, [this, loop, done](std::vector<remotekit::IceServer> servers) {
        later([this, loop, done, servers = std::move(servers)] { continuePeer(loop, servers, done); });
    });
}

void RemoteCloudHost::continuePeer(int loop, std::vector<remotekit::IceServer> servers,
                                   std::function<void(base::Result<void>)> done) {
    // The host may have been stopped while the ICE servers were being fetched.
    if (!alive(loop)) return done(base::Error{Client::cancelledError, "stopped"});
    auto peer = services_.makePeer();
    currentPeer_ = peer;
    peerState_.reset();
    // The callbacks below carry this number. If it is 1 here, teardownPeer() moves it to 2 and
    // whatever was queued under 1 is dropped.
    const int generation = ++generation_;
    // Held weakly, so the peer's callbacks do not keep an ended relay connection alive.
    std::weak_ptr<Client> client = currentClient_;
    peer->onLocalIce = [this, generation, client](const RemoteCloudPeer::IceCandidate& c) {
        later([this, generation, client, c] {
            if (generation != generation_) return;
            // Sent as soon as gathered; a failed send is not retried.
            if (auto relay = client.lock())
                (void)relay->send(SignalMessage{SignalMessage::Ice{c.candidate, c.sdpMid, c.sdpMLineIndex}});
        });
    };
    peer->onConnectionState = [this, generation](int state) {
        later([this, generation, state] {
            if (generation != generation_) return;
            peerState_ = state;
            log("remote-cloud: peer connection state \u2192 " + RemoteCloudPeer::stateName(state));
            // The other states are only recorded and logged; failed alone takes the peer down
            // here.
            if (state == static_cast<int>(RemoteCloudPeer::ConnectionState::failed)) teardownPeer();
        });
    };
    // The early returns leave currentPeer_ set; the completion given by handle() tears it down on
    // any error.
    if (auto created = peer->createConnection(servers); !created) return done(created.error());
    auto channel = peer->dataChannel();
    if (!channel) return done(RemoteCloudPeer::error(RemoteCloudPeer::HostError::dataChannelFailed));

    auto transport = DataChannelHandshakeTransport::create(channel, handshakeQueue_);
    auto session = RemoteHandshakeSession::create(transport, RemoteSecret::current(), handshakeQueue_);
    if (handshakeTimeout) session->timeout = *handshakeTimeout;
    pendingHandshake_ = session;
    session->onFailure = [this, generation](const std::string& reason) {
        // Written even for a stale handshake: a cancelled one says so.
        log("remote-cloud: handshake failed/denied: " + reason);
        improve::remoteHandshake("cloud", false, reason);
        later([this, generation] {
            if (generation != generation_) return;
            // Cleared first, so teardownPeer() does not cancel a handshake that has already ended.
            pendingHandshake_.reset();
            teardownPeer();
        });
    };
    session->onSuccess = [this, generation, channel, transport] {
        improve::remoteHandshake("cloud", true, {});
        later([this, generation, channel, transport] {
            if (generation != generation_) return;
            pendingHandshake_.reset();
            log("remote-cloud: viewer authorized");
            // The order matters: the viewer transport takes the channel, then the receiver gets
            // the transport, and only then is the buffered frame routed, so that the receiver is
            // in place for it.
            auto viewer = CloudViewerTransport::create(channel);
            currentTransport_ = viewer;
            if (onViewerAuthorized) onViewerAuthorized(viewer);
            // A message that came between the handshake's last frame and the
            // viewer transport taking the channel.
            if (auto frame = transport->drainBufferedFrame()) viewer->routeText(*frame);
        });
    };
    // Set before the offer is made: the channel cannot open until the viewer has answered, so the
    // opening is not missed. If the session is gone by then, nothing happens.
    transport->onOpen = [weak = std::weak_ptr<RemoteHandshakeSession>(session)] {
        if (auto s = weak.lock()) s->start();
    };
    peer->createOffer([this, client, done](base::Result<std::string> offer) {
        later([client, done, offer] {
            if (!offer) return done(offer.error());
            auto relay = client.lock();
            if (!relay) return done(base::Error{Client::cancelledError, "relay connection gone"});
            if (auto sent = relay->send(SignalMessage{SignalMessage::Offer{*offer}}); !sent) return done(sent.error());
            done({});
        });
    });
}

void RemoteCloudHost::teardownPeer() {
    // Moved on first, so callbacks already queued for this peer, and those that closing it sets
    // off, find a newer number. Calling this without a peer is fine and just advances the count.
    ++generation_;
    if (auto handshake = std::move(pendingHandshake_)) handshake->cancel();
    if (auto peer = std::move(currentPeer_)) peer->close();
    peerState_.reset();
    // Closing the peer closed the channel; the viewer transport hears it and
    // tells the bridge.
    currentTransport_.reset();
}

std::string RemoteCloudHost::stateName() const {
    if (!isRunning_) return "stopped";
    // The most advanced stage is tested first because the members overlap: with a viewer attached,
    // the peer and usually the relay client are set as well.
    if (currentTransport_) return "attached";
    if (currentPeer_) return "negotiating";
    if (currentClient_) return connected_ ? "waiting" : "connecting";
    if (sleepTimer_) return "reconnecting";
    return "idle";
}

nlohmann::json RemoteCloudHost::status() const {
    // "peer" reads "new" from the peer's creation until its first state report, and is null when
    // there is none.
    return {{"running", isRunning_},
            {"state", stateName()},
            {"generation", generation_},
            {"peer", peerState_     ? nlohmann::json(RemoteCloudPeer::stateName(*peerState_))
                     : currentPeer_ ? nlohmann::json("new")
                                    : nlohmann::json(nullptr)},
            {"nextDelay", nextDelay_ ? nlohmann::json(*nextDelay_) : nlohmann::json(nullptr)}};
}

}  // namespace tarnwick
