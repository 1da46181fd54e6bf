#pragma once
// What a viewer types or scrolls into the pane it watches: text, a named
// key, a character with modifiers, or a scroll. Its "kind" values never
// overlap those of `ViewerMessage`, so a frame is one or the other.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Result.h"

namespace tarnwick::remotekit {

// Modifier flags; bits beyond the four named ones are carried, not used.
struct RemoteModifiers {
    std::int64_t rawValue = 0;

    static const RemoteModifiers control;
    static const RemoteModifiers option;
    static const RemoteModifiers shift;
    static const RemoteModifiers command;

    bool contains(RemoteModifiers m) const { return (rawValue & m.rawValue) == m.rawValue; }
    bool isEmpty() const { return rawValue == 0; }
    void insert(RemoteModifiers m) { rawValue |= m.rawValue; }
    void remove(RemoteModifiers m) { rawValue &= ~m.rawValue; }
    bool isDisjoint(RemoteModifiers m) const { return (rawValue & m.rawValue) == 0; }
    friend RemoteModifiers operator|(RemoteModifiers a, RemoteModifiers b) { return {a.rawValue | b.rawValue}; }
    friend RemoteModifiers operator&(RemoteModifiers a, RemoteModifiers b) { return {a.rawValue & b.rawValue}; }
    friend RemoteModifiers operator^(RemoteModifiers a, RemoteModifiers b) { return {a.rawValue ^ b.rawValue}; }
    bool operator==(const RemoteModifiers&) const = default;
};

inline constexpr RemoteModifiers RemoteModifiers::control{1};
inline constexpr RemoteModifiers RemoteModifiers::option{2};
inline constexpr RemoteModifiers RemoteModifiers::shift{4};
inline constexpr RemoteModifiers RemoteModifiers::command{8};

enum class RemoteSpecialKey {
    enter,
    tab,
    escape,
    backspace,
    del,
    up,
    down,
    left,
    right,
    home,
    end,
    pageUp,
    pageDown,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12
};

// "delete" for `del`; exact names, any other text (another case) gives nothing.
std::string_view rawValue(RemoteSpecialKey key);
std::optional<RemoteSpecialKey> specialKeyFromRaw(std::string_view raw);

struct InputMessage {
    struct Text {
        static constexpr const char* kind = "text";
        std::string text{};
        bool operator==(const Text&) const = default;
        static void visit(auto& v, auto& m) { v("text", m.text); }
    };
    struct Key {
        static constexpr const char* kind = "key";
        RemoteSpecialKey key = RemoteSpecialKey::enter;
        RemoteModifiers modifiers{};
        bool operator==(const Key&) const = default;
        static void visit(auto& v, auto& m) {
            v("key", m.key);
            v("modifiers", m.modifiers.rawValue);
        }
    };
    struct Chord {
        static constexpr const char* kind = "chord";
        std::string character{};
        RemoteModifiers modifiers{};
        bool operator==(const Chord&) const = default;
        static void visit(auto& v, auto& m) {
            v("character", m.character);
            v("modifiers", m.modifiers.rawValue);
        }
    };
    struct Scroll {
        static constexpr const char* kind = "scroll";
        std::int64_t lines = 0;  // positive scrolls toward earlier output
        bool operator==(const Scroll&) const = default;
        static void visit(auto& v, auto& m) { v("lines", m.lines); }
    };

    using Value = std::variant<Text, Key, Chord, Scroll>;
    Value value;
    bool operator==(const InputMessage&) const = default;

    static base::Result<InputMessage> fromJson(const nlohmann::json& value);
    static base::Result<InputMessage> decode(std::string_view text);
    nlohmann::ordered_json toJson() const;
    base::Result<std::string> encode() const;
};

// The host types text only without control characters: any scalar below
// U+0020 or DEL refuses the whole text (Enter, Tab, Escape come as keys).
bool isTypeableText(std::string_view utf8);

bool readValue(const nlohmann::json& value, RemoteSpecialKey& out);
void to_json(nlohmann::ordered_json& j, RemoteSpecialKey v);

}  // namespace tarnwick::remotekit
