/*
 * Runs the host side of the handshake as a chain of asynchronous steps that alternate between the
 * session's queue and the main thread. onReady sends a fresh nonce and waits for one reply, which
 * onReceiveRequest passes to an auth or a register path. The auth path checks a signature and goes
 * on to signAndAccept; the register path checks a proof, sends pendingApproval and waits for the
 * user before it gets there. Refusals send a denied frame and then end in fail, like the other
 * errors. finished_ makes the first outcome final, and timeoutGeneration_ decides whether a timer
 * that fires still counts.
 */
#include "Tarnwick/Remote/RemoteHandshakeSession.h"

#include <QTimer>

#include "Tarnwick/Remote/HostDisplayName.h"
#include "Tarnwick/Remote/RemoteDeviceStore.h"
#include "Tarnwick/Remote/RemoteHostIdentity.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/Remote/RemoteThreads.h"
#include "TarnwickRemoteKit/LocalAuth.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {

namespace {

using remotekit::DenyReason;
using remotekit::DeviceAuth;
using remotekit::HandshakeFrame;

const std::string encodeFailed = "handshake frame encode failed";

// Turns the encoder's result into an optional and drops its error detail, so callers report
// encodeFailed or their own reason instead.
std::optional<std::string> encode(HandshakeFrame::Value value) {
    auto text = HandshakeFrame{std::move(value)}.encode();
    if (!text) return std::nullopt;
    return std::move(text).value();
}

}  // namespace

// The constructor is private, so the session is always owned by a shared_ptr; shared_from_this and
// weak_from_this in the steps below depend on that.
std::shared_ptr<RemoteHandshakeSession> RemoteHandshakeSession::create(std::shared_ptr<HandshakeRawTransport> transport,
                                                                       std::string secret, QObject* queue) {
    return std::shared_ptr<RemoteHandshakeSession>(
        new RemoteHandshakeSession(std::move(transport), std::move(secret), queue));
}

RemoteHandshakeSession::RemoteHandshakeSession(std::shared_ptr<HandshakeRawTransport> transport, std::string secret,
                                               QObject* queue)
    : transport_(std::move(transport)), secret_(std::move(secret)), queue_(queue) {}

void RemoteHandshakeSession::fail(const std::string& reason) {
    if (finished_) return;
    // Set before the transport is cancelled: a completion that reports the cancellation and calls
    // fail again returns at the check above, so onFailure runs once.
    finished_ = true;
    timeoutGeneration_ = 0;
    transport_->cancelHandshake();
    if (onFailure) onFailure(reason);
}

void RemoteHandshakeSession::cancel() {
    // Posted rather than called because finished_ and the timer number belong to the queue. The
    // strong pointer keeps the session alive until the task has run.
    postTo(queue_, [self = shared_from_this()] { self->fail("cancelled"); });
}

void RemoteHandshakeSession::scheduleTimeout() {
    // Each timer remembers its own number. The first gets 1; once timeoutGeneration_ is 0 or a
    // later number, that timer finds a mismatch when it fires and does nothing, so no timer has to
    // be stopped. Numbers start at 1 so that none equals the 0 that means disarmed.
    const std::uint64_t generation = nextGeneration_++;
    timeoutGeneration_ = generation;
    // A weak pointer, so that a pending timer does not prolong the session's life.
    std::weak_ptr<RemoteHandshakeSession> weak = weak_from_this();
    QTimer::singleShot(timeout, queue_, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->finished_ || self->timeoutGeneration_ != generation) return;
        self->fail("handshake timeout (10s)");
    });
}

void RemoteHandshakeSession::deny(DenyReason reason, const std::string& logReason) {
    auto frame = encode(HandshakeFrame::Denied{reason});
    if (!frame) return fail(logReason);
    std::weak_ptr<RemoteHandshakeSession> weak = weak_from_this();
    // The session fails only once the send has completed, because fail cancels the transport and
    // could cut off the denied frame. The send's own error is ignored: the outcome and the logged
    // reason are the same either way.
    transport_->sendHandshakeFrame(*frame, [weak, logReason](std::optional<std::string>) {
        if (auto self = weak.lock()) self->fail(logReason);
    });
}

void RemoteHandshakeSession::denyFromMain(DenyReason reason, std::string logReason) {
    postTo(queue_,
           [self = shared_from_this(), reason, logReason = std::move(logReason)] { self->deny(reason, logReason); });
}

