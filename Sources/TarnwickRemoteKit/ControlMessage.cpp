/*
 * Turns host and viewer control messages into JSON text and back. Incoming text runs from decode
 * through detail::parseWith into fromJson, which hands detail::readFamily the tag name "kind";
 * outgoing values run from toJson through detail::writeTagged to the compact dump in encode. The
 * enum string tables serve both directions, and the readValue and to_json overloads supply the
 * JSON forms of enums, panes and chips to the generic helpers. No state is kept between calls.
 */
#include "TarnwickRemoteKit/ControlMessage.h"

#include <cmath>
#include <functional>

#include "TarnwickRemoteKit/EnumStrings.h"
#include "TarnwickRemoteKit/JsonSupport.h"

namespace tarnwick::remotekit {

namespace {

using detail::Json;
using detail::OrderedJson;

// The tables hold strings without their enumerators, so position is the link: failureAdvice has
// value 1 and its string sits at index 1. Reordering one side alone would change what goes over
// the wire.
constexpr std::array<std::string_view, 3> ghostSources{"history", "failureAdvice", "agentReply"};
constexpr std::array<std::string_view, 4> detachReasons{"viewerRequested", "hostRequested", "disconnected",
                                                        "paneClosed"};
constexpr std::array<std::string_view, 2> acceptModes{"full", "word"};

base::Result<RemoteChip> chipFromJson(const Json& value) {
    if (!value.is_object()) return base::Error{base::recordDecodeError, "chip is not an object"};
    base::FieldReader reader(value);
    RemoteChip chip;
    reader("id", chip.id);
    reader("label", chip.label);
    // The reader gathers the outcome of the calls above, so one test after the last field covers
    // them; a half-filled chip is dropped.
    if (!reader.ok()) return *reader.error();
    return chip;
}

// Rejects NaN and both infinities; an empty list passes.
bool panesAreFinite(const std::vector<RemotePaneInfo>& panes) {
    for (const auto& p : panes)
        if (!std::isfinite(p.agentPresentationObservedAt)) return false;
    return true;
}

}  // namespace

std::string_view rawValue(RemoteGhostSource v) { return detail::enumRaw(ghostSources, v); }
std::string_view rawValue(RemoteDetachReason v) { return detail::enumRaw(detachReasons, v); }
std::string_view rawValue(RemoteAcceptMode v) { return detail::enumRaw(acceptModes, v); }
std::optional<RemoteGhostSource> ghostSourceFromRaw(std::string_view raw) {
    return detail::enumFromRaw<RemoteGhostSource>(ghostSources, raw);
}
std::optional<RemoteDetachReason> detachReasonFromRaw(std::string_view raw) {
    return detail::enumFromRaw<RemoteDetachReason>(detachReasons, raw);
}
std::optional<RemoteAcceptMode> acceptModeFromRaw(std::string_view raw) {
    return detail::enumFromRaw<RemoteAcceptMode>(acceptModes, raw);
}

// Adapters for the generic readers: the enum forms go through the same raw-string lookups that
// callers can use, the list forms through one element parser per type.
bool readValue(const Json& value, RemoteGhostSource& out) { return detail::readEnum(value, out, ghostSourceFromRaw); }
bool readValue(const Json& value, RemoteDetachReason& out) { return detail::readEnum(value, out, detachReasonFromRaw); }
bool readValue(const Json& value, RemoteAcceptMode& out) { return detail::readEnum(value, out, acceptModeFromRaw); }
bool readValue(const Json& value, std::vector<RemotePaneInfo>& out) {
    return detail::readArray(value, out, &RemotePaneInfo::fromJson);
}
bool readValue(const Json& value, std::vector<RemoteChip>& out) { return detail::readArray(value, out, chipFromJson); }

// Enums are written as their table strings, not as numbers, so what is written here is what the
// matching readValue looks up.
void to_json(OrderedJson& j, RemoteGhostSource v) { j = rawValue(v); }
void to_json(OrderedJson& j, RemoteDetachReason v) { j = rawValue(v); }
void to_json(OrderedJson& j, RemoteAcceptMode v) { j = rawValue(v); }
void to_json(OrderedJson& j, const RemotePaneInfo& v) { j = v.toJson(); }
void to_json(OrderedJson& j, const RemoteChip& v) { j = OrderedJson{{"id", v.id}, {"label", v.label}}; }

base::Result<RemotePaneInfo> RemotePaneInfo::fromJson(const Json& value) {
    if (!value.is_object()) return base::Error{base::recordDecodeError, "pane is not an object"};
    base::FieldReader reader(value);
    RemotePaneInfo pane;
    reader("id", pane.id);
    reader("title", pane.title);
    reader("cwd", pane.cwd);
    reader("branch", pane.branch);
    reader("agent", pane.agent);
    // Older hosts leave these out; an agent pane then shows the agent's logo.
    std::optional<std::string> icon, activity;
    // Read into optionals rather than into the pane, so that a missing value can be told from a
    // given one when the defaults are chosen below.
    std::optional<std::int64_t> revision;
    std::optional<double> observedAt;
    reader("icon", icon);
    reader("agentActivity", activity);
    reader("agentSprite", pane.agentSprite);
    reader("agentPresentationRevision", revision);
    reader("agentPresentationObservedAt", observedAt);
    reader("unread", pane.unread);
    // Must precede the defaults: they depend on pane.agent, which is meaningful only after a read
    // without errors.
    if (!reader.ok()) return *reader.error();
    // The fallback depends on whether an agent is present. With agent "codex" and neither field
    // sent, the pane gets "agent" and "logo"; with no agent it gets "terminal" and "inactive". A
    // sent empty string is kept, because value_or tests presence, not content.
    pane.icon = icon.value_or(pane.agent ? "agent" : "terminal");
    pane.agentActivity = activity.value_or(pane.agent ? "logo" : "inactive");
    pane.agentPresentationRevision = revision.value_or(0);
    pane.agentPresentationObservedAt = observedAt.value_or(0);
    return pane;
}

// The names must match those in fromJson. Finiteness of the time is not tested here but one level
// up, in HostMessage::toJson.
OrderedJson RemotePaneInfo::toJson() const {
    base::FieldWriter w;
    w("id", id);
    w("title", title);
    w("cwd", cwd);
    w("branch", branch);
    w("agent", agent);
    w("icon", icon);
    w("agentActivity", agentActivity);
    w("agentSprite", agentSprite);
    w("agentPresentationRevision", agentPresentationRevision);
    w("agentPresentationObservedAt", agentPresentationObservedAt);
    w("unread", unread);
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // JSON object would be copied.
    return std::move(w.object);
}

base::Result<HostMessage> HostMessage::fromJson(const Json& value) {
    return detail::readFamily<HostMessage>(value, "kind");
}

base::Result<HostMessage> HostMessage::decode(std::string_view text) { return detail::parseWith(text, &fromJson); }

base::Result<OrderedJson> HostMessage::toJson() const {
    // A non-finite time has no JSON number; the writer would put null there.
    bool finite = std::visit(
        [](const auto& c) {
            // Picks the alternatives by the presence of a member called panes, here Hello and
            // Panes; the others compile down to true.
            if constexpr (requires { c.panes; }) return panesAreFinite(c.panes);
            return true;
        },
        value);
    // One bad pane fails the whole message; the other panes are not sent without it.
    if (!finite) return base::Error{base::recordEncodeError, "agentPresentationObservedAt is not finite"};
    return detail::writeTagged(value, "kind");
}

base::Result<std::string> HostMessage::encode() const {
    // The error is passed on before dumping, so no text is produced for a message that toJson
    // refuses.
    auto object = toJson();
    if (!object) return object.error();
    return base::dumpCompact(*object);
}

base::Result<ViewerMessage> ViewerMessage::fromJson(const Json& value) {
    return detail::readFamily<ViewerMessage>(value, "kind");
}

base::Result<ViewerMessage> ViewerMessage::decode(std::string_view text) { return detail::parseWith(text, &fromJson); }

// Needs no finiteness test, unlike the host side: no viewer message has a floating-point field.
OrderedJson ViewerMessage::toJson() const { return detail::writeTagged(value, "kind"); }

base::Result<std::string> ViewerMessage::encode() const { return base::dumpCompact(toJson()); }

}  // namespace tarnwick::remotekit

