// Plays a paired phone through the signaling relay:
//
//   tarnwick-remote-viewer --relay URL --code CODE --key FILE
//                          (--register NAME MODEL | --auth DEVICE_ID)
//
// The P-256 key is read from FILE (PEM), made there when missing. It joins
// the relay as "viewer", answers the host's offer, runs the viewer's half of
// the handshake on the channel "term" and prints one JSON object per line:
// {"event": …}, {"frame": handshake frame}, {"host": host message},
// {"output": pane output}. After "accepted" every line of standard input is
// sent as one text message. TARNWICK_E2E_ICE_LOCAL gathers only 127.0.0.1.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "Tarnwick/Remote/RemoteCloudPeerWebRtc.h"
#include "TarnwickRemoteKit/DeviceIdentity.h"
#include "TarnwickRemoteKit/HandshakeFrame.h"
#include "TarnwickRemoteKit/LocalAuth.h"
#include "TarnwickRemoteKit/Net/SignalingClient.h"
#include "TarnwickRemoteKit/Net/TurnCredentialsFetcher.h"
#include "TarnwickRemoteKit/Pairing.h"

using namespace tarnwick;
using namespace tarnwick::remotekit;
using nlohmann::json;

namespace {

// Dumps without indentation, so each call gives exactly one line, and replaces invalid UTF-8 with
// U+FFFD where the default handler would throw: pane output may hold any bytes. std::endl flushes,
// so a reader on a pipe gets each event at once.
void print(const json& line) { std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl; }

// main returns this for bad arguments, and the same 64 for a pairing code that does not parse.
int usage() {
    std::cerr << "usage: tarnwick-remote-viewer --relay URL --code CODE --key FILE "
                 "(--register NAME MODEL | --auth DEVICE_ID)\n";
    return 64;
}

// The private scalar of the PEM key in `path`; a new key is written there
// (0600) when the file does not exist.
std::optional<Bytes> loadOrMakeKey(const std::string& path) {
    EVP_PKEY* key = nullptr;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    } else {
        key = EVP_EC_gen("P-256");
        // fopen creates files as 0666 less the umask, so 077 gives 0600 from the first moment. The
        // umask belongs to the whole process and is put back right after the open.
        const mode_t old = umask(077);
        FILE* out = std::fopen(path.c_str(), "w");
        umask(old);
        if (!key || !out || !PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr)) {
            if (out) std::fclose(out);
            EVP_PKEY_free(key);
            return std::nullopt;
        }
        std::fclose(out);
    }
    if (!key) return std::nullopt;
    // Must start as null: EVP_PKEY_get_bn_param then allocates the number, and BN_free below
    // releases it. BN_free accepts null when the call fails.
    BIGNUM* scalar = nullptr;
    std::optional<Bytes> out;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &scalar)) {
        Bytes bytes(32);
        // Pads on the left to the fixed 32 bytes of a P-256 scalar. A scalar that needs only 31
        // bytes comes out as 00 followed by those 31; without the padding such a key would give a
        // short array.
        if (BN_bn2binpad(scalar, bytes.data(), 32) == 32) out = bytes;
    }
    BN_free(scalar);
    EVP_PKEY_free(key);
    return out;
}

// Runs one viewer session. The relay client's events reach handle(), an offer leads to answer(),
// the channel that the host opens becomes channel_, and received() walks the handshake until
// accepted_ lets standard input through. Peer and channel callbacks go through onMain before they
// touch the session state, so that state needs no lock. The object must be owned by a shared_ptr,
// because answer() and the delegate methods call shared_from_this().
class Viewer : public RemoteDataChannelDelegate, public std::enable_shared_from_this<Viewer> {
public:
    Viewer(PairingPayload payload, P256SigningKey key, std::optional<DeviceDescriptor> registering,
           std::string deviceId, bool localIce)
        : payload_(std::move(payload)),
          key_(std::move(key)),
          registering_(std::move(registering)),
          deviceId_(std::move(deviceId)),
          localIce_(localIce) {}

