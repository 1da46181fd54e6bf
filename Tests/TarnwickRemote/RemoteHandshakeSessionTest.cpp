/*
 * Plays the viewer's side of the handshake against a real RemoteHandshakeSession, with a fake
 * transport in place of the network. SessionRun starts a session and takes the host nonce from its
 * challenge; auth and registration build replies bound to that nonce, and the test pumps the event
 * loop until the session reports success or failure. The session is not handed the fixture, yet
 * its effects show up in f.store(), so both work on shared state and each test makes its
 * RemoteFixture before the first SessionRun. Failure counts live in that store and therefore carry
 * over from one session to the next.
 */
#include "Tarnwick/Remote/RemoteHandshakeSession.h"

#include <QObject>

#include <gtest/gtest.h>

#include "RemoteTestSupport.h"
#include "Tarnwick/Remote/RemoteHostIdentity.h"
#include "Tarnwick/Remote/RemoteSecret.h"
#include "Tarnwick/Remote/RemoteThreads.h"
#include "TarnwickRemoteKit/HandshakeFrame.h"
#include "TarnwickRemoteKit/Pairing.h"

namespace tarnwick {
namespace {

using remotekit::DenyReason;
using remotekit::DeviceAuth;
using remotekit::HandshakeFrame;
using test::RemoteFixture;
using test::TestDevice;

// Frames in and out by hand; completions come later on the queue, as a
// network connection's would.
class FakeTransport final : public HandshakeRawTransport {
public:
    explicit FakeTransport(QObject* queue) : queue_(queue) {}
    void sendHandshakeFrame(std::string bytes, SendCompletion done) override {
        sent.push_back(std::move(bytes));
        // Calling done directly would run it inside the session's own send call. Posting it lets
        // that call return first; nullopt reports a send without error.
        postTo(queue_, [done = std::move(done)] { done(std::nullopt); });
    }
    // Holds one receive at a time. A non-null waiting is also how the tests know that the session
    // is ready for a frame.
    void receiveHandshakeFrame(ReceiveCompletion done) override { waiting = std::move(done); }
    void cancelHandshake() override { cancelled = true; }

    // Passing nullopt stands for a connection that closed without sending anything.
    void deliver(std::optional<std::string> bytes) {
        ASSERT_TRUE(waiting);
        auto done = std::move(waiting);
        // Cleared before the call because done may ask for the next frame and set waiting again;
        // clearing it afterwards would lose that request.
        waiting = nullptr;
        done(std::move(bytes), std::nullopt);
    }
    // Throws on an index past the last sent frame or on bytes that do not decode, which fails the
    // test.
    HandshakeFrame frame(std::size_t i) const { return HandshakeFrame::decode(sent.at(i)).value(); }

    std::vector<std::string> sent;
    ReceiveCompletion waiting;
    bool cancelled = false;

private:
    QObject* queue_;
};

// The queue is declared first because the transport and the session both take its address: it is
// built before them and destroyed after them. The callbacks capture this, so a SessionRun has to
// stay where it was made.
struct SessionRun {
    QObject queue;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>(&queue);
    std::shared_ptr<RemoteHandshakeSession> session;
    std::optional<std::string> failure;
    bool succeeded = false;
    std::string hostNonce;