std::size_t std::hash<tarnwick::remotekit::RemotePaneInfo>::operator()(
    const tarnwick::remotekit::RemotePaneInfo& p) const noexcept {
    // Covers the same eleven fields that the defaulted operator== compares. A field added to the
    // pane may be left out here at the cost of more collisions, but a field that equality ignores
    // must never be mixed in.
    std::size_t h = 0;
    // The running hash is shifted into each step, so order counts: swapping id and title normally
    // gives another result.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // The added 1 keeps a present string whose hash is 0 apart from an absent one, which mixes 0.
    auto optional = [&](const std::optional<std::string>& s) { mix(s ? std::hash<std::string>{}(*s) + 1 : 0); };
    mix(std::hash<std::string>{}(p.id));
    mix(std::hash<std::string>{}(p.title));
    optional(p.cwd);
    optional(p.branch);
    optional(p.agent);
    mix(std::hash<std::string>{}(p.icon));
    mix(std::hash<std::string>{}(p.agentActivity));
    optional(p.agentSprite);
    mix(std::hash<std::int64_t>{}(p.agentPresentationRevision));
    // Equal numbers hash alike: 0.0 and -0.0 compare equal.
    mix(p.agentPresentationObservedAt == 0 ? 0 : std::hash<double>{}(p.agentPresentationObservedAt));
    mix(std::hash<bool>{}(p.unread));
    return h;
}
