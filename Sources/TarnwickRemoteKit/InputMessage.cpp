/*
 * Converts viewer input messages to and from JSON, names the special keys, and tests whether text
 * may be typed. Decoding does not run that test, so a text message that reads well can still be
 * refused by it.
 */
#include "TarnwickRemoteKit/InputMessage.h"

#include "TarnwickRemoteKit/EnumStrings.h"
#include "TarnwickRemoteKit/JsonSupport.h"

namespace tarnwick::remotekit {

namespace {

// Positions must match `RemoteSpecialKey`: "delete" at 4 stands for `del`, and "f1" to "f12" fill
// 13 to 24.
constexpr std::array<std::string_view, 25> specialKeys{
    "enter", "tab", "escape", "backspace", "delete", "up", "down", "left", "right", "home", "end", "pageUp", "pageDown",
    "f1",    "f2",  "f3",     "f4",        "f5",     "f6", "f7",   "f8",   "f9",    "f10",  "f11", "f12"};

}  // namespace

std::string_view rawValue(RemoteSpecialKey key) { return detail::enumRaw(specialKeys, key); }
std::optional<RemoteSpecialKey> specialKeyFromRaw(std::string_view raw) {
    return detail::enumFromRaw<RemoteSpecialKey>(specialKeys, raw);
}
bool readValue(const nlohmann::json& value, RemoteSpecialKey& out) {
    return detail::readEnum(value, out, specialKeyFromRaw);
}
void to_json(nlohmann::ordered_json& j, RemoteSpecialKey v) { j = rawValue(v); }

base::Result<InputMessage> InputMessage::fromJson(const nlohmann::json& value) {
    return detail::readFamily<InputMessage>(value, "kind");
}

base::Result<InputMessage> InputMessage::decode(std::string_view text) { return detail::parseWith(text, &fromJson); }

nlohmann::ordered_json InputMessage::toJson() const { return detail::writeTagged(value, "kind"); }

base::Result<std::string> InputMessage::encode() const { return base::dumpCompact(toJson()); }

// Bytes are compared unsigned, as a signed 0xC3 would be negative and count as a control
// character. So "é" passes, while "a" followed by a newline fails on 0x0A.
bool isTypeableText(std::string_view utf8) {
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so the
    // scalars below U+0020 and DEL are exactly these bytes.
    for (unsigned char c : utf8)
        if (c < 0x20 || c == 0x7F) return false;
    // Empty text also ends here and passes.
    return true;
}

}  // namespace tarnwick::remotekit
