#pragma once
// One hook event as it travels on the hook socket: a single JSON object on one
// line. Both ends use this codec: the hook tool encodes the line it builds
// (encodeHookLine), the application decodes it (HookEvent::decode).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

// A JSON value inside an event's "data". Decoding never fails: a value that
// fits no kind becomes null.
struct HookCodableValue {
    using Array = std::vector<HookCodableValue>;
    using Object = std::map<std::string, HookCodableValue, std::less<>>;
    using Null = std::monostate;

    std::variant<Null, std::string, std::int64_t, double, bool, Array, Object> value;

    bool isNull() const { return std::holds_alternative<Null>(value); }
    // The payload when the value is of that kind, else nullptr / nullopt.
    const std::string* string() const { return std::get_if<std::string>(&value); }
    std::optional<std::int64_t> integer() const;
    std::optional<double> number() const;  // int or double
    std::optional<bool> boolean() const;
    const Array* array() const { return std::get_if<Array>(&value); }
    const Object* object() const { return std::get_if<Object>(&value); }
    // Member of an object value; nullptr when absent or not an object.
    const HookCodableValue* member(std::string_view key) const;

    static HookCodableValue fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;

    bool operator==(const HookCodableValue&) const = default;
};

struct HookEvent {
    std::int64_t v = 1;
    std::string event;
    std::string agent;
    std::string sessionId;
    std::optional<std::int64_t> pid = {};
    std::optional<std::int64_t> ppid = {};
    std::optional<std::string> tty = {};
    std::optional<std::string> cwd = {};
    std::optional<std::string> paneToken = {};
    std::optional<std::string> codexThreadId = {};
    double ts = 0;
    std::optional<HookCodableValue::Object> data = {};

    // One line without its LF. Empty when it is not UTF-8 JSON holding an
    // object, when a required key is missing or null, or when any known key
    // has the wrong kind. Unknown keys are ignored; "v" is not checked.
    static std::optional<HookEvent> decode(std::string_view line);
    // Compact JSON, no LF; optional fields only when present.
    std::string encode() const;

    // The "event" (and "agent") of a line that may be cut short, read up to
    // the cut: lets the server name an over-long or late line in its log.
    struct Names {
        std::optional<std::string> event;
        std::optional<std::string> agent;
    };
    static Names peekNames(std::string_view partialLine);

    // A "data" member when data is present, else nullptr.
    const HookCodableValue* dataMember(std::string_view key) const;
    // A "data" member when it is a string, else nullptr.
    const std::string* dataString(std::string_view key) const;

    bool operator==(const HookEvent&) const = default;
};

// The sending side builds its line as ordered JSON, so the keys go out in the
// order they were set (the event name first: a receiver that has to cut a long
// line can still name the event) and null stays null.
using HookLine = nlohmann::ordered_json;

// Compact JSON plus the LF. The tool's arguments and folder are raw bytes:
// a string that is not UTF-8 goes with U+FFFD in place of its bad bytes (the
// folder exactly too, when it was put with putText), so the event still
// reaches the application, which reads only UTF-8 lines.
std::string encodeHookLine(const HookLine& line);

// The longest line, its LF included, that the application's hook server
// reads whole; a longer one is dropped there.
inline constexpr std::size_t maxHookLineBytes = 1'000'000;

}  // namespace tarnwick
