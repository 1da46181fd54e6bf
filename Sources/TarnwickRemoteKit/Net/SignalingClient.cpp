#include "TarnwickRemoteKit/Net/SignalingClient.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebSocket>

#include <cmath>

#include "TarnwickRemoteKit/Net/QtClock.h"

namespace tarnwick::remotekit::net {

SignalingClient::SignalingClient(QUrl url, std::string bearerSecret, Clock* clock, QObject* parent)
    : QObject(parent), url_(std::move(url)), bearerSecret_(std::move(bearerSecret)) {
    if (!clock) {
        ownClock_ = std::make_unique<QtClock>();
        clock = ownClock_.get();
    }
    clock_ = clock;
    lastActivity_ = clock_->now();
}

SignalingClient::~SignalingClient() {
    streamEnded_ = true;
    teardown();
}

void SignalingClient::start() {
    if (started_ || finished_) return;
    started_ = true;
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_->setMaxAllowedIncomingMessageSize(static_cast<quint64>(maxIncomingMessageBytes));
    QObject::connect(socket_, &QWebSocket::connected, this, &SignalingClient::handleOpen);
    QObject::connect(socket_, &QWebSocket::disconnected, this, &SignalingClient::handleDisconnected);
    // Qt 6.4 names the signal error(); errorOccurred() came later.
    QObject::connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     [this](QAbstractSocket::SocketError error) {
                         handleError(static_cast<int>(error), socket_ ? socket_->errorString() : QString());
                     });
    QObject::connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        markActivity();
        handleText(text.toUtf8());
    });
    QObject::connect(socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
        markActivity();
        // Read as UTF-8 with invalid sequences replaced.
        handleText(QString::fromUtf8(bytes).toUtf8());
    });
    QObject::connect(socket_, &QWebSocket::pong, this, [this](quint64, const QByteArray&) { markActivity(); });

    QNetworkRequest request(url_);
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(bearerSecret_));
    markActivity();
    log("signaling: connecting to " + url_.toString(QUrl::FullyEncoded).toStdString());
    // QWebSocket has no opening time limit of its own.
    openTimer_ = clock_->schedule(openTimeout, false, [this] {
        if (!opened_)
            finish("failed to open: error=QAbstractSocket#" + std::to_string(QAbstractSocket::SocketTimeoutError) +
                   " opening handshake timed out");
    });
    socket_->open(request);
}

void SignalingClient::markActivity() { lastActivity_ = clock_->now(); }

void SignalingClient::handleOpen() {
    if (opened_ || finished_) return;
    opened_ = true;
    openTimer_.reset();
    markActivity();
    log("signaling: open");
    yield(Event{.kind = Event::Kind::connected, .message = std::nullopt, .reason = {}});
    pingTimer_ = clock_->schedule(pingInterval, true, [this] {
        // A ping error is ignored; only a pong counts as activity.
        if (socket_) socket_->ping();
    });
    watchdogTimer_ = clock_->schedule(watchdogInterval, true, [this] { checkWatchdog(); });
}

void SignalingClient::checkWatchdog() {
    if (clock_->now() - lastActivity_ > readTimeout)
        finish("read timeout (" + std::to_string(static_cast<long long>(readTimeout)) + "s)");
}

void SignalingClient::handleText(const QByteArray& utf8) {
    auto message = SignalMessage::decode(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!message) {
        // Dropped: a relay speaking a newer format must not end the session.
        log("signaling: unparsable message (" + std::to_string(utf8.size()) + " bytes)");
        return;
    }
    yield(Event{.kind = Event::Kind::message, .message = std::move(*message), .reason = {}});
}

std::string SignalingClient::statusDetail() const {
    // QWebSocket reports a refused upgrade only in its error text.
    static const QRegularExpression status(QStringLiteral("status code:?\\s*(\\d{3})"),
                                           QRegularExpression::CaseInsensitiveOption);
    auto match = status.match(lastError_);
    if (!match.hasMatch()) return {};
    return "http=" + match.captured(1).toStdString() + " ";
}

void SignalingClient::handleError(int code, const QString& description) {
    if (finished_) return;
    lastError_ = description;
    std::string detail =
        statusDetail() + "error=QAbstractSocket#" + std::to_string(code) + " " + description.toStdString();
    finish((opened_ ? "connection lost: " : "failed to open: ") + detail);
}

void SignalingClient::handleDisconnected() {
    if (finished_) return;
    // A refused connection may report its disconnection before its error.
    if (socket_ && socket_->error() != QAbstractSocket::UnknownSocketError)
        return handleError(static_cast<int>(socket_->error()), socket_->errorString());
    if (!opened_) {
        // The error of a refused connection can follow its disconnection in
        // the same turn of the event loop; it names the cause, so it wins.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (socket_ && socket_->error() != QAbstractSocket::UnknownSocketError)
                    return handleError(static_cast<int>(socket_->error()), socket_->errorString());
                finish("failed to open: " + statusDetail() + "(no error, but never opened)");
            },
            Qt::QueuedConnection);
        return;
    }
    std::string detail;
    if (socket_ && socket_->closeCode() != QWebSocketProtocol::CloseCodeNormal)
        detail = "close=" + std::to_string(socket_->closeCode()) + " " + socket_->closeReason().toStdString();
    finish("connection lost: " + detail);
}

void SignalingClient::finish(const std::string& reason) {
    if (finished_) return;
    finished_ = true;
    log("signaling: finished \u2014 " + reason);
    yield(Event{.kind = Event::Kind::closed, .message = std::nullopt, .reason = reason});
    teardown();
}

void SignalingClient::teardown() {
    openTimer_.reset();
    pingTimer_.reset();
    watchdogTimer_.reset();
    if (QWebSocket* socket = socket_) {
        socket_ = nullptr;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close(QWebSocketProtocol::CloseCodeNormal);
        else
            socket->abort();
        socket->deleteLater();
    }
}

base::Result<void> SignalingClient::send(const SignalMessage& message) {
    if (!socket_) return base::Error{cancelledError, "cancelled"};
    if (socket_->state() != QAbstractSocket::ConnectedState) return base::Error{cancelledError, "not connected yet"};
    auto text = message.encode();
    if (!text) return text.error();
    socket_->sendTextMessage(QString::fromStdString(*text));
    return {};
}

void SignalingClient::close() { finish("closed by caller"); }

void SignalingClient::log(const std::string& line) {
    if (onLog) onLog(line);
}

void SignalingClient::yield(Event event) {
    if (streamEnded_) return;
    if (event.kind == Event::Kind::closed) streamEnded_ = true;
    pending_.push_back(std::move(event));
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(this, &SignalingClient::deliver, Qt::QueuedConnection);
}

void SignalingClient::deliver() {
    deliveryScheduled_ = false;
    QPointer<SignalingClient> self(this);
    while (self && !pending_.empty()) {
        Event event = std::move(pending_.front());
        pending_.pop_front();
        if (onEvent) onEvent(event);
    }
}

}  // namespace tarnwick::remotekit::net
