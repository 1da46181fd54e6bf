#pragma once
// Remote viewing on the local network: a plain WebSocket server on any free
// port of every interface, advertised through Avahi as
// "_tarnwickremote._tcp" with the session id in its TXT record "sid". Each
// connection runs the handshake; a connection whose handshake succeeds
// becomes a RemoteViewerChannel for onViewerAuthorized.
//
// The server, its sockets and the handshakes live on one worker thread
// ("<application id>.remote-lan"); the listener's fields belong to the main
// thread, which start, stop and the callbacks run on.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QThread>
#include <QUuid>

namespace tarnwick {

class AvahiAdvertiser;
class LanHandshakeTransport;
class RemoteHandshakeSession;
class RemoteViewerChannel;

class RemoteLanListener {
public:
    static constexpr const char* threadName = "dev.tarnwick.Tarnwick.remote-lan";

    static RemoteLanListener& shared();
    RemoteLanListener();
    ~RemoteLanListener();

    std::function<void(std::shared_ptr<RemoteViewerChannel>)> onViewerAuthorized;

    void start();
    void stop();

    bool listening() const { return listening_; }
    std::uint16_t port() const { return port_; }
    // The session id advertised since the last start.
    const std::string& sid() const { return sid_; }
    bool advertised() const;
    std::size_t pendingHandshakeCount() const { return pendingHandshakes_.size(); }

    // Tests: advertise nothing (no daemon is asked).
    bool advertise = true;

    struct Worker;

private:
    void handleNewConnection(std::shared_ptr<LanHandshakeTransport> transport);
    void removeSession(const QUuid& id);

    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr;  // lives on thread_
    std::unique_ptr<AvahiAdvertiser> avahi_;
    std::map<QUuid, std::shared_ptr<RemoteHandshakeSession>> pendingHandshakes_;
    bool listening_ = false;
    std::uint16_t port_ = 0;
    std::string sid_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick
