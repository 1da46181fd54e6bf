#pragma once
// Where remote viewing reaches the outside world. The relay receives the
// pairing secret as its bearer credential, so its base URL belongs to the
// relay's operator; the STUN server learns only addresses.

#include <string_view>

namespace tarnwick::remotekit {

// The relay base the host writes into a pairing payload (no trailing slash).
inline constexpr std::string_view defaultRelayURL = "wss://relay.tarnwick.invalid";
// The public STUN server of the STUN-only list.
inline constexpr std::string_view publicStunURL = "stun:stun.l.google.com:19302";

}  // namespace tarnwick::remotekit
