/*
 * Keeps one WebSocket to the companion alive and answers its requests from the Source.
 * connectToCompanion opens the socket, opened checks who owns the listener before sending the
 * hello, and received passes each parsed request to handle and sends back what it returns.
 * Failures lead to teardownAndRetry, which drops the socket and schedules connectToCompanion
 * again. socket_ and retryPending_ together keep a second connection from starting, and announced_
 * holds back answers until the hello.
 */
#include "Tarnwick/Core/Companion/MendletBridge.h"

#include <unistd.h>

#include <algorithm>

#include <QTimer>
#include <QWebSocket>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Companion/LoopbackListener.h"

namespace tarnwick {

using nlohmann::json;

namespace {

void log(const std::string& line) { TWDebugLog::log("mendlet: " + line); }

// The parser stores non-negative integers as unsigned, so a value above LLONG_MAX has to be
// refused before the conversion would wrap it negative. A number written as 3.0 is a float and is
// refused as well.
std::optional<long long> integerField(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
        return std::nullopt;
    return it->get<long long>();
}

// Counts as QString stores text, so a character outside the basic plane, such as most emoji,
// counts as 2.
long long utf16Units(const std::string& text) { return QString::fromStdString(text).size(); }

}  // namespace

MendletBridge& MendletBridge::shared() {
    // Never deleted, so its destructor does not run during static destruction, when Qt may already
    // be gone.
    static auto* bridge = new MendletBridge();
    return *bridge;
}

MendletBridge::MendletBridge(QUrl url, QObject* parent)
    : QObject(parent), url_(std::move(url)), pingTimer_(new QTimer(this)) {
    pingTimer_->setInterval(pingIntervalMs);
    connect(pingTimer_, &QTimer::timeout, this, [this] {
        if (!socket_) return;
        // The last ping went unanswered for a whole interval: the companion
        // is gone without closing.
        if (pongPending_) {
            teardownAndRetry();
            return;
        }
        // Set before the ping and cleared by the pong; if it is still set at the next tick, the
        // connection is given up.
        pongPending_ = true;
        socket_->ping();
    });
    ownerCheck_ = [](quint16 port) { return loopback::listenerOwnedBy(port, ::getuid()); };
    // The bridge is the timer's context object, so a retry still waiting when the bridge is
    // destroyed is not run.
    scheduler_ = [this](int delayMs, std::function<void()> call) {
        QTimer::singleShot(delayMs, this, std::move(call));
    };
}

MendletBridge::~MendletBridge() {
    if (socket_) socket_->abort();
}

void MendletBridge::connectToCompanion() {
    // A call during the retry wait does nothing: it neither shortens the wait nor opens a second
    // socket.
    if (socket_ || retryPending_) return;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    socket_ = socket;
    connect(socket, &QWebSocket::connected, this, &MendletBridge::opened);
    connect(socket, &QWebSocket::textMessageReceived, this, &MendletBridge::received);
    // Binary messages are not answered, but they show a live peer and so reset the wait.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this] { retrySeconds_ = initialRetrySeconds; });
    connect(socket, &QWebSocket::pong, this, [this] { pongPending_ = false; });
    // One failure can raise both this signal and the error below; the first clears socket_, which
    // turns a second teardown into a no-op.
    connect(socket, &QWebSocket::disconnected, this, &MendletBridge::teardownAndRetry);
    // Qt 6.4 names the error signal "error".
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &MendletBridge::teardownAndRetry);
    socket->open(url_);
}

void MendletBridge::opened() {
    if (!socket_) return;
    const quint16 port = static_cast<quint16>(url_.port(80));
    if (!ownerCheck_(port)) {
        // Logged once per run of refusals, not at every retry; a passed check arms it again.
        if (!refusalLogged_) log("the listener on port " + std::to_string(port) + " is not ours; no hello");
        refusalLogged_ = true;
        teardownAndRetry();
        return;
    }
    refusalLogged_ = false;
    announced_ = true;
    pongPending_ = false;
    send({{"type", "hello"}, {"bundles", json::array({applicationID})}});
    pingTimer_->start();
    Q_EMIT stateChanged();
}

