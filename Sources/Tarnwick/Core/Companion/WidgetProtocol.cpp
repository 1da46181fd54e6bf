/*
 * Turns WidgetMessage records into JSON lines and back, and cuts a byte stream into such lines.
 * Each record has one visitFields list, which Reader walks to fill the record and Writer walks to
 * build the object, so both directions share the same keys. Nested records and lists recurse
 * through the read and write overloads. Decoding yields a whole message or nothing, because a
 * failure at any depth is passed up to the top. WidgetLineSplitter works apart from this and holds
 * only the bytes of an unfinished line.
 */
#include "Tarnwick/Core/Companion/WidgetProtocol.h"

#include <cmath>
#include <concepts>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "TarnwickBase/JsonFields.h"

namespace tarnwick::companion {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- field lists, once per record: `v(key, field)` in declaration order ----

template <typename R, typename T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

// R may be const or not, so the same list serves the Writer, which sees a const record, and the
// Reader, which fills one. The order of the calls is the order of the keys in the output. A field
// added to a struct but not listed here is neither read nor written.
template <typename V, RecordOf<WidgetEar> R>
void visitFields(V& v, R& r) {
    v("symbol", r.symbol), v("text", r.text), v("level", r.level), v("tint", r.tint);
    v("priority", r.priority), v("sprite", r.sprite), v("meta", r.meta);
}
template <typename V, RecordOf<WidgetAction> R>
void visitFields(V& v, R& r) {
    v("id", r.id), v("title", r.title), v("symbol", r.symbol), v("tint", r.tint), v("detail", r.detail);
}
template <typename V, RecordOf<WidgetItem> R>
void visitFields(V& v, R& r) {
    v("id", r.id), v("title", r.title), v("path", r.path), v("meta", r.meta), v("sub", r.sub), v("tint", r.tint);
}
template <typename V, RecordOf<WidgetDecl> R>
void visitFields(V& v, R& r) {
    v("id", r.id), v("kind", r.kind), v("title", r.title), v("symbol", r.symbol);
    v("minW", r.minW), v("minH", r.minH), v("maxW", r.maxW), v("maxH", r.maxH), v("chart", r.chart);
}
// All fields are optional, so an empty object is a valid record; a present key of the wrong type
// still fails.
template <typename V, RecordOf<WidgetData> R>
void visitFields(V& v, R& r) {
    v("value", r.value), v("unit", r.unit), v("meta", r.meta), v("series", r.series), v("series2", r.series2);
    v("gauge", r.gauge), v("breakdown", r.breakdown), v("seriesCap", r.seriesCap), v("values", r.values);
    v("valuesSplit", r.valuesSplit), v("pressure", r.pressure), v("pressureSeries", r.pressureSeries);
    v("seriesLong", r.seriesLong), v("series2Long", r.series2Long), v("loadSeries", r.loadSeries);
    v("valuesSeries", r.valuesSeries), v("procs", r.procs), v("procsTotal", r.procsTotal);
    v("procsSumGB", r.procsSumGB), v("partsGB", r.partsGB), v("facts", r.facts);
}
template <typename V, RecordOf<WidgetStatus> R>
void visitFields(V& v, R& r) {
    v("sprite", r.sprite), v("text", r.text);
}
template <typename V, RecordOf<WidgetSnapLayout> R>
void visitFields(V& v, R& r) {
    v("id", r.id), v("name", r.name), v("columns", r.columns), v("rows", r.rows), v("zones", r.zones);
}
// title, width and height are not optional, so a tab lacking one of them makes the whole line
// fail.
template <typename V, RecordOf<WidgetTab> R>
void visitFields(V& v, R& r) {
    v("title", r.title), v("symbol", r.symbol), v("icon", r.icon), v("width", r.width), v("height", r.height);
}
template <typename V, RecordOf<WidgetAgentPresentation> R>
void visitFields(V& v, R& r) {
    v("agent", r.agent), v("activity", r.activity), v("sprite", r.sprite), v("reason", r.reason);
    v("revision", r.revision), v("sourceEpoch", r.sourceEpoch), v("observedAt", r.observedAt), v("pid", r.pid);
}
template <typename V, RecordOf<WidgetPane> R>
void visitFields(V& v, R& r) {
    v("id", r.id), v("title", r.title), v("frame", r.frame), v("tty", r.tty);
    v("agentPresentation", r.agentPresentation), v("unread", r.unread), v("agentSessionId", r.agentSessionId);
}
template <typename V, RecordOf<WidgetSession> R>
void visitFields(V& v, R& r) {
    v("id", r.id), v("title", r.title), v("subtitle", r.subtitle), v("thumb", r.thumb), v("state", r.state);
    v("panes", r.panes), v("windowId", r.windowId), v("bg", r.bg);
}
// Only v, type and app are required. The default of 1 for v does not help a line that omits the
// key: the Reader still fails it.
template <typename V, RecordOf<WidgetMessage> R>
void visitFields(V& v, R& r) {
    v("v", r.v), v("type", r.type), v("app", r.app), v("name", r.name), v("ear", r.ear), v("actions", r.actions);
    v("items", r.items), v("itemsTitle", r.itemsTitle), v("tab", r.tab), v("sessions", r.sessions);
    v("actionId", r.actionId), v("itemId", r.itemId), v("rect", r.rect), v("widgets", r.widgets);
    v("widgetId", r.widgetId), v("data", r.data), v("placedIds", r.placedIds), v("text", r.text), v("lang", r.lang);
    v("status", r.status), v("phase", r.phase), v("dragApp", r.dragApp), v("dragTitle", r.dragTitle);
    v("zone", r.zone), v("snapLayouts", r.snapLayouts);
}

// ---- reading ----

bool read(const json& value, std::string& out) {
    if (!value.is_string()) return false;
    out = value.get<std::string>();
    return true;
}
bool read(const json& value, bool& out) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
}
// Takes integers too, so 3 reads as 3.0.
bool read(const json& value, double& out) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}
// The number check comes first, so a boolean is refused before base::readValue is asked.
bool read(const json& value, std::int64_t& out) { return value.is_number() && base::readValue(value, out); }
// Declared ahead of Reader because its templates call these. For a std::map or a std::vector of
// plain types, lookup by argument at instantiation would not search this namespace, so a later
// declaration would not be found.
bool read(const json& value, std::map<std::string, std::string>& out);
template <typename T>
bool read(const json& value, std::vector<T>& out);
// The aggregate test picks out the records and leaves strings, maps and vectors to their own
// overloads. A record given a constructor or private fields would stop matching here and in write.
template <typename T>
requires std::is_aggregate_v<T>
bool read(const json& value, T& out);

