/*
 * Turns handshake frames into JSON text and back, choosing the case by the "kind" key, and maps
 * deny reasons to their wire strings.
 */
#include "TarnwickRemoteKit/HandshakeFrame.h"

#include "TarnwickRemoteKit/EnumStrings.h"
#include "TarnwickRemoteKit/JsonSupport.h"

namespace tarnwick::remotekit {

namespace {

// Looked up by enum position: `badProof` is 2 and so is its string. The size is written out, so a
// string left out would still compile and leave an empty entry at the end.
constexpr std::array<std::string_view, 6> denyReasons{"notRegistered", "revoked",         "badProof",
                                                      "userDenied",    "tooManyAttempts", "unavailable"};

}  // namespace

std::string_view rawValue(DenyReason reason) { return detail::enumRaw(denyReasons, reason); }
std::optional<DenyReason> denyReasonFromRaw(std::string_view raw) {
    return detail::enumFromRaw<DenyReason>(denyReasons, raw);
}
// A non-string or unknown reason gives false and leaves `out` unchanged; no fallback is
// substituted.
bool readValue(const nlohmann::json& value, DenyReason& out) { return detail::readEnum(value, out, denyReasonFromRaw); }
void to_json(nlohmann::ordered_json& j, DenyReason v) { j = rawValue(v); }

base::Result<HandshakeFrame> HandshakeFrame::fromJson(const nlohmann::json& value) {
    return detail::readFamily<HandshakeFrame>(value, "kind");
}

base::Result<HandshakeFrame> HandshakeFrame::decode(std::string_view text) {
    return detail::parseWith(text, &fromJson);
}

nlohmann::ordered_json HandshakeFrame::toJson() const { return detail::writeTagged(value, "kind"); }

base::Result<std::string> HandshakeFrame::encode() const { return base::dumpCompact(toJson()); }

}  // namespace tarnwick::remotekit