void MendletBridge::received(const QString& text) {
    // A message resets the wait, a mere connection does not, so a peer that accepts and closes at
    // once still meets growing delays.
    retrySeconds_ = initialRetrySeconds;
    if (!announced_) return;
    const QByteArray bytes = text.toUtf8();
    const json request = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) return;
    if (const auto reply = handle(request)) send(*reply);
}

// With nothing returned, no answer goes out at all. A known request that cannot be served still
// gets its id and "ok": true, with "unavailable" added; without a source, focusState answers
// false.
std::optional<json> MendletBridge::handle(const json& request) {
    const auto id = integerField(request, "id");
    const auto type = request.find("type");
    if (!id || type == request.end() || !type->is_string()) return std::nullopt;
    const std::string kind = type->get<std::string>();
    const std::string req = "req " + std::to_string(*id) + " ";
    json reply = {{"id", *id}, {"ok", true}};
    if (kind == "focusState") {
        const bool focused = source_ && source_->focused();
        log(req + "focusState → " + (focused ? "true" : "false"));
        reply["focused"] = focused;
    } else if (kind == "precedingText") {
        const auto fields = source_ ? source_->precedingText() : std::nullopt;
        if (!fields) {
            reply["unavailable"] = true;
            log(req + "precedingText → unavailable");
        } else {
            // update overwrites equal keys, so an "id" or "ok" from the source would replace the
            // one set above. The log line below gives only the length and confidence, not the
            // text.
            reply.update(*fields);
            if (fields->value("composing", false))
                log(req + "precedingText → composing");
            else
                log(req + "precedingText → " + std::to_string(utf16Units(fields->value("text", ""))) + " units (" +
                    fields->value("confidence", "") + ")");
        }
    } else if (kind == "targetRects") {
        // chars includes the trailing units: chars=12 and trailing=3 ask for 9 units before the
        // last 3. A missing or non-integer field counts as 0, and a count of zero or less is
        // passed on for the source to judge.
        const long long chars = integerField(request, "chars").value_or(0);
        const long long trailing = integerField(request, "trailing").value_or(0);
        long long count = 0;
        std::optional<json> payload;
        // A count that does not fit names no target.
        if (!__builtin_sub_overflow(chars, trailing, &count) && source_)
            payload = source_->targetPayload(count, trailing);
        const std::string head = "req " + std::to_string(*id) + " chars=" + std::to_string(chars) + " → ";
        if (!payload) {
            reply["unavailable"] = true;
            log(head + "unavailable");
        } else {
            reply.update(*payload);
            const auto rects = payload->find("rects");
            if (payload->value("composing", false))
                log(head + "composing");
            else
                log(head + std::to_string(rects != payload->end() ? rects->size() : 0) + " rect(s)");
        }
    } else {
        return std::nullopt;
    }
    return reply;
}

void MendletBridge::send(const json& message) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw.
    socket_->sendTextMessage(QString::fromStdString(message.dump(-1, ' ', false, json::error_handler_t::replace)));
}

void MendletBridge::teardownAndRetry() {
    if (!socket_) return;
    QWebSocket* socket = socket_;
    // Cleared first so that a nested call returns at the top. The signals are cut before abort,
    // which could otherwise report the disconnect back here, and deletion is deferred because this
    // may be running inside one of the socket's own signals.
    socket_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    pingTimer_->stop();
    announced_ = false;
    pongPending_ = false;
    // The delay is taken before doubling, so failures in a row wait 2, 4, 8, 16, 30 and then 30
    // seconds.
    const double delay = retrySeconds_;
    retrySeconds_ = std::min(2 * retrySeconds_, maxRetrySeconds);
    retryPending_ = true;
    scheduler_(static_cast<int>(delay * 1000), [this] {
        // Must be cleared before the call, or connectToCompanion would return at its guard.
        retryPending_ = false;
        connectToCompanion();
    });
    Q_EMIT stateChanged();
}

}  // namespace tarnwick
