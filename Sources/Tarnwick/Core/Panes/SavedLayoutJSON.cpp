/*
 * Converts saved windows, tabs and layouts to JSON and back. Writing goes from toJSON through the
 * put helpers to encodeSnapshot, which also enforces the size limit. Reading usually starts at
 * parseSnapshot, whose value goes to one of the FromJSON functions; those call layoutAt and tabAt,
 * which throw on the first bad value, and guarded turns the throw into none plus an error text. A
 * new pane field needs a line in both paneToJSON and paneFromJSON, under the same key.
 */
#include "Tarnwick/Core/Panes/SavedLayoutJSON.h"

#include <stdexcept>

#include "TarnwickBase/JsonBytes.h"

namespace tarnwick::panes {

namespace {

using nlohmann::json;

// Decoding throws this inside the module and turns it into an error text at
// the entry points.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Leaves the whole decode from any depth, so it may only be called beneath guarded, which catches
// the exception.
[[noreturn]] void fail(const std::string& what) { throw DecodeError(what); }

// Serves the plain value types, such as numbers. Strings and string lists take the overloads
// below, which overload resolution prefers over this template for an exact match.
template <typename T>
void put(json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

// Folder, file and tab names are bytes: what is not UTF-8 is kept exactly
// beside a repaired copy that older readers take (JsonBytes.h).
void put(json& out, const char* key, const std::optional<std::string>& value) {
    if (value) base::putText(out, key, *value);
}

// The list counterpart of the text overload. An empty list that is present is still written, so it
// stays distinct from an absent one.
void put(json& out, const char* key, const std::optional<std::vector<std::string>>& value) {
    if (value) base::putTexts(out, key, *value);
}

// Flags are written only as true.
void putFlag(json& out, const char* key, const std::optional<bool>& value) {
    // False and absent both leave no key, so a flag saved as false comes back as absent.
    if (value.value_or(false)) out[key] = true;
}

// Folds a missing key and an explicit null into one null pointer, so the readers below leave their
// output untouched for both. The pointer leads into the object and lives only as long as it does.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void read(const json& object, const char* key, std::optional<std::string>& out) {
    if (const json* v = member(object, key)) {
        if (!v->is_string()) fail(std::string("\"") + key + "\" is not a string");
        // The exact bytes win when they were stored beside the text; otherwise the plain JSON
        // string is used.
        out = base::exactText(object, key).value_or(v->get<std::string>());
    }
}

void read(const json& object, const char* key, std::optional<bool>& out) {
    if (const json* v = member(object, key)) {
        if (!v->is_boolean()) fail(std::string("\"") + key + "\" is not a boolean");
        out = v->get<bool>();
    }
}

void read(const json& object, const char* key, std::optional<long long>& out) {
    if (const json* v = member(object, key)) {
        // Only integer JSON numbers pass: 2 is accepted, while 2.0 is parsed as a float and fails
        // the record.
        if (!v->is_number_integer()) fail(std::string("\"") + key + "\" is not an integer");
        out = v->get<long long>();
    }
}

void read(const json& object, const char* key, std::optional<std::vector<std::string>>& out) {
    if (const json* v = member(object, key)) {
        if (!v->is_array()) fail(std::string("\"") + key + "\" is not an array");
        std::vector<std::string> items;
        for (const json& item : *v) {
            // One wrong element fails the record instead of being skipped, which would shift the
            // items after it to other positions.
            if (!item.is_string()) fail(std::string("\"") + key + "\" holds a non-string");
            items.push_back(item.get<std::string>());
        }
        // The plain list is built and checked first even when an exact one exists, so a malformed
        // list fails in either case.
        out = base::exactTexts(object, key).value_or(std::move(items));
    }
}

void read(const json& object, const char* key, std::optional<std::vector<double>>& out) {
    if (const json* v = member(object, key)) {
        if (!v->is_array()) fail(std::string("\"") + key + "\" is not an array");
        std::vector<double> items;
        for (const json& item : *v) {
            // Integers pass here too, so a zoom written as 1 is read as 1.0.
            if (!item.is_number()) fail(std::string("\"") + key + "\" holds a non-number");
            items.push_back(item.get<double>());
        }
        out = std::move(items);
    }
}

void read(const json& object, const char* key, std::optional<std::map<std::string, std::string>>& out) {
    if (const json* v = member(object, key)) {
        if (!v->is_object()) fail(std::string("\"") + key + "\" is not an object");
        std::map<std::string, std::string> items;
        for (const auto& [k, item] : v->items()) {
            if (!item.is_string()) fail(std::string("\"") + key + "\" holds a non-string");
            // JSON keys and values are copied as they stand; the exact map, when there is one,
            // replaces this copy as a whole.
            items[k] = item.get<std::string>();
        }
        out = base::exactTextMap(object, key).value_or(std::move(items));
    }
}

// Writes the keys that have a value into a flat object. Which of them belong together, such as
// code and codeRoot, is not checked here but in isStructurallyValid.
json paneToJSON(const SavedLayout::Pane& p) {
    json o = json::object();
    put(o, "cwd", p.cwd);
    put(o, "name", p.name);
    put(o, "keeper", p.keeper);
    putFlag(o, "agent", p.agent);
    put(o, "token", p.token);
    put(o, "paneId", p.paneId);
    putFlag(o, "tree", p.tree);
    put(o, "treeSource", p.treeSource);
    putFlag(o, "git", p.git);
    put(o, "gitRepo", p.gitRepo);
    putFlag(o, "browser", p.browser);
    put(o, "browserURL", p.browserURL);
    put(o, "browserDevice", p.browserDevice);
    putFlag(o, "markdown", p.markdown);
    put(o, "markdownPath", p.markdownPath);
    put(o, "markdownDraft", p.markdownDraft);
    putFlag(o, "wide", p.wide);
    putFlag(o, "code", p.code);
    put(o, "codeRoot", p.codeRoot);
    put(o, "codeOpen", p.codeOpen);
    put(o, "codeActivePath", p.codeActivePath);
    // An empty map writes no key, so it is read back as absent.
    if (p.codeDrafts && !p.codeDrafts->empty()) base::putTextMap(o, "codeDrafts", *p.codeDrafts);
    putFlag(o, "codeFlip", p.codeFlip);
    put(o, "browserTabs", p.browserTabs);
    put(o, "browserActive", p.browserActive);
    put(o, "browserZooms", p.browserZooms);
    put(o, "origin", p.origin);
    return o;
}

// Reads by known key, so unknown keys are ignored, and a key that is missing leaves its field
// absent. A wrong type throws out of the whole function.
SavedLayout::Pane paneFromJSON(const json& o) {
    if (!o.is_object()) fail("\"pane\" is not an object");
    SavedLayout::Pane p;
    read(o, "cwd", p.cwd);
    read(o, "name", p.name);
    read(o, "keeper", p.keeper);
    read(o, "agent", p.agent);
    read(o, "token", p.token);
    read(o, "paneId", p.paneId);
    read(o, "tree", p.tree);
    read(o, "treeSource", p.treeSource);
    read(o, "git", p.git);
    read(o, "gitRepo", p.gitRepo);
    read(o, "browser", p.browser);
    read(o, "browserURL", p.browserURL);
    read(o, "browserDevice", p.browserDevice);
    read(o, "markdown", p.markdown);
    read(o, "markdownPath", p.markdownPath);
    read(o, "markdownDraft", p.markdownDraft);
    read(o, "browserStrokes", p.browserStrokes);
    read(o, "wide", p.wide);
    read(o, "code", p.code);
    read(o, "codeRoot", p.codeRoot);
    read(o, "codeOpen", p.codeOpen);
    read(o, "codeActivePath", p.codeActivePath);
    read(o, "codeDrafts", p.codeDrafts);
    read(o, "codeFlip", p.codeFlip);
    read(o, "browserTabs", p.browserTabs);
    read(o, "browserActive", p.browserActive);
    read(o, "browserZooms", p.browserZooms);
    read(o, "origin", p.origin);
    return p;
}

// Splits are decoded with an explicit depth so a snapshot nested thousands
// deep stops at the limit instead of at the end of the stack.
SavedLayout layoutAt(const json& j, int depth) {
    // The outermost layout is depth 1, so with a limit of 64 a layout at depth 64 still decodes
    // and one at 65 fails. The check comes before anything is read from the value.
    if (depth > SavedLayoutLimits::maxDepth) fail("layout nested deeper than " +
                                                   std::to_string(SavedLayoutLimits::maxDepth) + " levels");
    if (!j.is_object()) fail("layout is not an object");
    const json* pane = member(j, "pane");
    const json* split = member(j, "split");
    // True when both keys are present or both are missing. Because member hides nulls, {"pane":
    // null, "split": {...}} counts as a split.
    if ((pane != nullptr) == (split != nullptr)) fail(layoutKeyCountError);
    if (pane) return SavedLayout::leaf(paneFromJSON(*pane));
    if (!split->is_object()) fail("\"split\" is not an object");
    const json* vertical = member(*split, "vertical");
    const json* ratio = member(*split, "ratio");
    const json* first = member(*split, "first");
    const json* second = member(*split, "second");
    // Unlike pane keys, all four split keys are required, and null counts as missing.
    if (!vertical || !vertical->is_boolean()) fail("split \"vertical\" missing or not a boolean");
    if (!ratio || !ratio->is_number()) fail("split \"ratio\" missing or not a number");
    if (!first || !second) fail("split child missing");
    // Both children are decoded before the split is built, each one level deeper. The ratio is
    // taken as any number; its range is left to isStructurallyValid.
    return SavedLayout::split(vertical->get<bool>(), ratio->get<double>(), layoutAt(*first, depth + 1),
                              layoutAt(*second, depth + 1));
}

SavedTab tabAt(const json& j) {
    if (!j.is_object()) fail("tab is not an object");
    SavedTab t;
    read(j, "name", t.name);
    read(j, "cwd", t.cwd);
    // Each tab's layout starts at depth 1 again, so the array and tab levels around it do not use
    // up the limit.
    if (const json* layout = member(j, "layout")) t.layout = layoutAt(*layout, 1);
    read(j, "group", t.group);
    read(j, "groupName", t.groupName);
    read(j, "groupCollapsed", t.groupCollapsed);
    read(j, "windowFrame", t.windowFrame);
    read(j, "selected", t.selected);
    return t;
}

// Runs a decoder and maps its exceptions to none. Only DecodeError and the JSON library's own
// exceptions are caught; others, such as a failed allocation, pass through. On success the error
// string is not touched, so callers should test the result and not the text.
template <typename F>
auto guarded(F&& f, std::string* error) -> std::optional<decltype(f())> {
    try {
        return f();
    } catch (const DecodeError& e) {
        if (error) *error = e.what();
    } catch (const json::exception& e) {
        if (error) *error = e.what();
    }
    return std::nullopt;
}

}  // namespace

json toJSON(const SavedLayout& layout) {
    // The braces build nested objects because the library reads a list of pairs that each start
    // with a string as an object. Writing recurses once per split level with no depth limit of its
    // own, while layoutAt accepts 64 levels.
    if (const auto* s = layout.splitNode())
        return {{"split",
                 {{"vertical", s->vertical},
                  {"ratio", s->ratio},
                  {"first", s->first ? toJSON(*s->first) : json::object()},
                  {"second", s->second ? toJSON(*s->second) : json::object()}}}};
    return {{"pane", paneToJSON(*layout.pane())}};
}

json toJSON(const SavedTab& tab) {
    json o = json::object();
    put(o, "name", tab.name);
    put(o, "cwd", tab.cwd);
    if (tab.layout) o["layout"] = toJSON(*tab.layout);
    put(o, "group", tab.group);
    put(o, "groupName", tab.groupName);
    put(o, "groupCollapsed", tab.groupCollapsed);
    put(o, "windowFrame", tab.windowFrame);
    put(o, "selected", tab.selected);
    return o;
}

// Nests arrays as windows, then tabs, and keeps their order. A window without tabs becomes an
// empty array and is not dropped, so positions match the input.
json toJSON(const SavedWindows& windows) {
    json out = json::array();
    for (const auto& window : windows) {
        json tabs = json::array();
        for (const auto& tab : window) tabs.push_back(toJSON(tab));
        out.push_back(std::move(tabs));
    }
    return out;
}

// The decoder starts at depth 1, the same starting point that tabAt uses.
std::optional<SavedLayout> layoutFromJSON(const json& j, std::string* error) {
    return guarded([&] { return layoutAt(j, 1); }, error);
}

std::optional<SavedTab> tabFromJSON(const json& j, std::string* error) {
    return guarded([&] { return tabAt(j); }, error);
}

std::optional<SavedWindows> windowsFromJSON(const json& j, std::string* error) {
    return guarded(
        [&] {
            if (!j.is_array()) fail("snapshot is not an array");
            SavedWindows out;
            for (const json& window : j) {
                if (!window.is_array()) fail("window is not an array");
                std::vector<SavedTab> tabs;
                // Calls tabAt directly, not tabFromJSON, so that a bad tab's exception leaves both
                // loops and fails the whole list.
                for (const json& tab : window) tabs.push_back(tabAt(tab));
                out.push_back(std::move(tabs));
            }
            return out;
        },
        error);
}

// Takes no error text: a caller sees which tabs failed by their empty places, and none for the
// whole result means an outer array was wrong.
std::optional<std::vector<std::vector<std::optional<SavedTab>>>> lenientWindowsFromJSON(const json& j) {
    if (!j.is_array()) return std::nullopt;
    std::vector<std::vector<std::optional<SavedTab>>> out;
    for (const json& window : j) {
        if (!window.is_array()) return std::nullopt;
        std::vector<std::optional<SavedTab>> tabs;
        // tabFromJSON catches inside, so a bad tab becomes an empty entry and the tabs after it
        // keep their positions.
        for (const json& tab : window) tabs.push_back(tabFromJSON(tab));
        out.push_back(std::move(tabs));
    }
    return out;
}

std::optional<json> parseSnapshot(std::string_view text, std::string* error) {
    // Checked before parsing, so an oversized text costs no parsing work. Exactly 4194304 bytes
    // still pass; one more is refused.
    if (text.size() > SavedLayoutLimits::maxBytes) {
        if (error) *error = "snapshot larger than " + std::to_string(SavedLayoutLimits::maxBytes) + " bytes";
        return std::nullopt;
    }
    // The library's parser keeps its own stack of open values, so depth here
    // costs memory, not recursion.
    json j = json::parse(text, nullptr, false);
    // With exceptions turned off, the parser reports bad syntax through a discarded value, which
    // must be tested before the value is used.
    if (j.is_discarded()) {
        if (error) *error = "not JSON";
        return std::nullopt;
    }
    return j;
}

std::optional<std::string> encodeSnapshot(const SavedWindows& windows) {
    // Every text went through put; repairing here only keeps a missed one
    // from aborting the save.
    std::string text = base::dumpRepaired(toJSON(windows));
    // The same limit as in parseSnapshot, so a text this returns is never refused there for its
    // size. It is measured on the finished text, since the length is not known earlier.
    if (text.size() > SavedLayoutLimits::maxBytes) return std::nullopt;
    return text;
}

}  // namespace tarnwick::panes
