/*
 * Moves the user's settings between AppSettings and a text blob, with a SyncPayload record as the
 * step in between. Outgoing, snapshot() fills the record from the store and encode() turns it into
 * JSON; incoming, decode() checks a blob and apply() writes the record back. A single table of
 * boolean fields drives all four steps, so they handle the same flags in the same way. Defaults
 * for unset values are chosen in snapshot(), while the scrollback limits are enforced in apply().
 */
#include "Tarnwick/Core/Cloud/SyncPayload.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <QString>

#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {

namespace {

using Json = nlohmann::json;

std::optional<double> readNumber(const char* key) { return AppSettings::readNumber(key); }

// The integer is stored as text and must parse as a whole: "12x", or a number too large for long
// long, gives nothing, just like an absent key.
std::optional<long long> readInteger(const char* key) {
    auto text = AppSettings::readString(key);
    if (!text) return std::nullopt;
    bool ok = false;
    const long long v = QString::fromStdString(*text).toLongLong(&ok);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

// The Bool fields: blob key and settings key, in the record's order.
struct BoolField {
    const char* blobKey;
    const char* settingsKey;
    // A pointer to member lets one loop read or write a different flag of the record for each row.
    bool SyncPayload::*field;
};
// A new row reaches snapshot, apply, encode and decode at once. Since decode requires each blob
// key listed here, a blob written without the new key is then rejected as a whole. The two keys
// may differ: the flag stored as "ghostEnabled" travels as "ghost".
constexpr BoolField boolFields[] = {
    {"cursorBlink", "cursorBlink", &SyncPayload::cursorBlink},
    {"optionMeta", "optionMeta", &SyncPayload::optionMeta},
    {"autoCopy", "autoCopy", &SyncPayload::autoCopy},
    {"bellSound", "bellSound", &SyncPayload::bellSound},
    {"restoreTabs", "restoreTabs", &SyncPayload::restoreTabs},
    {"confirmClose", "confirmClose", &SyncPayload::confirmClose},
    {"confirmPaste", "confirmPaste", &SyncPayload::confirmPaste},
    {"notifyCompletion", "notifyCompletion", &SyncPayload::notifyCompletion},
    {"ghost", "ghostEnabled", &SyncPayload::ghost},
    {"completionMenu", "completionMenu", &SyncPayload::completionMenu},
    {"agentReply", "agentReply", &SyncPayload::agentReply},
};

}  // namespace

SyncPayload SyncPayload::snapshot() {
    SyncPayload p;
    p.themeName = AppSettings::readString("theme").value_or("auto");
    p.fontName = AppSettings::readString("fontName");
    // Absent and unreadable sizes become 0 here, so the test below replaces them, and zero or
    // negative sizes, with 13.
    const double size = readNumber("fontSize").value_or(0);
    p.fontSize = size > 0 ? size : 13;
    const long long lines = readInteger("scrollback").value_or(0);
    // Only values below 1 fall back to 10000. A stored "50" stays 50 in the record and is raised
    // to 100 only when apply writes it.
    p.scrollback = lines >= 1 ? lines : 10000;
    p.cursorShape = AppSettings::readString("cursorShape").value_or("bar");
    // The Bool getters of AppSettings read true for an absent key.
    for (const auto& f : boolFields) p.*f.field = AppSettings::readBool(f.settingsKey, true);
    p.failureSuggest = AppSettings::failureSuggestEnabled();
    return p;
}

void SyncPayload::apply() const {
    AppSettings::writeString("theme", themeName);
    if (fontName)
        AppSettings::writeString("fontName", *fontName);
    else
        AppSettings::remove("fontName");
    // QString::number writes up to six significant digits, so 13.0 is stored as "13" and 13.5 as
    // "13.5".
    AppSettings::writeString("fontSize", QString::number(fontSize).toStdString());
    AppSettings::writeString("scrollback", std::to_string(std::clamp(scrollback, minScrollback, maxScrollback)));
    AppSettings::writeString("cursorShape", cursorShape);
    for (const auto& f : boolFields) AppSettings::writeBool(f.settingsKey, this->*f.field);
    if (failureSuggest) AppSettings::writeBool("failureSuggest", *failureSuggest);
}

std::string SyncPayload::encode() const {
    // nlohmann's object keeps its keys sorted by byte, which for UTF-8 keys
    // is code-point order.
    Json j = Json::object();
    j["themeName"] = themeName;
    if (fontName) j["fontName"] = *fontName;
    j["fontSize"] = fontSize;
    j["scrollback"] = scrollback;
    j["cursorShape"] = cursorShape;
    for (const auto& f : boolFields) j[f.blobKey] = this->*f.field;
    if (failureSuggest) j["failureSuggest"] = *failureSuggest;
    // The indent of -1 gives the compact form. Invalid UTF-8 in a name is replaced by U+FFFD,
    // where the default handler would throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Checks the type of each field before reading it, so the later get calls cannot throw and a bad
// blob never yields a half-filled record. Keys it does not know are ignored.
std::optional<SyncPayload> SyncPayload::decode(std::string_view blob) {
    // With exceptions off, malformed text parses to a discarded value, which is not an object and
    // so fails the next test.
    const Json j = Json::parse(blob, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto has = [&](const char* key, auto test) {
        auto it = j.find(key);
        return it != j.end() && test(*it);
    };
    auto isString = [](const Json& v) { return v.is_string(); };
    auto isBool = [](const Json& v) { return v.is_boolean(); };
    if (!has("themeName", isString) || !has("cursorShape", isString) ||
        !has("fontSize", [](const Json& v) { return v.is_number(); }) ||
        !has("scrollback", [](const Json& v) { return v.is_number_integer(); }))
        return std::nullopt;
    for (const auto& f : boolFields)
        if (!has(f.blobKey, isBool)) return std::nullopt;
    SyncPayload p;
    // For the two optional fields a null counts as absent, but a value of another type rejects the
    // blob.
    if (auto it = j.find("fontName"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        p.fontName = it->get<std::string>();
    }
    if (auto it = j.find("failureSuggest"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        p.failureSuggest = it->get<bool>();
    }
    // operator[] on a const object requires the key to exist; the checks above guarantee that.
    p.themeName = j["themeName"].get<std::string>();
    p.cursorShape = j["cursorShape"].get<std::string>();
    p.fontSize = j["fontSize"].get<double>();
    // An integer past the signed range is still "more than the most".
    const Json& lines = j["scrollback"];
    // Converting such a value straight to long long could turn it negative, and apply would then
    // clamp it to the minimum. Smaller values pass unchanged: 5 stays 5 here.
    p.scrollback = lines.is_number_unsigned() && lines.get<unsigned long long>() > maxScrollback
                       ? maxScrollback
                       : lines.get<long long>();
    for (const auto& f : boolFields) p.*f.field = j[f.blobKey].get<bool>();
    return p;
}

}  // namespace tarnwick
