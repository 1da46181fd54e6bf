#pragma once
// Strict reading and compact writing of the protocol records' JSON, shared by
// the protocol modules. Readers take a missing key and null alike as "no
// value", ignore unknown keys, and refuse wrong JSON types and numbers that do
// not fit the field. Text that is not UTF-8 travels by the "exactBytes"
// convention (JsonBytes.h), so a record of any bytes encodes and reads back
// the same. Nothing here throws.

#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TarnwickBase/JsonBytes.h"
#include "TarnwickBase/Result.h"

namespace tarnwick::base {

// Dates in records travel as seconds since 2001-01-01 00:00:00 UTC; this is
// that instant in seconds since the Unix epoch.
inline constexpr std::int64_t referenceDateUnixSeconds = 978307200;

// Error code of a record that does not decode (Error::code).
inline constexpr int recordDecodeError = 1;
// Error code of a record that does not encode.
inline constexpr int recordEncodeError = 2;

// Parses text that must be one JSON object; the error carries the parser's text.
Result<nlohmann::json> parseJsonObject(std::string_view text);

// Compact text (no spaces, no line breaks, keys in insertion order). A string
// that is not UTF-8 (one not written through FieldWriter or putText) is
// written with U+FFFD rather than losing the whole record.
Result<std::string> dumpCompact(const nlohmann::ordered_json& object);

bool readValue(const nlohmann::json& value, bool& out);
bool readValue(const nlohmann::json& value, std::string& out);
bool readValue(const nlohmann::json& value, std::vector<std::string>& out);
bool readValue(const nlohmann::json& value, double& out);
// Dates: seconds since 2001-01-01 00:00:00 UTC, as a JSON number.
bool readValue(const nlohmann::json& value, std::chrono::system_clock::time_point& out);
double toReferenceSeconds(std::chrono::system_clock::time_point t);

// Integers: a JSON number with an integral value that fits T (1.0 counts as 1).
template <std::integral T>
    requires(!std::same_as<T, bool>)
bool readValue(const nlohmann::json& value, T& out) {
    using Limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(Limits::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0 || static_cast<std::uint64_t>(v) > Limits::max()) return false;
        } else {
            if (v < Limits::min() || v > Limits::max()) return false;
        }
        out = static_cast<T>(v);
        return true;
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 and 2^64 are exact in double; every integral double below them converts.
        if (!std::isfinite(d) || std::trunc(d) != d) return false;
        if constexpr (std::is_unsigned_v<T>) {
            if (d < 0 || d >= 18446744073709551616.0) return false;
            auto v = static_cast<std::uint64_t>(d);
            if (v > Limits::max()) return false;
            out = static_cast<T>(v);
        } else {
            if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
            auto v = static_cast<std::int64_t>(d);
            if (v < Limits::min() || v > Limits::max()) return false;
            out = static_cast<T>(v);
        }
        return true;
    }
    return false;
}

// Reads the fields of one object, remembering the first failure. A record
// lists its fields once, as calls `visit(key, field)`; this reader takes a
// plain field as required and an optional one as optional.
class FieldReader {
public:
    explicit FieldReader(const nlohmann::json& object) : object_(object) {}

    template <typename T>
    void operator()(const char* key, T& out) {
        const nlohmann::json* v = find(key);
        if (!v) return fail(key, "is missing");
        if (!readField(key, *v, out)) fail(key, "has the wrong type or is out of range");
    }

    template <typename T>
    void operator()(const char* key, std::optional<T>& out) {
        const nlohmann::json* v = find(key);
        out.reset();
        if (!v) return;
        T value{};
        if (!readField(key, *v, value)) return fail(key, "has the wrong type or is out of range");
        out = std::move(value);
    }

    // The raw value of a key, or null when absent or null.
    const nlohmann::json* find(const char* key) const;
    void fail(const char* key, const char* what);
    bool ok() const { return !error_; }
    // The first failure, or nothing.
    const std::optional<Error>& error() const { return error_; }

private:
    // Text fields take the record's exact bytes when it keeps them.
    template <typename T>
    bool readField(const char* key, const nlohmann::json& value, T& out) {
        if (!readValue(value, out)) return false;
        if constexpr (std::same_as<T, std::string>) {
            if (auto exact = exactText(object_, key)) out = std::move(*exact);
        } else if constexpr (std::same_as<T, std::vector<std::string>>) {
            if (auto exact = exactTexts(object_, key)) out = std::move(*exact);
        }
        return true;
    }

    const nlohmann::json& object_;
    std::optional<Error> error_;
};

// Writes the fields a record visits, in visiting order; absent optionals are
// left out.
class FieldWriter {
public:
    template <typename T>
    void operator()(const char* key, const T& value) {
        object[key] = value;
    }
    template <typename T>
    void operator()(const char* key, const std::optional<T>& value) {
        if (value) (*this)(key, *value);
    }
    void operator()(const char* key, const std::chrono::system_clock::time_point& value) {
        object[key] = toReferenceSeconds(value);
    }
    void operator()(const char* key, const std::string& value) { putText(object, key, value); }
    void operator()(const char* key, const std::vector<std::string>& value) { putTexts(object, key, value); }

    nlohmann::ordered_json object = nlohmann::ordered_json::object();
};

// Decodes a record whose fields are listed by `visitFields(visitor, record)`.
template <typename Record>
Result<Record> decodeFields(const nlohmann::json& object) {
    FieldReader reader(object);
    Record record{};
    visitFields(reader, record);
    if (!reader.ok()) return *reader.error();
    return record;
}

template <typename Record>
Result<Record> decodeFields(std::string_view text) {
    auto object = parseJsonObject(text);
    if (!object) return object.error();
    return decodeFields<Record>(*object);
}

template <typename Record>
Result<std::string> encodeFields(const Record& record) {
    FieldWriter writer;
    visitFields(writer, record);
    return dumpCompact(writer.object);
}


}  // namespace tarnwick::base