// One Reader serves one JSON object. A failure sets ok_ to false for good while the visit goes on,
// so a failed record may be partly filled and must not be used.
class Reader {
public:
    explicit Reader(const json& object) : object_(object) {}
    template <typename T>
    void operator()(const char* key, T& out) {
        const json* v = find(key);
        if (!v || !read(*v, out)) ok_ = false;
    }
    // More specialised than the overload above, so optional fields land here. The field is emptied
    // first and set only after a successful read: absent leaves it empty, a wrong type leaves it
    // empty and fails the record.
    template <typename T>
    void operator()(const char* key, std::optional<T>& out) {
        out.reset();
        const json* v = find(key);
        if (!v) return;
        T value{};
        if (!read(*v, value)) {
            ok_ = false;
            return;
        }
        out = std::move(value);
    }
    bool ok() const { return ok_; }

private:
    // A null value reads as absent.
    const json* find(const char* key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }
    // Only a reference is held, so the object must outlive the Reader.
    const json& object_;
    bool ok_ = true;
};

bool read(const json& value, std::map<std::string, std::string>& out) {
    if (!value.is_object()) return false;
    out.clear();
    for (const auto& [key, item] : value.items()) {
        // A null value is refused here rather than taken as absent, so {"a": null} fails the map
        // and with it the line.
        if (!item.is_string()) return false;
        out.emplace(key, item.get<std::string>());
    }
    return true;
}

template <typename T>
bool read(const json& value, std::vector<T>& out) {
    if (!value.is_array()) return false;
    // Old contents go first, so a reused vector does not mix two readings. [1, "x"] fails as a
    // whole, though its first element has been stored by then.
    out.clear();
    out.reserve(value.size());
    for (const auto& item : value) {
        // A null element is a wrong type, never an absent one.
        T element{};
        if (item.is_null() || !read(item, element)) return false;
        out.push_back(std::move(element));
    }
    return true;
}