    explicit SessionRun(std::chrono::milliseconds timeout = RemoteHandshakeSession::defaultTimeout) {
        session = RemoteHandshakeSession::create(transport, RemoteSecret::current(), &queue);
        session->timeout = timeout;
        // The time-out and both callbacks are set before start, so no outcome can arrive
        // unrecorded.
        session->onFailure = [this](const std::string& reason) { failure = reason; };
        session->onSuccess = [this] { succeeded = true; };
        session->start();
        // The session asks for a reply only once its challenge is out, so after this wait frame 0
        // can be read.
        EXPECT_TRUE(test::pumpUntil([&] { return transport->waiting != nullptr; }));
        const HandshakeFrame first = transport->frame(0);
        auto* challenge = std::get_if<HandshakeFrame::Challenge>(&first.value);
        EXPECT_TRUE(challenge);
        // A constructor cannot use the ASSERT macros, so the check above does not stop it and the
        // pointer needs its own test.
        if (challenge) hostNonce = challenge->hostNonce;
    }
    bool ended() const { return failure || succeeded; }
    // Looks at the last frame sent only. An empty result means that the session's last word was
    // something else, such as the challenge or an acceptance.
    std::optional<DenyReason> denied() const {
        if (transport->sent.empty()) return std::nullopt;
        const HandshakeFrame last = transport->frame(transport->sent.size() - 1);
        auto* d = std::get_if<HandshakeFrame::Denied>(&last.value);
        return d ? std::optional(d->reason) : std::nullopt;
    }
    void send(HandshakeFrame::Value value) { transport->deliver(HandshakeFrame{std::move(value)}.encode().value()); }
};

std::string sessionId() { return remotekit::Pairing::deriveSessionId(RemoteSecret::current()); }

// The signature covers the role, both nonces and the session id, so it fits one handshake only.
// With good set to false the device's own key signs the message plus an "x": a well-formed
// signature over the wrong text.
HandshakeFrame::AuthRequest auth(const TestDevice& device, const std::string& hostNonce, bool good = true) {
    const std::string message = DeviceAuth::authMessage(DeviceAuth::Role::auth, hostNonce, "vn1", sessionId());
    auto signature = device.key.sign(good ? message : message + "x").value();
    // The viewer nonce sent here must be the one that was signed above, or even a good request
    // would fail.
    return {.deviceId = device.descriptor.deviceId, .viewerNonce = "vn1", .signature = signature};
}

// The proof ties the shared secret to both nonces and to the descriptor. The bad variant changes
// nothing but the secret, so the proof is the only thing wrong with it.
HandshakeFrame::RegisterRequest registration(const TestDevice& device, const std::string& hostNonce, bool good = true) {
    const std::string secret = good ? RemoteSecret::current() : std::string("0123456789abcdef0123456789abcdef");
    return {.device = device.descriptor,
            .viewerNonce = "vn2",
            .secretProof = DeviceAuth::registrationProof(secret, hostNonce, "vn2", device.descriptor)};
}

// Each refusal must send its reason to the viewer, cancel the transport and report a failure text.
// The table also fixes which refusals count: an unexpected frame, an unknown device and a revoked
// one cost nothing, bad signatures count against the device, and bad registrations go to the
// separate registration count.
TEST(RemoteHandshakeSessionTest, DenialsAnswerFirstThenClose) {
    struct Case {
        const char* name;
        std::function<void(RemoteFixture&, const TestDevice&)> setup;
        std::function<HandshakeFrame::Value(const TestDevice&, const std::string& hostNonce)> request;
        DenyReason reason;
        std::string failure;
        int deviceFailuresAfter;  // failures counted against the device
        int registrationFailuresAfter = 0;
    };
    const std::vector<Case> cases = {
        {"challenge from viewer",
         {},
         [](auto&, auto& hn) { return HandshakeFrame::Challenge{hn}; },
         DenyReason::badProof,
         "unexpected handshake frame kind from viewer",
         0},
        {"unknown device",
         {},
         [](auto& d, auto& hn) { return auth(d, hn); },
         DenyReason::notRegistered,
         "unknown deviceId=P",
         0},
        {"revoked device",
         [](RemoteFixture& f, const TestDevice& d) {
             f.store().registerDevice(d.descriptor);
             f.store().revoke("P");
         },
         [](auto& d, auto& hn) { return auth(d, hn); }, DenyReason::revoked, "revoked deviceId=P", 0},
        {"bad signature", [](RemoteFixture& f, const TestDevice& d) { f.store().registerDevice(d.descriptor); },
         [](auto& d, auto& hn) { return auth(d, hn, false); }, DenyReason::badProof,
         "signature verification failed deviceId=P", 1},
        {"signature of another key",
         [](RemoteFixture& f, const TestDevice& d) { f.store().registerDevice(d.descriptor); },
         [](auto&, auto& hn) {
             // Same id as the registered device but another key pair, so the signature is valid in
             // itself and fails only against the stored key.
             auto other = TestDevice::make("P");
             return auth(other, hn);
         },
         DenyReason::badProof, "signature verification failed deviceId=P", 1},
        {"malformed key",
         {},
         [](auto& d, auto& hn) {
             auto r = registration(d, hn);
             r.device.publicKey[0] = 0x02;
             // The proof covers the descriptor, so it is computed again after the key was changed.
             // Otherwise the request could fail on its proof and the check of the key would go
             // untested.
             r.secretProof = DeviceAuth::registrationProof(RemoteSecret::current(), hn, "vn2", r.device);
             return r;
         },
         DenyReason::badProof,
         "malformed public key deviceId=P",
         0,
         1},
        {"wrong secret",
         {},
         [](auto& d, auto& hn) { return registration(d, hn, false); },
         DenyReason::badProof,
         "registration proof verification failed deviceId=P",
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteFixture f;
        auto device = TestDevice::make("P");
        // An empty setup means that the store starts without devices. It runs before the session
        // so that the session finds the store ready.
        if (c.setup) c.setup(f, device);
        SessionRun run;
        run.send(c.request(device, run.hostNonce));
        ASSERT_TRUE(test::pumpUntil([&] { return run.ended(); }));
        EXPECT_EQ(run.denied(), c.reason);
        EXPECT_EQ(run.failure, c.failure);
        EXPECT_TRUE(run.transport->cancelled);
        EXPECT_FALSE(run.succeeded);
        EXPECT_EQ(f.store().registrationFailures, c.registrationFailuresAfter);
        // Two more failures block the device only when this one counted.
        for (int i = 0; i < 2; ++i) f.store().noteFailedAttempt("P");
        // Blocks begin at the third failure: 1 + 2 reaches it, 0 + 2 does not.
        EXPECT_EQ(f.store().attemptsExceeded("P"), c.deviceFailuresAfter > 0) << "counted wrongly";
    }
}

TEST(RemoteHandshakeSessionTest, MalformedFramesAndSilenceCloseWithoutADeniedFrame) {
    RemoteFixture f;
    {
        // Each run has its own scope, so one session is gone before the next begins.
        SessionRun run;
        run.transport->deliver(std::string("this is no frame"));
        ASSERT_TRUE(test::pumpUntil([&] { return run.ended(); }));
        EXPECT_EQ(run.failure, "malformed handshake frame");
        EXPECT_EQ(run.transport->sent.size(), 1u);  // the challenge only
    }
    {
        SessionRun run;
        // A closed connection leaves nobody to answer, and the session reports it with its own
        // failure text.
        run.transport->deliver(std::nullopt);
        ASSERT_TRUE(test::pumpUntil([&] { return run.ended(); }));
        EXPECT_EQ(run.failure, "connection closed before handshake response");
    }
    {
        // Nothing is sent in this run; the short time-out makes the silence end quickly.
        SessionRun run(std::chrono::milliseconds(50));
        ASSERT_TRUE(test::pumpUntil([&] { return run.ended(); }));
        EXPECT_EQ(run.failure, "handshake timeout (10s)");
        EXPECT_TRUE(run.transport->cancelled);
        EXPECT_EQ(run.transport->sent.size(), 1u);
    }
}

TEST(RemoteHandshakeSessionTest, PairedDeviceIsAcceptedWithAHostSignature) {
    RemoteFixture f;
    auto device = TestDevice::make("P");
    f.store().registerDevice(device.descriptor);
    f.store().noteFailedAttempt("P");
    // Moved away from the time of registration, so the lastSeenAt of 2000 below can only come from
    // the handshake.
    f.clock = 2000;
    SessionRun run;
    run.send(auth(device, run.hostNonce));
    ASSERT_TRUE(test::pumpUntil([&] { return run.ended(); }));
    ASSERT_TRUE(run.succeeded);
    // On success the transport stays open, unlike after a refusal.
    EXPECT_FALSE(run.transport->cancelled);
    const HandshakeFrame reply = run.transport->frame(1);
    auto* accepted = std::get_if<HandshakeFrame::Accepted>(&reply.value);
    ASSERT_TRUE(accepted);
    // The host signs the same nonces and session id as the device but under its own role, so the
    // two signed messages differ.
    const std::string signed_ = DeviceAuth::authMessage(DeviceAuth::Role::hostAuth, run.hostNonce, "vn1", sessionId());
    EXPECT_TRUE(DeviceAuth::verify(accepted->hostSignature, signed_, RemoteHostIdentity::publicKeyX963()));
    EXPECT_FALSE(accepted->hostName.empty());
    EXPECT_EQ(f.store().device("P")->lastSeenAt, 2000);
    // The earlier failure no longer counts towards a block.
    f.store().noteFailedAttempt("P");
    f.store().noteFailedAttempt("P");
    // Two failures since the acceptance stay below the limit of three; had the earlier one still
    // counted, P would be blocked now.
    EXPECT_FALSE(f.store().attemptsExceeded("P"));
}

TEST(RemoteHandshakeSessionTest, ThrottledViewersAreRefusedBeforeAnyCheck) {
    RemoteFixture f;
    auto device = TestDevice::make("P");
    f.store().registerDevice(device.descriptor);
    // Each attempt is a whole new connection with a fresh nonce, so the counts can only build up
    // in the store. The registering viewer has an id of its own, which keeps its failures apart
    // from those of P.
    auto attempt = [&](bool register_, bool good) {
        SessionRun run;
        if (register_)
            run.send(registration(TestDevice::make("N"), run.hostNonce, good));
        else
            run.send(auth(device, run.hostNonce, good));
        EXPECT_TRUE(test::pumpUntil([&] { return run.ended(); }));
        return run.denied();
    };
    // The third bad signature is still answered with badProof; it starts the 30 second block that
    // the next attempt runs into.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt(false, false), DenyReason::badProof);
    // Even a good signature waits out the block.
    EXPECT_EQ(attempt(false, true), DenyReason::tooManyAttempts);
    // Exactly the length of the block, which is enough, as the end itself is no longer blocked.
    f.clock += 30;
    EXPECT_FALSE(attempt(false, true));

    // The fifth failure starts a 60 second block on registration, so the sixth attempt is refused
    // although its proof is right.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt(true, false), DenyReason::badProof);
    EXPECT_EQ(attempt(true, true), DenyReason::tooManyAttempts);
    EXPECT_TRUE(f.logged("remote-devices: registration throttled failures=5 blockedForSeconds=60"));
    // Neither the failed proofs nor the throttled good one may bring up a prompt for the user.
    EXPECT_TRUE(f.asked.empty());
}

TEST(RemoteHandshakeSessionTest, RegistrationWaitsForTheUser) {
    RemoteFixture f;
    auto phone = TestDevice::make("P", "Ada's phone", "Pixel 8");
    // The time-out must not end a registration waiting for the user.
    SessionRun run(std::chrono::milliseconds(500));
    run.send(registration(phone, run.hostNonce));
    // The answer function is set once the prompt is up, so from here on the session is waiting for
    // the user.
    ASSERT_TRUE(test::pumpUntil([&] { return f.answer != nullptr; }));
    EXPECT_TRUE(std::holds_alternative<HandshakeFrame::PendingApproval>(run.transport->frame(1).value));
    EXPECT_EQ(f.asked, (std::vector<std::string>{"Ada's phone (Pixel 8) reReg=false"}));

    // A second registration meanwhile is told "pending-approval", then "userDenied".
    {
        SessionRun second;
        second.send(registration(TestDevice::make("Q"), second.hostNonce));
        ASSERT_TRUE(test::pumpUntil([&] { return second.ended(); }));
        EXPECT_TRUE(std::holds_alternative<HandshakeFrame::PendingApproval>(second.transport->frame(1).value));
        // The store denies Q at once because P's prompt is still open; the viewer cannot tell this
        // from a refusal by the user.
        EXPECT_EQ(second.denied(), DenyReason::userDenied);
        EXPECT_EQ(second.failure, "user denied registration deviceId=Q");
    }
    // The condition is never true, so this just runs the event loop for 700 ms. That is past the
    // 500 ms time-out, which would have ended the session if it were still armed.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_FALSE(run.ended());

    // Puts the count at one, so that the zero after the approval shows it was reset.
    f.store().noteFailedRegistration();
    f.answer(true);
    ASSERT_TRUE(test::pumpUntil([&] { return run.ended(); }));
    EXPECT_TRUE(run.succeeded);
    // Frame 0 was the challenge and frame 1 the pending notice, so the acceptance comes third.
    EXPECT_TRUE(std::holds_alternative<HandshakeFrame::Accepted>(run.transport->frame(2).value));
    ASSERT_TRUE(f.store().device("P"));
    EXPECT_EQ(f.store().device("P")->descriptor, phone.descriptor);
    // Approval counts as a first sighting, so no separate connection is needed to set lastSeenAt.
    EXPECT_TRUE(f.store().device("P")->lastSeenAt);
    EXPECT_EQ(f.store().registrationFailures, 0);

    // Known again: the alert warns, and a denial is not counted.
    SessionRun again;
    again.send(registration(phone, again.hostNonce));
    // Q never reached the user, so the second entry in asked belongs to this run.
    ASSERT_TRUE(test::pumpUntil([&] { return f.asked.size() == 2; }));
    EXPECT_EQ(f.asked[1], "Ada's phone (Pixel 8) reReg=true");
    f.answer(false);
    ASSERT_TRUE(test::pumpUntil([&] { return again.ended(); }));
    EXPECT_EQ(again.denied(), DenyReason::userDenied);
    EXPECT_EQ(f.store().registrationFailures, 0);
}

// The prompt outlives the session that raised it. Cancelling ends the session with a failure, but
// the user's later answer still goes to the store, so the device is registered and can
// authenticate on its next connection.
TEST(RemoteHandshakeSessionTest, CancelDuringApprovalStillRegistersAnApprovedDevice) {
    RemoteFixture f;
    auto phone = TestDevice::make("P");
    SessionRun run;
    run.send(registration(phone, run.hostNonce));
    ASSERT_TRUE(test::pumpUntil([&] { return f.answer != nullptr; }));
    run.session->cancel();
    ASSERT_TRUE(test::pumpUntil([&] { return run.ended(); }));
    EXPECT_EQ(run.failure, "cancelled");
    f.answer(true);
    // Gives work posted by the answer time to run, so that a late success would be noticed below.
    test::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(f.store().device("P"));
    EXPECT_FALSE(run.succeeded);
}

}  // namespace
}  // namespace tarnwick
