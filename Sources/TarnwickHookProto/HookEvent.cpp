#include "TarnwickHookProto/HookEvent.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "TarnwickBase/JsonBytes.h"

namespace tarnwick {

namespace {

using nlohmann::json;

// Converting and destroying "data" recurses once per level; deeper values are
// replaced by null so a hostile line cannot exhaust the reader's stack.
constexpr int maxDataDepth = 256;

HookCodableValue convert(const json& j, int depth) {
    HookCodableValue out;
    switch (j.type()) {
    case json::value_t::boolean:
        out.value = j.get<bool>();
        break;
    case json::value_t::number_integer:
        out.value = j.get<std::int64_t>();
        break;
    case json::value_t::number_unsigned: {
        auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            out.value = static_cast<std::int64_t>(u);
        else
            out.value = static_cast<double>(u);
        break;
    }
    case json::value_t::number_float:
        out.value = j.get<double>();
        break;
    case json::value_t::string:
        out.value = j.get_ref<const std::string&>();
        break;
    case json::value_t::array: {
        if (depth >= maxDataDepth) break;
        HookCodableValue::Array items;
        items.reserve(j.size());
        for (const auto& e : j) items.push_back(convert(e, depth + 1));
        out.value = std::move(items);
        break;
    }
    case json::value_t::object: {
        if (depth >= maxDataDepth) break;
        HookCodableValue::Object members;
        for (const auto& [k, e] : j.items()) members.emplace(k, convert(e, depth + 1));
        out.value = std::move(members);
        break;
    }
    default:  // null, binary, discarded
        break;
    }
    return out;
}

// A field's outcome: absent (missing or null), present, or of the wrong kind.
enum class Field { absent, present, wrongKind };

Field readString(const json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return Field::absent;
    if (!it->is_string()) return Field::wrongKind;
    out = it->get_ref<const std::string&>();
    return Field::present;
}

Field readInteger(const json& obj, const char* key, std::int64_t& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return Field::absent;
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Field::wrongKind;
        out = static_cast<std::int64_t>(u);
        return Field::present;
    }
    if (it->is_number_float()) {
        // Writers that hold every number as a double send 1 as 1.0; an
        // integral value is taken, as the keeper's and CLI's readers do.
        const double d = it->get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return Field::wrongKind;
        out = static_cast<std::int64_t>(d);
        return Field::present;
    }
    if (!it->is_number_integer()) return Field::wrongKind;
    out = it->get<std::int64_t>();
    return Field::present;
}

Field readNumber(const json& obj, const char* key, double& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return Field::absent;
    if (!it->is_number()) return Field::wrongKind;
    out = it->get<double>();
    return Field::present;
}

bool required(Field f) { return f == Field::present; }

template <typename T, typename Reader>
bool optionalField(const json& obj, const char* key, std::optional<T>& out, Reader read) {
    T value{};
    switch (read(obj, key, value)) {
    case Field::absent:
        return true;
    case Field::present:
        out = std::move(value);
        return true;
    case Field::wrongKind:
        return false;
    }
    return false;
}

// Follows a cut line only as far as the top-level "event" and "agent" strings.
class NamePeeker : public nlohmann::json_sax<json> {
public:
    HookEvent::Names names;

    bool key(string_t& k) override {
        if (depth_ == 1) pendingKey_ = k;
        return true;
    }
    bool string(string_t& s) override {
        if (depth_ == 1) {
            if (pendingKey_ == "event") names.event = s;
            if (pendingKey_ == "agent") names.agent = s;
        }
        return !(names.event && names.agent);
    }
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool enter() {
        ++depth_;
        pendingKey_.clear();
        return true;
    }
    bool leave() {
        --depth_;
        pendingKey_.clear();
        return true;
    }
    int depth_ = 0;
    std::string pendingKey_;
};

}  // namespace

std::optional<std::int64_t> HookCodableValue::integer() const {
    if (auto p = std::get_if<std::int64_t>(&value)) return *p;
    return std::nullopt;
}

std::optional<double> HookCodableValue::number() const {
    if (auto p = std::get_if<std::int64_t>(&value)) return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&value)) return *p;
    return std::nullopt;
}

std::optional<bool> HookCodableValue::boolean() const {
    if (auto p = std::get_if<bool>(&value)) return *p;
    return std::nullopt;
}

const HookCodableValue* HookCodableValue::member(std::string_view key) const {
    auto obj = object();
    if (!obj) return nullptr;
    auto it = obj->find(key);
    return it == obj->end() ? nullptr : &it->second;
}

HookCodableValue HookCodableValue::fromJson(const json& j) { return convert(j, 0); }

json HookCodableValue::toJson() const {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, Array>) {
                json a = json::array();
                for (const auto& e : v) a.push_back(e.toJson());
                return a;
            } else if constexpr (std::is_same_v<T, Object>) {
                json o = json::object();
                for (const auto& [k, e] : v) o[k] = e.toJson();
                return o;
            } else {
                return v;
            }
        },
        value);
}

std::optional<HookEvent> HookEvent::decode(std::string_view line) {
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;

    HookEvent e;
    if (!required(readInteger(j, "v", e.v)) || !required(readString(j, "event", e.event)) ||
        !required(readString(j, "agent", e.agent)) ||
        !required(readString(j, "sessionId", e.sessionId)) || !required(readNumber(j, "ts", e.ts)))
        return std::nullopt;

    if (!optionalField(j, "pid", e.pid, readInteger) ||
        !optionalField(j, "ppid", e.ppid, readInteger) ||
        !optionalField(j, "tty", e.tty, readString) || !optionalField(j, "cwd", e.cwd, readString) ||
        !optionalField(j, "paneToken", e.paneToken, readString) ||
        !optionalField(j, "codexThreadId", e.codexThreadId, readString))
        return std::nullopt;
    if (auto exact = base::exactText(j, "cwd")) e.cwd = std::move(exact);

    if (auto it = j.find("data"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        auto value = HookCodableValue::fromJson(*it);
        e.data = std::move(std::get<HookCodableValue::Object>(value.value));
    }
    return e;
}

std::string HookEvent::encode() const {
    // Event name first: a reader that has to cut a long line can still tell
    // which event it was.
    nlohmann::ordered_json j;
    j["v"] = v;
    j["event"] = event;
    j["agent"] = agent;
    j["sessionId"] = sessionId;
    if (pid) j["pid"] = *pid;
    if (ppid) j["ppid"] = *ppid;
    if (tty) j["tty"] = *tty;
    if (cwd) base::putText(j, "cwd", *cwd);
    if (paneToken) j["paneToken"] = *paneToken;
    if (codexThreadId) j["codexThreadId"] = *codexThreadId;
    j["ts"] = ts;
    if (data) {
        HookCodableValue wrapped{*data};
        j["data"] = wrapped.toJson();
    }
    // Strings came from a decoded line or from our own code, so they are
    // UTF-8; replace rather than throw if one is not.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HookEvent::Names HookEvent::peekNames(std::string_view partialLine) {
    NamePeeker peeker;
    json::sax_parse(partialLine.begin(), partialLine.end(), &peeker, json::input_format_t::json,
                    false);
    return peeker.names;
}

const HookCodableValue* HookEvent::dataMember(std::string_view key) const {
    if (!data) return nullptr;
    auto it = data->find(key);
    return it == data->end() ? nullptr : &it->second;
}

const std::string* HookEvent::dataString(std::string_view key) const {
    auto m = dataMember(key);
    return m ? m->string() : nullptr;
}

std::string encodeHookLine(const HookLine& line) { return base::dumpRepaired(line) + '\n'; }

}  // namespace tarnwick
