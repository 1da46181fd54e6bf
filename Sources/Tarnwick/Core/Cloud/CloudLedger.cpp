/*
 * Keeps a bounded list of sent requests in memory and mirrors it to a JSON file. record() puts a
 * new entry at the front, and note() later fills in its status by id; both save the whole list and
 * then emit entriesChanged(). Two writers are involved: payloadText() formats one body for
 * reading, while encode() writes the compact file that decode() reads back. The newest-first order
 * matters throughout, because trimming always cuts from the end.
 */
#include "Tarnwick/Core/Cloud/CloudLedger.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QUuid>

#include "Ansiloom/Unicode/Utf8.h"
#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/PaneFormats/CastFormat.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickBase/JsonFields.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using nlohmann::json;

// A ledger of 50 payloads stays far below this; a bigger file is not ours.
constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

// Thrown at any depth by the writers below and caught in payloadText(), so one bad value replaces
// the whole text instead of leaving half of it.
struct EncodeError {};

// Shortest text that reads back to the same double; integers without a
// fraction, as the platform's coder writes them.
std::string numberText(double value) {
    if (!std::isfinite(value)) throw EncodeError{};
    char buf[40];
    // 17 significant digits are enough to restore any double, so the loop always ends with a
    // faithful text. For 0.25, one digit gives "0.2", which reads back differently, and two digits
    // give "0.25".
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

// Refuses invalid UTF-8 before escaping. Object keys pass through here too, so a bad key fails the
// payload just as a bad value does.
void writeString(std::string& out, const std::string& text) {
    if (!ansiloom::isValidUtf8(text)) throw EncodeError{};
    out += castJsonString(text);
}

// The caller has already written the indentation for the opening bracket; this indents the
// children and the closing bracket. At depth 0, {"a":[1]} puts "a" behind two spaces, the 1 behind
// four and the "]" behind two again.
void writePretty(std::string& out, const json& value, int depth) {
    const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string outer(static_cast<std::size_t>(depth) * 2, ' ');
    switch (value.type()) {
        case json::value_t::object: {
            if (value.empty()) {
                out += "{\n\n" + outer + "}";
                return;
            }
            out += "{\n";
            bool first = true;
            // nlohmann's object is a std::map: its order is the sorted order.
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ",\n";
                first = false;
                out += inner;
                writeString(out, key);
                out += " : ";
                writePretty(out, item, depth + 1);
            }
            out += "\n" + outer + "}";
            return;
        }
        case json::value_t::array: {
            if (value.empty()) {
                out += "[\n\n" + outer + "]";
                return;
            }
            out += "[\n";
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i) out += ",\n";
                out += inner;
                writePretty(out, value[i], depth + 1);
            }
            out += "\n" + outer + "]";
            return;
        }
        case json::value_t::string: writeString(out, value.get_ref<const std::string&>()); return;
        case json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case json::value_t::number_float: out += numberText(value.get<double>()); return;
        case json::value_t::null: out += "null"; return;
        default: throw EncodeError{};
    }
}

// Dates in the file count from base::referenceDateUnixSeconds, not from 1970, and
// fromReferenceSeconds() must shift back by the same amount. The value passes through a double, so
// a reloaded date can differ from the recorded one by a tiny fraction of a second.
double referenceSeconds(std::chrono::system_clock::time_point t) {
    const double unix = std::chrono::duration<double>(t.time_since_epoch()).count();
    return unix - static_cast<double>(base::referenceDateUnixSeconds);
}

std::chrono::system_clock::time_point fromReferenceSeconds(double seconds) {
    const double unix = seconds + static_cast<double>(base::referenceDateUnixSeconds);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(unix)));
}

std::string newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

bool isUUID(const std::string& text) {
    // The length test keeps out the form in braces, which QUuid would also parse. The all-zero
    // UUID is null to QUuid and is refused too.
    return text.size() == 36 && !QUuid::fromString(QString::fromStdString(text)).isNull();
}

}  // namespace

CloudLedger& CloudLedger::shared() {
    // Created on first use and not deleted, so references to it stay valid while the process shuts
    // down.
    static auto* ledger = new CloudLedger();
    return *ledger;
}

