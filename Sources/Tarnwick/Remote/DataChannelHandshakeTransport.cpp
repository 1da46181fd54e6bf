/*
 * Moves handshake frames between the data channel and one waiting completion. Public calls and
 * channel notifications are posted to the queue, so the shared fields are touched there without a
 * lock; the posted work holds a shared_ptr to the transport and keeps it alive until it has run.
 * An incoming frame goes to the pending receive if there is one, else into the one-frame buffer,
 * which the next receive or drainBufferedFrame() empties. Closing or cancelling sets closed_ for
 * good and fails the pending receive.
 */
#include "Tarnwick/Remote/DataChannelHandshakeTransport.h"

#include <QThread>

#include "Tarnwick/Remote/RemoteThreads.h"

namespace tarnwick {

std::shared_ptr<DataChannelHandshakeTransport> DataChannelHandshakeTransport::create(
    std::shared_ptr<RemoteDataChannel> channel, QObject* queue) {
    std::shared_ptr<DataChannelHandshakeTransport> transport(
        new DataChannelHandshakeTransport(std::move(channel), queue));
    // Done here and not in the constructor, because a shared_ptr to the transport exists only once
    // construction is over.
    transport->dataChannel_->setDelegate(transport);
    return transport;
}

DataChannelHandshakeTransport::DataChannelHandshakeTransport(std::shared_ptr<RemoteDataChannel> channel, QObject* queue)
    : dataChannel_(std::move(channel)), queue_(queue) {}

void DataChannelHandshakeTransport::sendHandshakeFrame(std::string bytes, SendCompletion done) {
    postTo(queue_, [self = shared_from_this(), bytes = std::move(bytes), done = std::move(done)] {
        if (self->closed_ || self->dataChannel_->readyState() != RemoteDataChannel::State::open)
            return done(std::string(notOpen));
        if (!self->dataChannel_->sendData(bytes, false)) return done(std::string(sendFailed));
        done(std::nullopt);
    });
}

void DataChannelHandshakeTransport::receiveHandshakeFrame(ReceiveCompletion done) {
    postTo(queue_, [self = shared_from_this(), done = std::move(done)] {
        // Looked at before closed_, so a frame that came in just ahead of the close is still
        // handed over.
        if (self->bufferedFrame_) {
            auto frame = std::exchange(self->bufferedFrame_, std::nullopt);
            return done(std::move(frame), std::nullopt);
        }
        if (self->closed_) return done(std::nullopt, std::string(channelClosed));
        // A second wait replaces the first, which is never called.
        self->pendingReceive_ = std::move(done);
    });
}

void DataChannelHandshakeTransport::cancelHandshake() {
    postTo(queue_, [self = shared_from_this()] {
        self->closed_ = true;
        // The slot is emptied before the completion runs, so a new wait registered from inside it
        // is not wiped afterwards.
        if (auto pending = std::exchange(self->pendingReceive_, std::nullopt))
            (*pending)(std::nullopt, std::string(cancelled));
    });
}

std::optional<std::string> DataChannelHandshakeTransport::drainBufferedFrame() {
    std::optional<std::string> frame;
    auto take = [&] { frame = std::exchange(bufferedFrame_, std::nullopt); };
    // A blocking queued call made from the queue's own thread would wait for itself forever, hence
    // the direct call there.
    if (QThread::currentThread() == queue_->thread())
        take();
    else
        QMetaObject::invokeMethod(queue_, take, Qt::BlockingQueuedConnection);
    return frame;
}

void DataChannelHandshakeTransport::dataChannelDidChangeState() {
    postTo(queue_, [self = shared_from_this()] {
        // This is the state when the posted work runs, not when the notification came. Two quick
        // notifications can both read open, and openFired_ lets only the first run onOpen.
        switch (self->dataChannel_->readyState()) {
            case RemoteDataChannel::State::closing:
            case RemoteDataChannel::State::closed:
                self->closed_ = true;
                if (auto pending = std::exchange(self->pendingReceive_, std::nullopt))
                    (*pending)(std::nullopt, std::string(channelClosed));
                break;
            case RemoteDataChannel::State::open:
                if (self->openFired_ || self->closed_) break;
                self->openFired_ = true;
                if (self->onOpen) self->onOpen();
                break;
            case RemoteDataChannel::State::connecting: break;
        }
    });
}

void DataChannelHandshakeTransport::dataChannelDidReceiveMessage(std::string bytes, bool) {
    postTo(queue_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        if (auto pending = std::exchange(self->pendingReceive_, std::nullopt))
            return (*pending)(std::move(bytes), std::nullopt);
        self->bufferedFrame_ = std::move(bytes);
    });
}

}  // namespace tarnwick