    void start() {
        auto url = payload_.signalingURL("viewer");
        if (!url) return fail("no relay URL from --relay and --code");
        client_ = std::make_unique<net::SignalingClient>(QUrl(QString::fromStdString(*url)), payload_.s);
        client_->onLog = [](const std::string& line) { std::cerr << line << "\n"; };
        // Both callbacks are set before client_->start(), so no early event is lost. Capturing
        // plain `this` fits here because the viewer owns the client.
        client_->onEvent = [this](const net::SignalingClient::Event& e) {
            switch (e.kind) {
                case net::SignalingClient::Event::Kind::connected: print({{"event", "relay-open"}}); break;
                case net::SignalingClient::Event::Kind::closed:
                    print({{"event", "relay-closed"}, {"reason", e.reason}});
                    // The end of the relay connection ends the program with status 0; the reason
                    // is only in the printed line.
                    QCoreApplication::exit(0);
                    break;
                case net::SignalingClient::Event::Kind::message: handle(*e.message); break;
            }
        };
        client_->start();
        stdin_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdin_.get(), &QSocketNotifier::activated, [this] { readInput(); });
    }

    // The strong reference keeps the viewer alive until the queued call has run. The state itself
    // is not passed along: channelState() reads it when it runs.
    void dataChannelDidChangeState() override {
        onMain([self = shared_from_this()] { self->channelState(); });
    }
    // The bytes move into the queued call, which therefore does not depend on the caller's buffer.
    void dataChannelDidReceiveMessage(std::string bytes, bool isBinary) override {
        onMain([self = shared_from_this(), bytes = std::move(bytes), isBinary] { self->received(bytes, isBinary); });
    }