void RemoteHandshakeSession::onReady() {
    auto nonce = remotekit::LocalAuth::generateNonce();
    if (!nonce) return fail("failed to send challenge: " + nonce.error().detail);
    // Kept before the frame goes out, since the reply is checked against this nonce.
    hostNonce_ = *nonce;
    auto frame = encode(HandshakeFrame::Challenge{*hostNonce_});
    if (!frame) return fail("failed to send challenge: " + encodeFailed);
    // The completions hold weak pointers because the session owns the transport; a strong one
    // stored there could keep both alive in a cycle.
    std::weak_ptr<RemoteHandshakeSession> weak = weak_from_this();
    transport_->sendHandshakeFrame(*frame, [weak](std::optional<std::string> error) {
        auto self = weak.lock();
        if (!self) return;
        if (error) return self->fail("failed to send challenge: " + *error);
        std::weak_ptr<RemoteHandshakeSession> again = self;
        self->transport_->receiveHandshakeFrame(
            [again](std::optional<std::string> bytes, std::optional<std::string> receiveError) {
                auto s = again.lock();
                if (!s) return;
                // The reply is handled in a fresh queue task, and the session is looked up again
                // there because it may have gone in the meantime.
                postTo(s->queue_, [again, bytes = std::move(bytes), receiveError = std::move(receiveError)] {
                    if (auto s2 = again.lock()) s2->onReceiveRequest(bytes, receiveError);
                });
            });
    });
}

void RemoteHandshakeSession::onReceiveRequest(std::optional<std::string> bytes, std::optional<std::string> error) {
    // A timeout or cancel may have ended the session while the reply was on its way.
    if (finished_) return;
    if (error) return fail("failed to receive handshake response: " + *error);
    if (!bytes) return fail("connection closed before handshake response");
    // The size is checked before decoding, so an oversized frame is never parsed. Exactly 65536
    // bytes still passes.
    if (bytes->size() > maxFrameBytes) return fail("malformed handshake frame");
    auto frame = HandshakeFrame::decode(*bytes);
    if (!frame) return fail("malformed handshake frame");
    if (!hostNonce_) return fail("internal: missing hostNonce at response time");
    // Copied so that the main-thread steps need not read hostNonce_, which belongs to the queue.
    const std::string hostNonce = *hostNonce_;
    auto self = shared_from_this();
    if (auto* reg = std::get_if<HandshakeFrame::RegisterRequest>(&frame->value)) {
        postToMain([self, request = *reg, hostNonce] { self->handleRegisterRequest(request, hostNonce); });
    } else if (auto* auth = std::get_if<HandshakeFrame::AuthRequest>(&frame->value)) {
        postToMain([self, request = *auth, hostNonce] { self->handleAuthRequest(request, hostNonce); });
    } else {
        deny(DenyReason::badProof, "unexpected handshake frame kind from viewer");
    }
}

// The checks run from cheap to costly, and the first that fails decides the answer. Only a wrong
// signature counts as a failed attempt; unknown and revoked ids are refused without being counted.
void RemoteHandshakeSession::handleAuthRequest(const HandshakeFrame::AuthRequest& request,
                                               const std::string& hostNonce) {
    RemoteDeviceStore& store = RemoteDeviceStore::shared();
    const std::string& id = request.deviceId;
    // Comes before the signature check, so a throttled id is refused even with a valid signature.
    if (store.attemptsExceeded(id))
        return denyFromMain(DenyReason::tooManyAttempts, "attempts exceeded deviceId=" + id);
    const remotekit::RegisteredDevice* record = store.device(id);
    if (!record) return denyFromMain(DenyReason::notRegistered, "unknown deviceId=" + id);
    if (record->revoked) return denyFromMain(DenyReason::revoked, "revoked deviceId=" + id);
    // Derived from the secret in force now, not from secret_, which was captured when the
    // connection arrived. A viewer that signed with a session id from another secret does not
    // pass.
    const std::string sessionId = remotekit::Pairing::deriveSessionId(RemoteSecret::current());
    const std::string message =
        DeviceAuth::authMessage(DeviceAuth::Role::auth, hostNonce, request.viewerNonce, sessionId);
    if (DeviceAuth::verify(request.signature, message, record->descriptor.publicKey)) {
        store.noteSeen(id);
        return signAndAccept(hostNonce, request.viewerNonce);
    }
    store.noteFailedAttempt(id);
    denyFromMain(DenyReason::badProof, "signature verification failed deviceId=" + id);
}

