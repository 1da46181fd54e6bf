/*
 * Carries messages between a viewer's socket on the worker thread and the bridge on the main
 * thread. Incoming text goes from received into the inbox, and drainInbox passes it to route,
 * which picks the callback; outgoing data is prepared on the main thread and posted to the socket.
 * Both ways of closing share isClosed_, used on the main thread only, so onClosed runs at most
 * once and not after the bridge's own close.
 */
#include "Tarnwick/Remote/RemoteViewerChannel.h"

#include <QByteArray>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Remote/RemoteThreads.h"

namespace tarnwick {

namespace {

void logBinaryFrame(std::size_t size) {
    TWDebugLog::log("remote: ignoring unexpected binary frame from viewer (" + std::to_string(size) + " bytes)");
}

}  // namespace

std::string viewerFramePreview(const std::string& text) {
    // The cut counts bytes and may split a character: a three-byte one starting at offset 199
    // leaves a single byte, which decodes to the replacement character.
    const QByteArray head = QByteArray::fromStdString(text.substr(0, 200));
    return QString::fromUtf8(head).toStdString();
}

std::shared_ptr<RemoteViewerChannel> RemoteViewerChannel::create(QWebSocket* socket) {
    // The constructor is private, which rules out make_shared; a shared owner is needed because
    // attach calls shared_from_this.
    return std::shared_ptr<RemoteViewerChannel>(new RemoteViewerChannel(socket));
}

RemoteViewerChannel::RemoteViewerChannel(QWebSocket* socket) : socket_(socket) {}

RemoteViewerChannel::~RemoteViewerChannel() = default;

void RemoteViewerChannel::attach(std::deque<ViewerFrameInbox::Frame> early) {
    QWebSocket* socket = socket_;
    // The adoption was posted earlier, so this close reaches the main thread after it, when
    // onClosed can be set.
    if (!socket) return postToMain([self = shared_from_this()] { self->closeByItself(); });
    // Raises the small limit that the listener set for the handshake.
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    // Weak, so the socket's connections do not keep a channel alive that its owner has let go.
    std::weak_ptr<RemoteViewerChannel> weak = weak_from_this();
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
        if (auto self = weak.lock()) self->received(text.toStdString());
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                     [](const QByteArray& data) { logBinaryFrame(static_cast<std::size_t>(data.size())); });
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
        [weak, socket](QAbstractSocket::SocketError) {
            // A peer that just hung up is a plain close, not a failure.
            if (socket->error() != QAbstractSocket::RemoteHostClosedError)
                TWDebugLog::log("remote: viewer connection failed: " + socket->errorString().toStdString());
            // An error is often followed by disconnected; the second closeByItself finds isClosed_
            // set and does nothing.
            if (auto self = weak.lock()) postToMain([self] { self->closeByItself(); });
        });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [weak] {
        if (auto self = weak.lock()) postToMain([self] { self->closeByItself(); });
    });
    // Handlers are connected but cannot run until this thread returns to its event loop, so early
    // frames enter the inbox ahead of newer ones.
    for (auto& frame : early) {
        if (frame.isText)
            received(std::move(frame.data));
        else
            logBinaryFrame(frame.data.size());
    }
    // A socket that dropped before the handlers were connected will not signal again, so the close
    // is reported here.
    if (socket->state() != QAbstractSocket::ConnectedState)
        postToMain([self = shared_from_this()] { self->closeByItself(); });
}

void RemoteViewerChannel::received(std::string text) {
    // If three frames arrive before the main thread drains, push gives true, false, false: one
    // post is made and one drain takes all three.
    if (inbox_.push({.isText = true, .data = std::move(text)}))
        postToMain([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drainInbox();
        });
}

void RemoteViewerChannel::drainInbox() {
    if (isClosed_) return;
    // The inbox lock is released before routing, so the worker can add frames while callbacks run;
    // those schedule a drain of their own.
    for (const auto& frame : inbox_.drain()) {
        // A callback may have closed the channel, and the rest of the batch is then dropped.
        if (isClosed_) return;
        if (frame.isText) route(frame.data);
    }
}

void RemoteViewerChannel::route(const std::string& text) {
    // Input is tried first, so text that decodes as both kinds counts as input. A decoded message
    // without a callback is dropped silently.
    if (auto input = remotekit::InputMessage::decode(text)) {
        if (onInput) onInput(*input);
        return;
    }
    if (auto message = remotekit::ViewerMessage::decode(text)) {
        if (onViewerMessage) onViewerMessage(*message);
        return;
    }
    TWDebugLog::log("remote: dropped malformed text frame (not ViewerMessage/InputMessage): " +
                    viewerFramePreview(text));
}

void RemoteViewerChannel::closeByItself() {
    if (isClosed_) return;
    // Set before onClosed runs, so a close called from inside it returns at once.
    isClosed_ = true;
    if (QWebSocket* socket = socket_) postTo(socket, [socket] { socket->close(); });
    if (onClosed) onClosed();
}

void RemoteViewerChannel::close() {
    if (isClosed_) return;
    isClosed_ = true;
    QPointer<QWebSocket> socket = socket_;
    if (socket)
        postTo(socket, [socket] {
            if (socket) socket->close();
        });
}

void RemoteViewerChannel::send(const remotekit::HostMessage& message) {
    if (isClosed_ || !socket_) return;
    auto text = message.encode();
    if (!text) {
        TWDebugLog::log("remote: failed to encode HostMessage, dropped");
        return;
    }
    QPointer<QWebSocket> socket = socket_;
    // Encoded text is captured by value, as the message reference may not outlive this call. Posts
    // to one socket run in order, so messages and pane output leave in the order they were sent.
    postTo(socket, [socket, weak = weak_from_this(), text = QString::fromStdString(*text)] {
        if (!socket) return;
        // A result of zero or less closes the channel only if the connection is gone as well.
        if (socket->sendTextMessage(text) <= 0 && socket->state() != QAbstractSocket::ConnectedState) {
            TWDebugLog::log("remote: send failed, closing viewer channel: " + socket->errorString().toStdString());
            if (auto self = weak.lock()) postToMain([self] { self->closeByItself(); });
        }
    });
}

void RemoteViewerChannel::sendPTY(std::span<const std::uint8_t> bytes) {
    if (isClosed_ || !socket_) return;
    QPointer<QWebSocket> socket = socket_;
    // Copies the bytes, since the span's memory belongs to the caller and the send happens later
    // on another thread.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    postTo(socket, [socket, weak = weak_from_this(), data] {
        if (!socket) return;
        if (socket->sendBinaryMessage(data) <= 0 && socket->state() != QAbstractSocket::ConnectedState) {
            TWDebugLog::log("remote: send failed, closing viewer channel: " + socket->errorString().toStdString());
            if (auto self = weak.lock()) postToMain([self] { self->closeByItself(); });
        }
    });
}

}  // namespace tarnwick