CloudLedger::CloudLedger(std::string path) : path_(std::move(path)) {
    if (path_.empty()) {
        // A folder that cannot be made is ignored: saves then fail quietly.
        (void)ensureAppFolder(AppFolder::data);
        path_ = base::appDataFolder() + "/cloud-ledger.json";
    }
    const auto text = base::readWholeFile(path_, maxFileBytes);
    if (!text) return;
    if (auto entries = decode(*text)) {
        // Stored newest first: the first 50 are the newest. Loading never
        // writes; the file keeps what it had until the next change.
        if (entries->size() > maxEntries) entries->resize(maxEntries);
        entries_ = std::move(*entries);
    }
}

std::string CloudLedger::payloadText(const json& body) {
    try {
        std::string out;
        writePretty(out, body, 0);
        return out;
    } catch (const EncodeError&) {
        return encodeErrorPayload;
    }
}

std::string CloudLedger::encode(const std::vector<Entry>& entries) {
    // The ordered type keeps the fields in the order they are set here, where plain json would
    // sort them.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Entry& e : entries) {
        nlohmann::ordered_json item;
        item["id"] = e.id;
        item["date"] = referenceSeconds(e.date);
        item["mode"] = e.mode;
        item["payload"] = e.payload;
        // A request without a status gets no "status" key at all; decode() takes a missing key and
        // a null alike.
        if (e.status) item["status"] = *e.status;
        array.push_back(std::move(item));
    }
    // Payloads are valid UTF-8 (the writer refuses anything else); replace
    // rather than throw should one ever not be.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::vector<CloudLedger::Entry>> CloudLedger::decode(const std::string& text) {
    // With exceptions off, bad syntax gives a discarded value, which is_array() turns away
    // together with any other kind of root.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_array()) return std::nullopt;
    std::vector<Entry> out;
    for (const json& item : doc) {
        if (!item.is_object()) return std::nullopt;
        Entry e;
        const auto id = item.find("id"), date = item.find("date"), mode = item.find("mode"),
                   payload = item.find("payload"), status = item.find("status");
        if (id == item.end() || !id->is_string() || !isUUID(id->get<std::string>())) return std::nullopt;
        if (date == item.end() || !date->is_number()) return std::nullopt;
        if (mode == item.end() || !mode->is_string()) return std::nullopt;
        if (payload == item.end() || !payload->is_string()) return std::nullopt;
        // note() compares ids as plain text, so a lower-case id from the file is brought to the
        // form newID() makes.
        e.id = QString::fromStdString(id->get<std::string>()).toUpper().toStdString();
        e.date = fromReferenceSeconds(date->get<double>());
        e.mode = mode->get<std::string>();
        e.payload = payload->get<std::string>();
        if (status != item.end() && !status->is_null()) {
            int value = 0;
            if (!base::readValue(*status, value)) return std::nullopt;
            e.status = value;
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::string CloudLedger::record(const std::string& mode, const json& body) {
    Entry entry{.id = newID(),
                .date = std::chrono::system_clock::now(),
                .mode = mode,
                .payload = payloadText(body),
                .status = std::nullopt};
    // Copied first, because the entry is moved into the list on the next line.
    const std::string id = entry.id;
    // With 50 entries kept, the 51st goes to index 0 and the resize drops the one at index 50, the
    // oldest.
    entries_.insert(entries_.begin(), std::move(entry));
    if (entries_.size() > maxEntries) entries_.resize(maxEntries);
    save();
    Q_EMIT entriesChanged();
    return id;
}

void CloudLedger::note(const std::string& id, std::optional<int> status) {
    for (Entry& e : entries_) {
        if (e.id != id) continue;
        // An empty status is stored as well, and it still saves and signals: the request ended
        // without an HTTP answer.
        e.status = status;
        save();
        Q_EMIT entriesChanged();
        return;
    }
}

void CloudLedger::save() {
    // Errors are absorbed: the list in memory stays as it is.
    (void)base::writeFileAtomically(path_, encode(entries_));
}

}  // namespace tarnwick