void RemoteHandshakeSession::handleRegisterRequest(const HandshakeFrame::RegisterRequest& request,
                                                   const std::string& hostNonce) {
    RemoteDeviceStore& store = RemoteDeviceStore::shared();
    const std::string& id = request.device.deviceId;
    // The block ends at its time stamp: with a block until 100.0, a request at 99.9 is refused and
    // one at 100.0 goes on.
    if (store.registrationBlockedUntil && store.now() < *store.registrationBlockedUntil)
        return denyFromMain(DenyReason::tooManyAttempts, "registration throttled deviceId=" + id);
    // registerDevice leaves this check to its callers, so a malformed key has to be stopped here,
    // before the user is asked.
    if (!request.device.hasWellFormedKey()) {
        store.noteFailedRegistration();
        return denyFromMain(DenyReason::badProof, "malformed public key deviceId=" + id);
    }
    const std::string expected = DeviceAuth::registrationProof(secret_, hostNonce, request.viewerNonce, request.device);
    // The comparison's duration does not depend on where the two proofs first differ, so timing
    // gives no hint of how much of a guess was right.
    if (!remotekit::LocalAuth::constantTimeEquals(request.secretProof, expected)) {
        store.noteFailedRegistration();
        return denyFromMain(DenyReason::badProof, "registration proof verification failed deviceId=" + id);
    }
    // Looks only at whether a record exists, so a revoked device that pairs again also counts as a
    // re-registration.
    const bool isReRegistration = store.device(id) != nullptr;
    // Back to the queue to send. The request's fields are copied because the reference does not
    // outlive this call.
    postTo(queue_, [self = shared_from_this(), device = request.device, isReRegistration, hostNonce,
                    viewerNonce = request.viewerNonce] {
        auto frame = encode(HandshakeFrame::PendingApproval{});
        if (!frame) return self->fail("failed to send pendingApproval: " + encodeFailed);
        std::weak_ptr<RemoteHandshakeSession> weak = self;
        self->transport_->sendHandshakeFrame(
            *frame, [weak, device, isReRegistration, hostNonce, viewerNonce](std::optional<std::string> error) {
                auto s = weak.lock();
                if (!s) return;
                if (error) return s->fail("failed to send pendingApproval: " + *error);
                // The user may take as long as they like to answer.
                s->timeoutGeneration_ = 0;
                // The user is asked only after pendingApproval has been sent. Until then the
                // timeout still runs, so a stalled send cannot hold the session open.
                postToMain([s, device, isReRegistration, hostNonce, viewerNonce] {
                    s->awaitApproval(device, isReRegistration, hostNonce, viewerNonce);
                });
            });
    });
}

void RemoteHandshakeSession::awaitApproval(const remotekit::DeviceDescriptor& device, bool isReRegistration,
                                           const std::string& hostNonce, const std::string& viewerNonce) {
    auto self = shared_from_this();
    // The callback holds the session strongly until the answer comes, however late. A request
    // refused because another alert is up arrives here as denied too, and the viewer gets
    // userDenied.
    RemoteDeviceStore::shared().requestApproval(
        device, isReRegistration, [self, device, hostNonce, viewerNonce](RemoteDeviceStore::ApprovalOutcome outcome) {
            const std::string& id = device.deviceId;
            if (outcome == RemoteDeviceStore::ApprovalOutcome::denied)
                return self->denyFromMain(DenyReason::userDenied, "user denied registration deviceId=" + id);
            // The store is read again: the settings may have changed it while
            // the alert was up. A cancelled session still registers the device
            // the user approved.
            RemoteDeviceStore& store = RemoteDeviceStore::shared();
            // The failure count and block are shared by all registering viewers, so one approval
            // lifts the throttle for everyone.
            store.registrationFailures = 0;
            store.registrationBlockedUntil.reset();
            store.registerDevice(device);
            store.noteSeen(id);
            self->signAndAccept(hostNonce, viewerNonce);
        });
}

// Runs on the main thread because the host key and the current secret are used there; only the
// finished signature and name go to the queue. The secret is read again here, so after a long
// approval the signature is bound to the secret in force at this moment.
void RemoteHandshakeSession::signAndAccept(const std::string& hostNonce, const std::string& viewerNonce) {
    const std::string hostName = hostDisplayName();
    const std::string sessionId = remotekit::Pairing::deriveSessionId(RemoteSecret::current());
    const std::string message = DeviceAuth::authMessage(DeviceAuth::Role::hostAuth, hostNonce, viewerNonce, sessionId);
    auto signature = RemoteHostIdentity::sign(message);
    auto self = shared_from_this();
    if (!signature) {
        const std::string reason = "host signing failed: " + signature.error().detail;
        // Without a signature no denied frame is sent; the transport is just cancelled.
        return postTo(queue_, [self, reason] { self->fail(reason); });
    }
    postTo(queue_, [self, signature = std::move(signature).value(), hostName] {
        auto frame = encode(HandshakeFrame::Accepted{signature, hostName});
        if (!frame) return self->fail("failed to send accepted frame: " + encodeFailed);
        std::weak_ptr<RemoteHandshakeSession> weak = self;
        self->transport_->sendHandshakeFrame(*frame, [weak](std::optional<std::string> error) {
            auto s = weak.lock();
            if (!s) return;
            if (error) return s->fail("failed to send accepted frame: " + *error);
            // A timeout or cancel may have won while the frame was being sent; onFailure has then
            // run and onSuccess must not follow. On success the transport is left open.
            if (s->finished_) return;
            s->finished_ = true;
            s->timeoutGeneration_ = 0;
            if (s->onSuccess) s->onSuccess();
        });
    });
}

}  // namespace tarnwick
