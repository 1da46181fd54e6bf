/*
 * Accepts TCP connections on a worker thread, upgrades them to WebSocket and runs a handshake on
 * each, then hands the ones that pass to the main thread as viewer channels. A new socket is
 * wrapped in a transport and posted to the main thread, where a session is made and recorded; the
 * handshake itself then starts back on the worker. The listener's fields are used on the main
 * thread and the sockets on the worker, so the two sides meet in posted calls. Only start and stop
 * block until the worker has answered.
 */
#include "Tarnwick/Remote/RemoteLanListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Cloud/ImproveEvents.h"
#include "Tarnwick/Remote/AvahiAdvertiser.h"
#include "Tarnwick/Remote/HostDisplayName.h"
#include "Tarnwick/Remote/LanHandshakeTransport.h"
#include "Tarnwick/Remote/RemoteHandshakeSession.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/Remote/RemoteThreads.h"
#include "Tarnwick/Remote/RemoteViewerChannel.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {

// The server side on the worker thread: TCP accepts with Nagle off, then the
// WebSocket upgrade. Every socket and handshake of the listener lives here.
struct RemoteLanListener::Worker : QObject {
    // Both servers are null until the first start makes them on the worker thread; as children of
    // the worker they are deleted with it.
    QTcpServer* tcp = nullptr;
    QWebSocketServer* ws = nullptr;
    std::function<void(QWebSocket*)> onSocket;
};

namespace {

// Upgrade requests, like handshakes, get 10 s.
constexpr int upgradeTimeoutMs = 10000;

}  // namespace

RemoteLanListener& RemoteLanListener::shared() {
    // Never destroyed: sockets on the worker thread may outlive main().
    static RemoteLanListener* listener = new RemoteLanListener();
    return *listener;
}

RemoteLanListener::RemoteLanListener() = default;

RemoteLanListener::~RemoteLanListener() {
    // Comes first, since stop needs the worker's event loop still running to close the port.
    stop();
    *alive_ = false;
    if (thread_) {
        QObject* w = worker_;
        // The worker and its sockets belong to the other thread, so the delete is posted there and
        // not run here.
        postTo(w, [w] { delete w; });
        thread_->quit();
        // A QThread must have finished before it is destroyed, and thread_ goes right after this
        // body.
        thread_->wait();
    }
}

// False before a start, after a stop and when advertise is off, as avahi_ is null then.
bool RemoteLanListener::advertised() const { return avahi_ && avahi_->advertised(); }

void RemoteLanListener::start() {
    if (listening_) return;
    // Thread and worker are made once and kept through every stop, because viewers already adopted
    // still use sockets owned by the worker.
    if (!thread_) {
        thread_ = std::make_unique<QThread>();
        thread_->setObjectName(threadName);
        worker_ = new Worker();
        worker_->moveToThread(thread_.get());
        thread_->start();
    }
    // Expires with the listener, so a callback posted to the main thread can tell by lock()
    // whether its raw self pointer still points to anything.
    std::weak_ptr<bool> alive = alive_;
    Worker* w = worker_;
    std::string error;
    std::uint16_t port = 0;
    // Blocking, so error and port, captured by reference, are filled in before they are read
    // below. The worker only ever posts to the main thread here and does not wait for it, so the
    // two cannot deadlock.
    QMetaObject::invokeMethod(
        w,
        [&, w] {
            // Both servers live as long as the worker: each owns the sockets
            // it made (adopted viewers' among them), and a stop must not
            // close those. A stop only closes the listening socket.
            if (!w->tcp) {
                w->tcp = new QTcpServer(w);
                // This server does not listen itself: it gets its sockets through
                // handleConnection, which leaves room to set socket options before the upgrade.
                w->ws = new QWebSocketServer(QStringLiteral("tarnwick"), QWebSocketServer::NonSecureMode, w);
                w->ws->setHandshakeTimeout(std::chrono::milliseconds(upgradeTimeoutMs));
                QObject::connect(w->tcp, &QTcpServer::acceptError, w, [w](QAbstractSocket::SocketError) {
                    TWDebugLog::log("remote: listener failed: " + w->tcp->errorString().toStdString());
                });
                QObject::connect(w->tcp, &QTcpServer::newConnection, w, [w] {
                    // One signal can stand for several waiting connections, so the queue is
                    // emptied until it gives null.
                    while (QTcpSocket* socket = w->tcp->nextPendingConnection()) {
                        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                        w->ws->handleConnection(socket);
                    }
                });
                QObject::connect(w->ws, &QWebSocketServer::newConnection, w, [w, alive, self = this] {
                    while (QWebSocket* socket = w->ws->nextPendingConnection()) {
                        socket->setParent(w);
                        // A handshake frame is small: a bigger message closes
                        // the connection before it is buffered.
                        socket->setMaxAllowedIncomingMessageSize(RemoteHandshakeSession::maxFrameBytes);
                        socket->setMaxAllowedIncomingFrameSize(RemoteHandshakeSession::maxFrameBytes);
                        // From here on the socket can vanish after any disconnect, so later users
                        // check for null before they touch it.
                        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                        auto transport = std::make_shared<LanHandshakeTransport>(socket);
                        postToMain([alive, transport, self] {
                            if (alive.lock()) self->handleNewConnection(transport);
                        });
                    }
                });
            }
            // Port 0 lets the system choose a free port, which may differ on each start; it is
            // read back below for the advertisement.
            if (!w->tcp->listen(QHostAddress::Any, 0)) {
                error = w->tcp->errorString().toStdString();
                return;
            }
            port = w->tcp->serverPort();
        },
        Qt::BlockingQueuedConnection);
    // listening_ is still false here, so a later start tries again with the same worker and
    // servers.
    if (!error.empty()) {
        TWDebugLog::log("remote: NWListener creation failed: " + error);
        return;
    }
    // A connection may arrive as soon as the worker listens, but its post to the main thread waits
    // until start returns, so handleNewConnection finds this flag already set.
    listening_ = true;
    port_ = port;
    // Derived once per start, while each handshake reads the secret afresh.
    sid_ = remotekit::Pairing::deriveSessionId(RemoteSecret::current());
    if (advertise) {
        avahi_ = std::make_unique<AvahiAdvertiser>();
        avahi_->publish(hostDisplayName(), std::string(remotekit::Pairing::bonjourServiceType), port_, "sid=" + sid_);
    }
    TWDebugLog::log("remote: LAN listener starting sessionId=" + sid_ +
                    " service=" + std::string(remotekit::Pairing::bonjourServiceType));
}

