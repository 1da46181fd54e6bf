#include "Tarnwick/Remote/LanHandshakeTransport.h"

#include "Tarnwick/Remote/RemoteThreads.h"

namespace tarnwick {

LanHandshakeTransport::LanHandshakeTransport(QWebSocket* socket) : socket_(socket) {
    // The opcode is not checked: a binary frame is read as a frame too (and
    // then fails to decode).
    auto frame = [this](bool isText, const QByteArray& data) {
        if (waiting_) {
            auto done = std::move(*waiting_);
            waiting_.reset();
            done(data.toStdString(), std::nullopt);
        } else {
            frames_.push_back({.isText = isText, .data = data.toStdString()});
        }
    };
    connections_.push_back(QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                            [frame](const QString& text) { frame(true, text.toUtf8()); }));
    connections_.push_back(QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                                            [frame](const QByteArray& data) { frame(false, data); }));
    connections_.push_back(QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                                            [this](QAbstractSocket::SocketError) {
                                                if (socket_) error_ = socket_->errorString().toStdString();
                                            }));
    connections_.push_back(QObject::connect(socket, &QWebSocket::disconnected, socket, [this] {
        closed_ = true;
        if (waiting_) {
            auto done = std::move(*waiting_);
            waiting_.reset();
            return done(std::nullopt, error_);
        }
        if (onConnectionLost)
            onConnectionLost(error_ ? "connection error before handshake completed: " + *error_
                                    : std::string("connection cancelled before handshake completed"));
    }));
}

LanHandshakeTransport::~LanHandshakeTransport() {
    for (auto& c : connections_) QObject::disconnect(c);
}

void LanHandshakeTransport::sendHandshakeFrame(std::string bytes, SendCompletion done) {
    std::optional<std::string> error;
    if (!socket_ || closed_ || !socket_->isValid())
        error = "not connected";
    else if (socket_->sendTextMessage(QString::fromStdString(bytes)) <= 0)
        error = socket_->errorString().toStdString();
    // Completions come later on the same thread, as a network send's would;
    // through the socket's parent (the worker), which outlives the socket,
    // so a completion is never dropped with a socket deleted meanwhile.
    QObject* context = socket_ ? (socket_->parent() ? socket_->parent() : socket_.data()) : nullptr;
    if (context)
        postTo(context, [done = std::move(done), error] { done(error); });
    else
        done(error);
}

void LanHandshakeTransport::receiveHandshakeFrame(ReceiveCompletion done) {
    if (!frames_.empty()) {
        std::string next = std::move(frames_.front().data);
        frames_.pop_front();
        return done(std::move(next), std::nullopt);
    }
    if (closed_ || !socket_) return done(std::nullopt, error_);
    waiting_ = std::move(done);
}

void LanHandshakeTransport::cancelHandshake() {
    waiting_.reset();
    onConnectionLost = nullptr;
    // close() sends what is queued (a denied frame) before the close frame.
    if (socket_ && !closed_) socket_->close();
}

std::deque<ViewerFrameInbox::Frame> LanHandshakeTransport::release() {
    for (auto& c : connections_) QObject::disconnect(c);
    connections_.clear();
    waiting_.reset();
    onConnectionLost = nullptr;
    return std::exchange(frames_, {});
}

}  // namespace tarnwick
