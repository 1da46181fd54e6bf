#pragma once
// The host's half of a new viewer's handshake over one connection: send a
// challenge, read one request, then either check a paired device's signature
// or a new device's proof of the pairing secret (and ask the user), and
// answer "accepted" with the host's signature or "denied" with a reason.
//
// The session's own state lives on its queue; every step that touches the
// device store, the pairing secret, the host key or the approval alert runs
// on the main thread and hops back to send frames or fail. The owner keeps
// the session until onSuccess or onFailure has run (exactly one runs, once).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QUuid>

#include "Tarnwick/Remote/HandshakeRawTransport.h"
#include "TarnwickRemoteKit/HandshakeFrame.h"

namespace tarnwick {

class RemoteHandshakeSession : public std::enable_shared_from_this<RemoteHandshakeSession> {
public:
    // Handshake frames are small JSON records; anything bigger is not one.
    static constexpr std::size_t maxFrameBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    // `secret` is the pairing secret when the connection arrived; `queue`
    // lives on the thread of the transport's completions.
    static std::shared_ptr<RemoteHandshakeSession> create(std::shared_ptr<HandshakeRawTransport> transport,
                                                          std::string secret, QObject* queue);

    const QUuid id = QUuid::createUuid();
    // Set before start; run on the queue. onFailure finds the transport
    // already cancelled.
    std::function<void()> onSuccess;
    std::function<void(const std::string& reason)> onFailure;
    // Tests shorten it.
    std::chrono::milliseconds timeout = defaultTimeout;

    // On the queue, once the connection is ready.
    void start() {
        scheduleTimeout();
        onReady();
    }
    void scheduleTimeout();
    void onReady();
    // Any thread.
    void cancel();
    // On the queue.
    void failAlreadyOnQueue(const std::string& reason) { fail(reason); }

private:
    RemoteHandshakeSession(std::shared_ptr<HandshakeRawTransport> transport, std::string secret, QObject* queue);

    void fail(const std::string& reason);
    void deny(remotekit::DenyReason reason, const std::string& logReason);
    void onReceiveRequest(std::optional<std::string> bytes, std::optional<std::string> error);

    // Main thread.
    void handleAuthRequest(const remotekit::HandshakeFrame::AuthRequest& request, const std::string& hostNonce);
    void handleRegisterRequest(const remotekit::HandshakeFrame::RegisterRequest& request, const std::string& hostNonce);
    void awaitApproval(const remotekit::DeviceDescriptor& device, bool isReRegistration, const std::string& hostNonce,
                       const std::string& viewerNonce);
    void signAndAccept(const std::string& hostNonce, const std::string& viewerNonce);
    // From the main thread: deny on the queue.
    void denyFromMain(remotekit::DenyReason reason, std::string logReason);

    std::shared_ptr<HandshakeRawTransport> transport_;
    std::string secret_;
    QObject* queue_;
    std::optional<std::string> hostNonce_;
    // The pending time-out's number; 0 when none is armed.
    std::uint64_t timeoutGeneration_ = 0;
    std::uint64_t nextGeneration_ = 1;
    bool finished_ = false;
};

}  // namespace tarnwick
