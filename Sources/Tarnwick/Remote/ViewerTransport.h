#pragma once
// An authorised viewer connection as the bridge uses it. Main thread; the
// callbacks run there too, and onClosed only when the connection closed by
// itself (never after the bridge's own close).

#include <cstdint>
#include <functional>
#include <span>

#include "TarnwickRemoteKit/ControlMessage.h"
#include "TarnwickRemoteKit/InputMessage.h"

namespace tarnwick {

class ViewerTransport {
public:
    virtual ~ViewerTransport() = default;
    virtual void send(const remotekit::HostMessage& message) = 0;
    virtual void sendPTY(std::span<const std::uint8_t> bytes) = 0;
    std::function<void(const remotekit::ViewerMessage&)> onViewerMessage;
    std::function<void(const remotekit::InputMessage&)> onInput;
    std::function<void()> onClosed;
    // Idempotent.
    virtual void close() = 0;
};

}  // namespace tarnwick
