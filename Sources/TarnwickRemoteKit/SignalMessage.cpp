#include "TarnwickRemoteKit/SignalMessage.h"

#include "TarnwickRemoteKit/JsonSupport.h"

namespace tarnwick::remotekit {

base::Result<SignalMessage> SignalMessage::fromJson(const nlohmann::json& value) {
    return detail::readFamily<SignalMessage>(value, "type");
}

base::Result<SignalMessage> SignalMessage::decode(std::string_view text) { return detail::parseWith(text, &fromJson); }

nlohmann::ordered_json SignalMessage::toJson() const { return detail::writeTagged(value, "type"); }

base::Result<std::string> SignalMessage::encode() const { return base::dumpCompact(toJson()); }

}  // namespace tarnwick::remotekit
