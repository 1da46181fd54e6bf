#pragma once
// Names on Linux are bytes (folders, files, titles, branches, environment
// strings), and a JSON string must be UTF-8. A record keeps such a field
// readable and exact at once: the field itself holds the text with each byte
// that is not part of valid UTF-8 replaced by U+FFFD, which every reader,
// older ones too, takes as ordinary text; the record's "exactBytes" object
// holds the same field again with those bytes, and every "%", written %XX.
// Text that is valid UTF-8 is written as it always was, with no entry. A
// reader that knows the convention puts the bytes back, and only when the
// entry repairs to the field's own text, so a stale or edited entry never
// replaces a field. Nothing here throws.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickBase/Utf8.h"

namespace tarnwick::base {

inline constexpr const char* exactBytesKey = "exactBytes";

bool isUtf8(std::string_view text);
// Valid UTF-8 unchanged but "%" as "%25"; every other byte as %XX.
std::string escapeBytes(std::string_view bytes);
// The inverse; none for a "%" not followed by two hex digits.
std::optional<std::string> unescapeBytes(std::string_view escaped);

// JSON text with each \uXXXX escape of half a surrogate pair (one without
// its other half) written \ufffd; everything else unchanged. JavaScript
// writers (the agents' hook payloads and files) escape a string cut inside a
// pair that way, and the parser refuses the whole document for it.
std::string withLoneSurrogatesReplaced(std::string_view json);
// A document of the agents' files or hooks: parsed with such halves read as
// U+FFFD (copied only when it holds one); discarded when it is no JSON.
nlohmann::json parseAgentJson(std::string_view json);

// Any value as JSON text, compact for indent -1; strings that are not UTF-8
// are written with U+FFFD instead of throwing (for peers that take text).
template <typename Json>
std::string dumpRepaired(const Json& value, int indent = -1) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

namespace jsonbytes {

template <typename Json>
void dropEntry(Json& object, const std::string& key) {
    if (auto it = object.find(exactBytesKey); it != object.end() && it->is_object()) {
        it->erase(key);
        if (it->empty()) object.erase(it);
    }
}

template <typename Json>
const Json* entry(const Json& object, const std::string& key) {
    const auto entries = object.find(exactBytesKey);
    if (entries == object.end() || !entries->is_object()) return nullptr;
    const auto it = entries->find(key);
    return it == entries->end() ? nullptr : &*it;
}

// The field's text when it is a string.
template <typename Json>
const std::string* fieldText(const Json& value) {
    return value.is_string() ? &value.template get_ref<const std::string&>() : nullptr;
}

std::map<std::string, std::string> repairedMap(const std::map<std::string, std::string>& values);

}  // namespace jsonbytes

// object[key] = value, with the exact bytes kept when it is not UTF-8.
template <typename Json>
void putText(Json& object, const std::string& key, std::string_view value) {
    if (isUtf8(value)) {
        object[key] = std::string(value);
        jsonbytes::dropEntry(object, key);
        return;
    }
    object[key] = repairUtf8(value);
    object[exactBytesKey][key] = escapeBytes(value);
}

template <typename Json>
void putTexts(Json& object, const std::string& key, const std::vector<std::string>& values) {
    bool exact = true;
    for (const auto& v : values) exact = exact && isUtf8(v);
    if (exact) {
        object[key] = values;
        jsonbytes::dropEntry(object, key);
        return;
    }
    Json repaired = Json::array(), escaped = Json::array();
    for (const auto& v : values) {
        repaired.push_back(repairUtf8(v));
        escaped.push_back(escapeBytes(v));
    }
    object[key] = std::move(repaired);
    object[exactBytesKey][key] = std::move(escaped);
}

template <typename Json>
void putTextMap(Json& object, const std::string& key, const std::map<std::string, std::string>& values) {
    bool exact = true;
    for (const auto& [k, v] : values) exact = exact && isUtf8(k) && isUtf8(v);
    if (exact) {
        object[key] = values;
        jsonbytes::dropEntry(object, key);
        return;
    }
    // Two names may repair to one key: the field keeps the last, as a reader
    // that rebuilds it from the entry does.
    Json escaped = Json::object();
    for (const auto& [k, v] : values) escaped[escapeBytes(k)] = escapeBytes(v);
    object[key] = jsonbytes::repairedMap(values);
    object[exactBytesKey][key] = std::move(escaped);
}

// The exact bytes of the string object[key] when the record keeps them;
// none when it keeps none (the field's own text is then exact).
template <typename Json>
std::optional<std::string> exactText(const Json& object, const std::string& key) {
    const Json* kept = jsonbytes::entry(object, key);
    const auto field = object.find(key);
    if (!kept || field == object.end()) return std::nullopt;
    const std::string* text = jsonbytes::fieldText(*field);
    const std::string* escaped = jsonbytes::fieldText(*kept);
    if (!text || !escaped) return std::nullopt;
    auto bytes = unescapeBytes(*escaped);
    if (!bytes || repairUtf8(*bytes) != *text) return std::nullopt;
    return bytes;
}

template <typename Json>
std::optional<std::vector<std::string>> exactTexts(const Json& object, const std::string& key) {
    const Json* kept = jsonbytes::entry(object, key);
    const auto field = object.find(key);
    if (!kept || field == object.end() || !kept->is_array() || !field->is_array() || kept->size() != field->size())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(kept->size());
    for (std::size_t i = 0; i < kept->size(); ++i) {
        const std::string* text = jsonbytes::fieldText((*field)[i]);
        const std::string* escaped = jsonbytes::fieldText((*kept)[i]);
        if (!text || !escaped) return std::nullopt;
        auto bytes = unescapeBytes(*escaped);
        if (!bytes || repairUtf8(*bytes) != *text) return std::nullopt;
        out.push_back(std::move(*bytes));
    }
    return out;
}

template <typename Json>
std::optional<std::map<std::string, std::string>> exactTextMap(const Json& object, const std::string& key) {
    const Json* kept = jsonbytes::entry(object, key);
    const auto field = object.find(key);
    if (!kept || field == object.end() || !kept->is_object() || !field->is_object()) return std::nullopt;
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : kept->items()) {
        const std::string* escaped = jsonbytes::fieldText(v);
        auto name = unescapeBytes(k);
        auto bytes = escaped ? unescapeBytes(*escaped) : std::nullopt;
        if (!name || !bytes) return std::nullopt;
        out[std::move(*name)] = std::move(*bytes);
    }
    std::map<std::string, std::string> own;
    for (const auto& [k, v] : field->items()) {
        const std::string* text = jsonbytes::fieldText(v);
        if (!text) return std::nullopt;
        own[k] = *text;
    }
    if (jsonbytes::repairedMap(out) != own) return std::nullopt;
    return out;
}

}  // namespace tarnwick::base
