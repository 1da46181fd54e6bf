/*
 * Turns the peer's own failures into errors that carry the enum value as code, such as {2,
 * "dataChannelFailed"}, and state numbers into names.
 */
#include "Tarnwick/Remote/RemoteCloudPeer.h"

namespace tarnwick {

base::Error RemoteCloudPeer::error(HostError error) {
    switch (error) {
        case HostError::peerConnectionFailed: return {static_cast<int>(error), "peerConnectionFailed"};
        case HostError::dataChannelFailed: return {static_cast<int>(error), "dataChannelFailed"};
        case HostError::noPeerConnection: return {static_cast<int>(error), "noPeerConnection"};
    }
    return {static_cast<int>(error), "unknown"};
}

std::string RemoteCloudPeer::stateName(int state) {
    static constexpr const char* names[] = {"new", "connecting", "connected", "disconnected", "failed", "closed"};
    // The table follows ConnectionState's order. A number outside it is printed: 6 gives
    // "unknown(6)".
    if (state >= 0 && state < static_cast<int>(std::size(names))) return names[state];
    return "unknown(" + std::to_string(state) + ")";
}

}  // namespace tarnwick
