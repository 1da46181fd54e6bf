/*
 * Translates both ways between the editor page and native code, keeping no state. Inbound, parse
 * picks the branch by the "type" string, and small helpers fetch and bound each field, so a caller
 * gets either a complete message or nothing. describe turns such a message back into JSON with the
 * callback's name and arguments. Outbound, the two script builders serialise the argument as JSON
 * and pass it through escapeLineSeparators; the function name is inserted as it stands, so it must
 * be a plain identifier.
 */
#include "Tarnwick/Core/Editor/EditorPageContract.h"

#include <cmath>

#include "Ansiloom/Terminal/Base64.h"

namespace tarnwick {

namespace {

using Kind = EditorPageMessage::Kind;
using nlohmann::json;

// The pointer leads into body and is valid only while body lives unchanged.
const json* field(const json& body, const char* key) {
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

// A required string of at most `limit` bytes, or nothing.
std::optional<std::string> boundedString(const json& body, const char* key, std::size_t limit) {
    const json* v = field(body, key);
    if (!v || !v->is_string()) return std::nullopt;
    const auto& s = v->get_ref<const std::string&>();
    // The limit is inclusive and counts bytes, not characters. An empty string passes, so an
    // emptied document is valid content.
    if (s.size() > limit) return std::nullopt;
    return s;
}

// An optional string: absent when missing or mistyped; `tooLong` when over.
std::optional<std::string> optionalString(const json& body, const char* key, std::size_t limit, bool& tooLong) {
    const json* v = field(body, key);
    if (!v || !v->is_string()) return std::nullopt;
    const auto& s = v->get_ref<const std::string&>();
    // The string is returned even when it is too long, so the caller must test the flag. The flag
    // is never cleared here, which lets one variable collect the outcome of several calls.
    if (s.size() > limit) tooLong = true;
    return s;
}

// The first `count` code points of a UTF-8 text (the log truncates by
// characters, not bytes).
std::string firstCharacters(const std::string& s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < s.size() && n < count; ++n) {
        // Takes one lead byte, then every continuation byte (10xxxxxx) after it, so a character is
        // not split. For "aé", a count of 1 keeps one byte and a count of 2 keeps three.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

bool isWebURL(const std::string& s) {
    std::size_t rest = 0;
    if (s.starts_with("http://"))
        rest = 7;
    else if (s.starts_with("https://"))
        rest = 8;
    else
        return false;
    if (rest >= s.size() || s[rest] == '/' || s[rest] == '?' || s[rest] == '#') return false;  // no host
    // Spaces and control characters anywhere reject the address; bytes above 0x7F pass.
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

// Shared by the two message types that carry a document name and version. All three fields are
// required, and a failure in one drops the message.
std::optional<EditorPageMessage> docMessage(Kind kind, const json& body) {
    auto doc = boundedString(body, "doc", EditorPageContract::maxDocBytes);
    if (!doc) return std::nullopt;
    const json* version = field(body, "version");
    // A JSON integer only: 3.5 or "3" is no version.
    if (!version || !version->is_number_integer()) return std::nullopt;
    auto content = boundedString(body, "content", EditorPageContract::maxContentBytes);
    if (!content) return std::nullopt;
    return EditorPageMessage{
        .kind = kind, .text = std::move(*content), .doc = std::move(*doc), .version = version->get<std::int64_t>()};
}

}  // namespace

std::optional<EditorPageMessage> EditorPageContract::parse(const json& body) {
    if (!body.is_object()) return std::nullopt;
    const json* typeField = field(body, "type");
    // The type check has to come first, because get_ref throws when the value is not a string.
    if (!typeField || !typeField->is_string()) return std::nullopt;
    const std::string& type = typeField->get_ref<const std::string&>();

    if (type == "ready") return EditorPageMessage{.kind = Kind::ready};
    if (type == "contentChanged" || type == "contentSettled" || type == "copyText") {
        auto s = boundedString(body, type == "copyText" ? "text" : "content", maxContentBytes);
        if (!s) return std::nullopt;
        const Kind kind = type == "copyText"         ? Kind::copyText
                          : type == "contentChanged" ? Kind::contentChanged
                                                     : Kind::contentSettled;
        return EditorPageMessage{.kind = kind, .text = std::move(*s)};
    }
    if (type == "composition") {
        const json* a = field(body, "active");
        // A missing or non-boolean "active" counts as false instead of dropping the message.
        return EditorPageMessage{.kind = Kind::composition, .active = a && a->is_boolean() && a->get<bool>()};
    }
    if (type == "selectionSnapshot") {
        bool tooLong = false;
        EditorPageMessage m{.kind = Kind::selectionSnapshot};
        m.markdown = optionalString(body, "md", maxContentBytes, tooLong);
        m.plain = optionalString(body, "plain", maxContentBytes, tooLong);
        // One over-long string drops the whole snapshot, whereas a missing or mistyped one just
        // leaves its field unset.
        if (tooLong) return std::nullopt;
        return m;
    }
    if (type == "openLink") {
        auto url = boundedString(body, "url", maxContentBytes);
        if (!url || !isWebURL(*url)) return std::nullopt;
        return EditorPageMessage{.kind = Kind::openLink, .text = std::move(*url)};
    }
    if (type == "imeDiag") {
        bool ignored = false;
        // No length limit is applied, since the text is cut to 40 and 200 characters below, and
        // the flag therefore cannot be set. An empty message still gives a log line, with "?" in
        // place of "m".
        const std::string m = optionalString(body, "m", SIZE_MAX, ignored).value_or("?");
        const std::string x = optionalString(body, "x", SIZE_MAX, ignored).value_or("");
        return EditorPageMessage{.kind = Kind::imeDiag,
                                 .text = "mdime: " + firstCharacters(m, 40) + " " + firstCharacters(x, 200)};
    }
    if (type == "pickAttachment") {
        auto kind = boundedString(body, "kind", 16);
        // Only these three exact words pass, so a receiver can rely on text being one of them.
        if (!kind || (*kind != "image" && *kind != "file" && *kind != "video")) return std::nullopt;
        return EditorPageMessage{.kind = Kind::pickAttachment, .text = std::move(*kind)};
    }
    if (type == "zoomChanged") {
        const json* z = field(body, "zoom");
        if (!z || !z->is_number()) return std::nullopt;
        const double zoom = z->get<double>();
        // Both ends are allowed: 0.25 and 5 pass. A value outside is refused, not clamped.
        if (!std::isfinite(zoom) || zoom < 0.25 || zoom > 5) return std::nullopt;
        return EditorPageMessage{.kind = Kind::zoomChanged, .zoom = zoom};
    }
    if (type == "saveAttachment") {
        auto id = boundedString(body, "id", maxAttachmentIDBytes);
        if (!id) return std::nullopt;
        auto name = boundedString(body, "name", maxAttachmentNameBytes);
        if (!name) return std::nullopt;
        // The limit applies to the Base64 text. Four characters carry three bytes, so 3 MiB of
        // text decodes to at most 2.25 MiB.
        auto data = boundedString(body, "data", maxContentBytes);
        if (!data) return std::nullopt;
        auto bytes = ansiloom::decodeBase64(*data);
        if (!bytes) return std::nullopt;
        return EditorPageMessage{
            .kind = Kind::saveAttachment, .id = std::move(*id), .name = std::move(*name), .data = std::move(*bytes)};
    }
    if (type == "fileChanged") return docMessage(Kind::fileChanged, body);
    if (type == "saveRequested") return docMessage(Kind::saveRequested, body);
    return std::nullopt;
}

json EditorPageMessage::describe() const {
    // An unset string becomes null, which keeps it distinct from an empty one and keeps the
    // arguments in their positions.
    auto optional = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
    switch (kind) {
        case Kind::ready: return {{"callback", "onReady"}, {"args", json::array()}};
        case Kind::contentChanged: return {{"callback", "onContentChanged"}, {"args", {text}}};
        case Kind::contentSettled: return {{"callback", "onContentSettled"}, {"args", {text}}};
        case Kind::composition: return {{"callback", "onComposition"}, {"args", {active}}};
        case Kind::selectionSnapshot:
            return {{"callback", "onSelectionSnapshot"}, {"args", {optional(markdown), optional(plain)}}};
        case Kind::openLink: return {{"callback", "onOpenLink"}, {"args", {text}}};
        case Kind::copyText: return {{"callback", "onCopyText"}, {"args", {text}}};
        case Kind::imeDiag: return {{"callback", "debugLog"}, {"args", {text}}};
        case Kind::pickAttachment: return {{"callback", "onPickAttachment"}, {"args", {text}}};
        case Kind::zoomChanged: return {{"callback", "onZoomChanged"}, {"args", {zoom}}};
        // Reports the number of decoded bytes, not the bytes themselves.
        case Kind::saveAttachment: return {{"callback", "onSaveAttachment"}, {"args", {id, name, data.size()}}};
        case Kind::fileChanged: return {{"callback", "onFileChanged"}, {"args", {doc, version, text}}};
        case Kind::saveRequested: return {{"callback", "onSaveRequested"}, {"args", {doc, version, text}}};
    }
    return {};
}

std::string EditorPageContract::callScript(const std::string& function, const std::optional<std::string>& argument) {
    // The && guard makes the call do nothing while the page has not yet defined TWEditor.
    std::string script = "window.TWEditor && window.TWEditor." + function;
    if (!argument) return script + "()";
    // A one-element array: the JSON text of a lone string is a valid script
    // expression once wrapped, whatever quotes or line breaks it holds.
    const std::string array = json::array({*argument}).dump(-1, ' ', false, json::error_handler_t::replace);
    // For a function f and the argument a"b the script ends in f(["a\"b"][0]). Invalid UTF-8 was
    // replaced during the dump, so this form always yields a script, unlike objectCallScript,
    // which returns nothing.
    return script + "(" + escapeLineSeparators(array) + "[0])";
}

std::optional<std::string> EditorPageContract::objectCallScript(const std::string& function, const json& object) {
    if (!object.is_object()) return std::nullopt;
    std::string text;
    try {
        text = object.dump();  // strict: invalid UTF-8 throws, and the call is dropped
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return "window.TWEditor && window.TWEditor." + function + "(" + escapeLineSeparators(text) + ")";
}

std::string EditorPageContract::escapeLineSeparators(const std::string& text) {
    // U+2028 and U+2029 end a line in older script grammars.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // JSON's own syntax is ASCII, so in serialised text these characters can only stand inside
        // string literals, where the escape means the same character. An incomplete sequence at
        // the end of the text is copied unchanged.
        if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // Together with the loop's own increment this passes all three bytes of the character.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace tarnwick
