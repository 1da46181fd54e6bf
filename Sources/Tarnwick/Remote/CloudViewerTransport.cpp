/*
 * Carries host messages and pane output to a viewer and routes the viewer's text frames to
 * callbacks. Received frames go into the inbox on the channel's thread, and a posted task drains
 * them on the main thread. The closed flag is touched only on the main thread and makes sending
 * and closing do nothing once set.
 */
#include "Tarnwick/Remote/CloudViewerTransport.h"

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Remote/RemoteThreads.h"
#include "Tarnwick/Remote/RemoteViewerChannel.h"

namespace tarnwick {

std::shared_ptr<CloudViewerTransport> CloudViewerTransport::create(std::shared_ptr<RemoteDataChannel> channel) {
    std::shared_ptr<CloudViewerTransport> transport(new CloudViewerTransport(std::move(channel)));
    // Done after construction because the delegate is passed as a shared pointer, which a
    // constructor cannot provide for its own object.
    transport->dataChannel_->setDelegate(transport);
    return transport;
}

void CloudViewerTransport::send(const remotekit::HostMessage& message) {
    if (isClosed_) return;
    auto text = message.encode();
    if (!text) {
        TWDebugLog::log("remote-cloud: failed to encode HostMessage, dropped");
        return;
    }
    // A message the channel refuses is lost; the channel's own close tells
    // the bridge when the viewer is gone.
    (void)dataChannel_->sendData(*text, false);
}

void CloudViewerTransport::sendPTY(std::span<const std::uint8_t> bytes) {
    if (isClosed_) return;
    (void)dataChannel_->sendData({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, true);
}

void CloudViewerTransport::close() {
    if (isClosed_) return;
    // Set before the channel closes, so the state change that follows finds it set and does not
    // run onClosed.
    isClosed_ = true;
    dataChannel_->close();
}

void CloudViewerTransport::routeText(const std::string& text) {
    if (auto message = remotekit::ViewerMessage::decode(text)) {
        if (onViewerMessage) onViewerMessage(*message);
        return;
    }
    if (auto input = remotekit::InputMessage::decode(text)) {
        if (onInput) onInput(*input);
        return;
    }
    TWDebugLog::log("remote-cloud: dropped malformed text frame (not ViewerMessage/InputMessage): " +
                    viewerFramePreview(text));
}

void CloudViewerTransport::drainInbox() {
    for (const auto& frame : inbox_.drain()) routeText(frame.data);
}

void CloudViewerTransport::dataChannelDidChangeState() {
    const auto state = dataChannel_->readyState();
    if (state != RemoteDataChannel::State::closing && state != RemoteDataChannel::State::closed) return;
    // Closing and closed may each post a task; the first sets the flag and the second then stops,
    // so onClosed runs at most once. The weak pointer covers a transport destroyed in the
    // meantime.
    postToMain([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->isClosed_) return;
        self->isClosed_ = true;
        if (self->onClosed) self->onClosed();
    });
}

void CloudViewerTransport::dataChannelDidReceiveMessage(std::string bytes, bool isBinary) {
    if (isBinary) {
        TWDebugLog::log("remote-cloud: ignoring unexpected binary frame from viewer (" + std::to_string(bytes.size()) +
                        " bytes)");
        return;
    }
    // A task is posted only when the push asks for one; frames added before it runs are taken by
    // the same drain.
    if (inbox_.push({.isText = true, .data = std::move(bytes)}))
        postToMain([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drainInbox();
        });
}

}  // namespace tarnwick
