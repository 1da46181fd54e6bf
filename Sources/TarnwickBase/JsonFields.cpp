/*
 * Converts between JSON values and the C++ types of record fields. Each readValue overload checks
 * the JSON type before it converts and answers false on a mismatch; FieldReader turns that false
 * into an error that names the key. Dates pass through a double counted from the reference date,
 * with the range checked before the return to integers.
 */
#include "TarnwickBase/JsonFields.h"

namespace tarnwick::base {

Result<nlohmann::json> parseJsonObject(std::string_view text) {
    nlohmann::json value;
    try {
        // The throwing form of parse is used because its exception carries the text for the error.
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return Error{recordDecodeError, e.what()};
    }
    if (!value.is_object()) return Error{recordDecodeError, "not a JSON object"};
    return value;
}

Result<std::string> dumpCompact(const nlohmann::ordered_json& object) { return dumpRepaired(object); }

bool readValue(const nlohmann::json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}

bool readValue(const nlohmann::json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}

bool readValue(const nlohmann::json& value, std::vector<std::string>& out) {
    if (!value.is_array()) return false;
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) {
        // On false, out may already hold the elements before the wrong one, so it counts only
        // after true.
        if (!element.is_string()) return false;
        out.push_back(element.get<std::string>());
    }
    return true;
}

bool readValue(const nlohmann::json& value, double& out) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

namespace {

using Clock = std::chrono::system_clock;

// The clock counts signed 64-bit nanoseconds: dates beyond about 292 years
// from 1970 do not fit it.
constexpr double maxDateOffsetSeconds = 9.0e9;

}  // namespace

double toReferenceSeconds(Clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // Whole seconds are moved to the reference date in integers, so the
    // double keeps sub-microsecond precision; subtracting in nanoseconds
    // would overflow for instants near the clock's far past.
    const std::int64_t seconds = ns / 1'000'000'000 - referenceDateUnixSeconds;
    // Division truncates toward zero and the remainder keeps the sign, so both parts add up before
    // 1970 too: -1.5 s splits into -1 and -0.5.
    return static_cast<double>(seconds) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

bool readValue(const nlohmann::json& value, Clock::time_point& out) {
    double seconds = 0;
    if (!readValue(value, seconds)) return false;
    double unixSeconds = seconds + static_cast<double>(referenceDateUnixSeconds);
    // Written as a negated range so that NaN is refused as well. The bound keeps the product below
    // at 9.0e18, under the 64-bit limit of about 9.22e18.
    if (!(unixSeconds > -maxDateOffsetSeconds && unixSeconds < maxDateOffsetSeconds)) return false;
    auto ns = static_cast<std::int64_t>(std::llround(unixSeconds * 1e9));
    out = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
    return true;
}

const nlohmann::json* FieldReader::find(const char* key) const {
    auto it = object_.find(key);
    // A null counts as absent. The pointer leads into the object being read and lives no longer
    // than it.
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

void FieldReader::fail(const char* key, const char* what) {
    // Later failures are ignored, so the error names the first field that went wrong.
    if (!error_) error_ = Error{recordDecodeError, std::string("key \"") + key + "\" " + what};
}

}  // namespace tarnwick::base