// Carries failure upwards: a tab without height makes its Reader not ok, this returns false, the
// message's Reader then fails its "tab" key, and decodeWidgetMessage returns nothing.
template <typename T>
requires std::is_aggregate_v<T>
bool read(const json& value, T& out) {
    if (!value.is_object()) return false;
    Reader reader(value);
    visitFields(reader, out);
    return reader.ok();
}

// ---- writing ----

ordered_json write(const std::string& value) { return value; }
ordered_json write(bool value) { return value; }
ordered_json write(std::int64_t value) { return value; }
ordered_json write(double value) { return value; }
// std::map iterates in key order, so equal maps give equal text.
ordered_json write(const std::map<std::string, std::string>& value) {
    ordered_json object = ordered_json::object();
    for (const auto& [key, item] : value) object[key] = item;
    return object;
}
template <typename T>
ordered_json write(const std::vector<T>& value);
template <typename T>
requires std::is_aggregate_v<T> ordered_json write(const T& record);

class Writer {
public:
    template <typename T>
    void operator()(const char* key, const T& value) {
        object[key] = write(value);
    }
    // An empty optional adds no key at all, while one holding an empty vector has a value and
    // writes [].
    template <typename T>
    void operator()(const char* key, const std::optional<T>& value) {
        if (value) object[key] = write(*value);
    }
    void operator()(const char* key, const double& value) {
        if (!std::isfinite(value)) finite = false;
        object[key] = value;
    }
    void operator()(const char* key, const std::optional<double>& value) {
        if (value) (*this)(key, *value);
    }
    // Starts as an object, so a record with no present field is written as {} and not as null.
    ordered_json object = ordered_json::object();
    bool finite = true;
};

template <typename T>
ordered_json write(const std::vector<T>& value) {
    // Starts as an array for the same reason: a default value would leave an empty vector as null.
    ordered_json array = ordered_json::array();
    for (const auto& item : value) array.push_back(write(item));
    return array;
}

template <typename T>
requires std::is_aggregate_v<T> ordered_json write(const T& record) {
    Writer writer;
    visitFields(writer, record);
    // A member is not moved implicitly on return, so without the move the whole tree would be
    // copied.
    return std::move(writer.object);
}

// Non-finite numbers inside arrays escape the writer's field check; the
// written tree is walked once instead.
bool allFinite(const ordered_json& value) {
    // JSON has no form for NaN or infinity, and the library's dump writes them as null. A NaN in
    // series would then reach the reader as a null element and fail there, so the check has to
    // come before the text is made.
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_array() || value.is_object())
        for (const auto& item : value)
            if (!allFinite(item)) return false;
    return true;
}

}  // namespace

std::optional<std::string> encodeWidgetMessage(const WidgetMessage& message) {
    const ordered_json object = write(message);
    if (!allFinite(object)) return std::nullopt;
    auto text = base::dumpCompact(object);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<WidgetMessage> decodeWidgetMessage(std::string_view line) {
    // With exceptions off, bad input gives a discarded value instead of a throw; an empty line
    // ends this way too.
    const json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    WidgetMessage message;
    if (!read(object, message)) return std::nullopt;
    return message;
}

// With "ab" pending, the chunk "c\n\nde" adds "abc", skips the empty line and keeps "de".
bool WidgetLineSplitter::append(std::string_view chunk, std::vector<std::string>& lines) {
    for (;;) {
        const auto feed = chunk.find('\n');
        if (feed == std::string_view::npos) break;
        // Checked before anything is appended, so pending_ never grows past the bound; a line of
        // exactly maxLineBytes still passes. On failure, lines already cut from this chunk stay in
        // `lines`, but the rest of the chunk is lost, so a later call may start in the middle of a
        // line.
        if (pending_.size() + feed > maxLineBytes) {
            pending_.clear();
            return false;
        }
        pending_.append(chunk.substr(0, feed));
        if (!pending_.empty()) lines.push_back(std::move(pending_));
        // A moved-from string has no guaranteed content, so it is cleared before the next line is
        // built in it.
        pending_.clear();
        chunk.remove_prefix(feed + 1);
    }
    if (pending_.size() + chunk.size() > maxLineBytes) {
        pending_.clear();
        return false;
    }
    pending_.append(chunk);
    return true;
}

}  // namespace tarnwick::companion