private:
    // Queued even when called on the main thread, so the work never runs inside the caller's
    // stack. Calls posted from one thread run in the order they were posted.
    static void onMain(std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }
    void fail(const std::string& why) {
        print({{"event", "error"}, {"reason", why}});
        QCoreApplication::exit(1);
    }

    void handle(const SignalMessage& message) {
        if (auto* offer = std::get_if<SignalMessage::Offer>(&message.value)) {
            print({{"event", "offer"}, {"application", offer->sdp.find("m=application") != std::string::npos}});
            answer(offer->sdp);
        } else if (auto* ice = std::get_if<SignalMessage::Ice>(&message.value)) {
            RemoteCloudPeer::IceCandidate c{ice->candidate, ice->sdpMid, ice->sdpMLineIndex};
            // A candidate can be applied only once the peer has the remote description, which
            // comes with the offer. Earlier ones wait in pendingIce_ until answer() has its
            // result.
            if (peer_ && answered_)
                peer_->addIceCandidate(c, [](base::Result<void>) {});
            else
                pendingIce_.push_back(c);
        } else if (auto* joined = std::get_if<SignalMessage::PeerJoined>(&message.value)) {
            print({{"event", "peer-joined"}, {"role", joined->role}});
        } else if (auto* left = std::get_if<SignalMessage::PeerLeft>(&message.value)) {
            print({{"event", "peer-left"}, {"role", left->role}});
        }
    }

    // Fetches the ICE servers first, since the connection is created with them, then builds a new
    // peer and answers the offer. An earlier peer is closed and replaced.
    void answer(const std::string& offer) {
        fetcher_.fetch(payload_, false, 5, [this, offer](std::vector<IceServer> servers) {
            if (peer_) peer_->close();
            peer_ = std::make_shared<WebRtcBinPeer>(localIce_);
            answered_ = false;
            // The viewer owns peer_ and peer_ keeps these callbacks; a strong reference in them
            // would form a cycle and neither object would be freed.
            std::weak_ptr<Viewer> weak = shared_from_this();
            peer_->onLocalIce = [weak](const RemoteCloudPeer::IceCandidate& c) {
                onMain([weak, c] {
                    if (auto self = weak.lock())
                        (void)self->client_->send(
                            SignalMessage{SignalMessage::Ice{c.candidate, c.sdpMid, c.sdpMLineIndex}});
                });
            };
            // Needs nothing from the viewer, so there is no weak pointer to lock; only the
            // printing moves to the main thread.
            peer_->onConnectionState = [](int state) {
                onMain([state] { print({{"event", "connection"}, {"state", RemoteCloudPeer::stateName(state)}}); });
            };
            peer_->onRemoteDataChannel = [weak](std::shared_ptr<RemoteDataChannel> channel) {
                if (auto self = weak.lock()) {
                    // The delegate is set right here, before the hop to the main thread, so that
                    // messages arriving meanwhile already have a receiver.
                    channel->setDelegate(self);
                    onMain([self, channel] {
                        self->channel_ = channel;
                        // Called by hand because the channel may have opened before the delegate
                        // was set, and that change would not be reported again. opened_ prevents a
                        // second line if it is.
                        self->channelState();
                    });
                }
            };
            if (auto made = peer_->createAnsweringConnection(servers); !made) return fail(made.error().detail);
            peer_->createAnswer(offer, [weak](base::Result<std::string> sdp) {
                onMain([weak, sdp] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (!sdp) return self->fail("answer: " + sdp.error().detail);
                    (void)self->client_->send(SignalMessage{SignalMessage::Answer{*sdp}});
                    // From here handle() passes candidates straight to the peer. The loop below
                    // then applies those that waited, in order of arrival; std::exchange leaves
                    // the queue empty for the next offer.
                    self->answered_ = true;
                    for (const auto& c : std::exchange(self->pendingIce_, {}))
                        self->peer_->addIceCandidate(c, [](base::Result<void>) {});
                });
            });
        });
    }

    // Turns state changes into at most one "channel-open" and one "channel-closed" line. The
    // sequence open, open, closing, closed prints just those two, and a channel that closes
    // without having opened prints nothing.
    void channelState() {
        if (!channel_) return;
        const auto state = channel_->readyState();
        if (state == RemoteDataChannel::State::open && !opened_) {
            opened_ = true;
            print({{"event", "channel-open"}});
        } else if ((state == RemoteDataChannel::State::closed || state == RemoteDataChannel::State::closing) &&
                   opened_ && !closed_) {
            closed_ = true;
            print({{"event", "channel-closed"}});
        }
    }

    // Sends nothing when the frame cannot be encoded or no channel is known yet; the caller is not
    // told.
    void sendFrame(HandshakeFrame::Value value) {
        auto text = HandshakeFrame{std::move(value)}.encode();
        if (text && channel_) (void)channel_->sendData(*text, false);
    }

    // Has two phases. Until accepted_ is set each message is taken as a handshake frame, whatever
    // isBinary says; afterwards binary messages are pane output and text messages come from the
    // host.
    void received(const std::string& bytes, bool isBinary) {
        if (accepted_) {
            if (isBinary) return print({{"output", bytes}});
            // Parsing without exceptions gives a discarded value for text that is not JSON, and
            // the text is then printed as a string: {"a":1} prints {"host":{"a":1}}, while hello
            // prints {"host":"hello"}.
            auto host = json::parse(bytes, nullptr, false);
            return print({{"host", host.is_discarded() ? json(bytes) : host}});
        }
        auto frame = HandshakeFrame::decode(bytes);
        // Printed before the check below, so the reader sees the offending frame ahead of the
        // error.
        print({{"frame", json::parse(bytes, nullptr, false)}});
        if (!frame) return fail("malformed handshake frame");
        if (auto* challenge = std::get_if<HandshakeFrame::Challenge>(&frame->value)) {
            auto nonce = LocalAuth::generateNonce();
            if (!nonce) return fail("no random source");
            // Both nonces go into the proof or signature and are printed again with "accepted", so
            // they are kept beyond this frame. Another challenge replaces them.
            viewerNonce_ = *nonce;
            hostNonce_ = challenge->hostNonce;
            // Registration proves knowledge of the pairing secret, bound to both nonces and the
            // device descriptor. A known device instead signs the nonces and the session id with
            // its private key and sends only its id, not the public key.
            if (registering_) {
                sendFrame(HandshakeFrame::RegisterRequest{
                    .device = *registering_,
                    .viewerNonce = viewerNonce_,
                    .secretProof = DeviceAuth::registrationProof(payload_.s, hostNonce_, viewerNonce_, *registering_)});
            } else {
                const std::string message =
                    DeviceAuth::authMessage(DeviceAuth::Role::auth, hostNonce_, viewerNonce_, payload_.sessionId());
                auto signature = DeviceAuth::sign(message, key_);
                if (!signature) return fail("signing failed");
                sendFrame(HandshakeFrame::AuthRequest{
                    .deviceId = deviceId_, .viewerNonce = viewerNonce_, .signature = *signature});
            }
        } else if (std::holds_alternative<HandshakeFrame::Accepted>(frame->value)) {
            // Set before the queue is flushed. Both this and readInput() run on the main thread,
            // so no newer line can overtake the queued ones.
            accepted_ = true;
            print({{"event", "accepted"}, {"viewerNonce", viewerNonce_}, {"hostNonce", hostNonce_}});
            for (const auto& line : std::exchange(queuedInput_, {})) (void)channel_->sendData(line, false);
        } else if (std::holds_alternative<HandshakeFrame::Denied>(frame->value)) {
            // Status 2 sets a refusal by the host apart from the errors that go through fail(),
            // which use 1. The frame itself was printed above.
            QCoreApplication::exit(2);
        }
    }

    // Called when standard input is readable, so the single read does not stall the event loop.
    // Lines typed before acceptance are queued and sent by received().
    void readInput() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable, so the notifier would keep firing
            // until the loop stops.
            stdin_->setEnabled(false);
            if (channel_) channel_->close();
            if (peer_) peer_->close();
            return QCoreApplication::exit(0);
        }
        input_.append(buffer, static_cast<std::size_t>(n));
        // Takes out each complete line and keeps the rest for the next read: "ab\ncd" yields "ab"
        // and leaves "cd". A line may thus span several reads and be longer than the buffer. Empty
        // lines are skipped.
        for (auto end = input_.find('\n'); end != std::string::npos; end = input_.find('\n')) {
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            if (line.empty()) continue;
            if (accepted_ && channel_)
                (void)channel_->sendData(line, false);
            else
                queuedInput_.push_back(line);
        }
    }

    PairingPayload payload_;
    P256SigningKey key_;
    // Set for --register, empty for --auth; received() picks its reply to the challenge by this.
    std::optional<DeviceDescriptor> registering_;
    std::string deviceId_;
    bool localIce_;
    std::unique_ptr<net::SignalingClient> client_;
    net::TurnCredentialsFetcher fetcher_;
    std::shared_ptr<WebRtcBinPeer> peer_;
    std::shared_ptr<RemoteDataChannel> channel_;
    std::deque<RemoteCloudPeer::IceCandidate> pendingIce_;
    // True once the current peer has produced its answer; reset for each new peer.
    bool answered_ = false;
    bool opened_ = false;
    bool closed_ = false;
    bool accepted_ = false;
    std::string hostNonce_, viewerNonce_;
    std::unique_ptr<QSocketNotifier> stdin_;
    // Bytes read from standard input that do not yet end in a newline.
    std::string input_;
    std::vector<std::string> queuedInput_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string relay, code, keyPath, name, model, authId;
    bool registering = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the value it returns. A missing value becomes an empty string, which the
        // check after the loop rejects for --relay, --code, --key and --auth.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--relay")
            relay = next();
        else if (a == "--code")
            code = next();
        else if (a == "--key")
            keyPath = next();
        else if (a == "--register") {
            registering = true;
            name = next();
            model = next();
        } else if (a == "--auth")
            authId = next();
        else
            return usage();
    }
    // The last term is true when both modes are given or neither: true == true and false == false
    // both end in usage, so exactly one of --register and --auth passes.
    if (relay.empty() || code.empty() || keyPath.empty() || (registering == !authId.empty())) return usage();
    auto payload = PairingPayload::parse(code, relay);
    if (!payload) {
        std::cerr << "not a pairing code\n";
        return 64;
    }
    payload->u = relay;
    auto scalar = loadOrMakeKey(keyPath);
    // A missing scalar is turned into an error result, so the one check below covers file trouble
    // and an unusable scalar alike.
    auto key = scalar ? P256SigningKey::fromPrivateScalar(*scalar) : base::Result<P256SigningKey>(base::Error{0, ""});
    if (!key) {
        std::cerr << "cannot read or write the key " << keyPath << "\n";
        return 1;
    }
    const Bytes publicKey = key->publicKey();
    std::string deviceId = authId;
    std::optional<DeviceDescriptor> descriptor;
    if (registering) {
        // The id is the first 16 hex characters of the SHA-256 of the public key, so the same key
        // file gives the same id on each run. It is printed below and can be passed to --auth
        // later.
        deviceId = hexString(sha256({reinterpret_cast<const char*>(publicKey.data()), publicKey.size()})).substr(0, 16);
        descriptor = DeviceDescriptor{.deviceId = deviceId, .publicKey = publicKey, .name = name, .model = model};
    }
    print({{"event", "device"}, {"deviceId", deviceId}});
    // Only the presence of the variable counts; an empty value or "0" turns it on too.
    const bool localIce = std::getenv("TARNWICK_E2E_ICE_LOCAL") != nullptr;
    auto viewer = std::make_shared<Viewer>(*payload, std::move(key).value(), descriptor, deviceId, localIce);
    viewer->start();
    return app.exec();
}