void RemoteLanListener::handleNewConnection(std::shared_ptr<LanHandshakeTransport> transport) {
    // The connection may have been accepted before a stop and have waited in the main thread's
    // queue since; it is cancelled on the worker, where its socket lives.
    if (!listening_) {
        postTo(worker_, [transport] { transport->cancelHandshake(); });
        return;
    }
    auto session = RemoteHandshakeSession::create(transport, RemoteSecret::current(), worker_);
    const QUuid id = session->id;
    // The map keeps the session alive: the callbacks below hold only its id, and the posted work a
    // weak pointer.
    pendingHandshakes_[id] = session;
    std::weak_ptr<bool> alive = alive_;
    session->onFailure = [alive, id, self = this](const std::string& reason) {
        TWDebugLog::log("remote: handshake failed/denied: " + reason);
        improve::remoteHandshake("lan", false, reason);
        // The map belongs to the main thread, so removal is posted. It goes by id, which does no
        // harm if stop has already cleared the entry.
        postToMain([alive, id, self] {
            if (alive.lock()) self->removeSession(id);
        });
    };
    std::weak_ptr<LanHandshakeTransport> weakTransport = transport;
    session->onSuccess = [alive, id, weakTransport, self = this] {
        improve::remoteHandshake("lan", true, {});
        auto t = weakTransport.lock();
        // If the transport or socket is gone by now, the channel is still made with a null socket;
        // attach then reports it closed, after the adoption, so the owner hears of it in the usual
        // way.
        QWebSocket* socket = t ? t->socket() : nullptr;
        // Frames that came in behind the handshake's request are taken along, or the viewer's
        // first messages would be lost.
        auto early = t ? t->release() : std::deque<ViewerFrameInbox::Frame>{};
        auto channel = RemoteViewerChannel::create(socket);
        postToMain([alive, id, self, channel] {
            if (!alive.lock()) return channel->close();
            self->removeSession(id);
            TWDebugLog::log("remote: viewer authorized");
            if (self->onViewerAuthorized) self->onViewerAuthorized(channel);
        });
        // After the adoption is queued, so the first drain finds the
        // bridge's callbacks set.
        channel->attach(std::move(early));
    };
    // Weak, because the transport's callback below would otherwise keep the session alive that
    // itself holds the transport.
    std::weak_ptr<RemoteHandshakeSession> weakSession = session;
    // Posted only after both callbacks are set, so the handshake cannot end before there is
    // someone to tell.
    postTo(worker_, [transport, weakSession] {
        auto s = weakSession.lock();
        if (!s) return;
        transport->onConnectionLost = [weakSession](const std::string& reason) {
            if (auto s2 = weakSession.lock()) s2->failAlreadyOnQueue(reason);
        };
        // A socket that dropped before onConnectionLost was set sends no further signal, so its
        // state is checked once here and the loss is reported by hand.
        QWebSocket* socket = transport->socket();
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return s->failAlreadyOnQueue("connection cancelled before handshake completed");
        s->scheduleTimeout();
        s->onReady();
    });
}

void RemoteLanListener::removeSession(const QUuid& id) {
    auto it = pendingHandshakes_.find(id);
    // Stop may have cleared the map while this call was queued.
    if (it == pendingHandshakes_.end()) return;
    // The session's transport is bound to the worker's sockets: let it go there.
    postTo(worker_, [session = std::move(it->second)] {});
    pendingHandshakes_.erase(it);
}

void RemoteLanListener::stop() {
    if (!listening_) return;
    // Cleared first, so connections still queued for the main thread are turned away by
    // handleNewConnection.
    listening_ = false;
    Worker* w = worker_;
    // Blocking, so the port is closed when stop returns. Viewers already adopted stay connected.
    QMetaObject::invokeMethod(
        w,
        [w] {
            if (w->tcp) w->tcp->close();
        },
        Qt::BlockingQueuedConnection);
    for (auto& [id, session] : pendingHandshakes_) session->cancel();
    // Moves the map's references to the worker, so that a session released last by this call is
    // destroyed there, as in removeSession.
    for (auto& [id, session] : pendingHandshakes_) postTo(worker_, [s = std::move(session)] {});
    pendingHandshakes_.clear();
    avahi_.reset();
    port_ = 0;
    TWDebugLog::log("remote: LAN listener stopped");
}

}  // namespace tarnwick
