// Saved windows hold folder, file and tab names, which are bytes: any bytes
// in any string field must save without throwing and read back as the same
// windows, in text that is UTF-8 (so an older build still reads it), with no
// trace of the byte convention when every name is UTF-8. A first byte of 0
// feeds the input as a snapshot file instead: what reads must save and read
// back to the same text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Panes/SavedLayoutJSON.h"
#include "TarnwickBase/JsonBytes.h"

using namespace tarnwick::panes;

namespace {

// Builds saved windows from the fuzz input, or takes it as file text, and sends either through
// encodeSnapshot and back through decoded. Maker draws the records field by field from one shared
// provider, so the order of the draws decides which bytes reach which field. It also notes whether
// a drawn string was not UTF-8, which fromRecords needs once all tabs are made. fromRecords
// compares windows, fromFile compares text.
struct Maker {
    FuzzedDataProvider& in;
    bool anyBytes = false;

    std::string text() {
        std::string s = in.ConsumeRandomLengthString(24);
        // Once set it stays set, so one odd string anywhere lifts the final check in fromRecords
        // for the whole input.
        anyBytes = anyBytes || !tarnwick::base::isUtf8(s);
        return s;
    }
    std::optional<std::string> maybeText() { return in.ConsumeBool() ? std::optional(text()) : std::nullopt; }
    // The writer writes flags only as true.
    std::optional<bool> flag() { return in.ConsumeBool() ? std::optional(true) : std::nullopt; }
    std::optional<std::vector<std::string>> texts() {
        if (!in.ConsumeBool()) return std::nullopt;
        // A count of 0 gives a list that is present but empty, which must read back as different
        // from an absent one.
        std::vector<std::string> out(in.ConsumeIntegralInRange<int>(0, 3));
        for (auto& s : out) s = text();
        return out;
    }
    // An empty map is not written.
    std::optional<std::map<std::string, std::string>> textMap() {
        if (!in.ConsumeBool()) return std::nullopt;
        std::map<std::string, std::string> out;
        const int n = in.ConsumeIntegralInRange<int>(1, 3);
        // A repeated key overwrites the earlier entry, so the map may end with fewer than n
        // entries but never with none.
        for (int i = 0; i < n; ++i) out[text()] = text();
        return out;
    }

    SavedLayout::Pane pane() {
        SavedLayout::Pane p;
        p.cwd = maybeText();
        p.name = maybeText();
        p.keeper = maybeText();
        p.agent = flag();
        p.token = maybeText();
        p.paneId = maybeText();
        p.tree = flag();
        p.treeSource = maybeText();
        p.git = flag();
        p.gitRepo = maybeText();
        p.browser = flag();
        p.browserURL = maybeText();
        p.browserDevice = maybeText();
        p.markdown = flag();
        p.markdownPath = maybeText();
        p.markdownDraft = maybeText();
        p.wide = flag();
        p.code = flag();
        p.codeRoot = maybeText();
        p.codeOpen = texts();
        p.codeActivePath = maybeText();
        p.codeDrafts = textMap();
        p.codeFlip = flag();
        p.browserTabs = texts();
        if (in.ConsumeBool()) p.browserActive = in.ConsumeIntegral<long long>();
        if (in.ConsumeBool()) {
            std::vector<double> zooms(in.ConsumeIntegralInRange<int>(0, 3));
            // The finite bounds keep out NaN, which is unequal to itself and would fail the
            // comparison after reading back.
            for (double& z : zooms) z = in.ConsumeFloatingPointInRange<double>(-1e6, 1e6);
            p.browserZooms = zooms;
        }
        p.origin = maybeText();
        return p;
    }

    SavedLayout layout(int depth) {
        // Splits can happen at depths 0, 1 and 2, so a tab holds at most 8 panes. A provider that
        // has run dry answers false, which also ends the recursion in a leaf.
        if (depth >= 3 || !in.ConsumeBool()) return SavedLayout::leaf(pane());
        const bool vertical = in.ConsumeBool();
        const double ratio = in.ConsumeProbability<double>();
        // Drawn in its own statement because C++ leaves the order of argument evaluation open; two
        // calls inside split could give different layouts for the same input.
        SavedLayout first = layout(depth + 1);
        return SavedLayout::split(vertical, ratio, std::move(first), layout(depth + 1));
    }

    SavedTab tab() {
        SavedTab t;
        t.name = maybeText();
        t.cwd = maybeText();
        if (in.ConsumeBool()) t.layout = layout(0);
        t.group = maybeText();
        t.groupName = maybeText();
        // Unlike the pane flags, this one has three states to keep: absent, false and true.
        if (in.ConsumeBool()) t.groupCollapsed = in.ConsumeBool();
        t.windowFrame = maybeText();
        return t;
    }
};

// Searches objects and arrays at any depth for the key itself; a string value with the same text
// does not count.
bool holdsExactBytes(const nlohmann::json& j) {
    if (j.is_object()) {
        if (j.contains(tarnwick::base::exactBytesKey)) return true;
        for (const auto& [k, v] : j.items())
            if (holdsExactBytes(v)) return true;
    } else if (j.is_array()) {
        for (const auto& v : j)
            if (holdsExactBytes(v)) return true;
    }
    return false;
}

std::optional<SavedWindows> decoded(const std::string& text) {
    auto parsed = parseSnapshot(text);
    if (!parsed) return std::nullopt;
    return windowsFromJSON(*parsed);
}

void fromRecords(FuzzedDataProvider& in) {
    Maker make{in};
    SavedWindows windows(in.ConsumeIntegralInRange<int>(1, 2));
    for (auto& w : windows) {
        const int tabs = in.ConsumeIntegralInRange<int>(1, 2);
        for (int i = 0; i < tabs; ++i) w.push_back(make.tab());
    }
    const auto text = encodeSnapshot(windows);
    // The records are small, with at most 32 panes and short strings, so a refusal to encode is a
    // failure here, unlike in fromFile.
    if (!text || !tarnwick::base::isUtf8(*text)) std::abort();
    const auto back = decoded(*text);
    if (!back || *back != windows) std::abort();
    // Checked in one direction only: odd bytes drawn do not require the key to appear. The
    // dereference holds because decoded has already parsed this same text.
    if (!make.anyBytes && holdsExactBytes(*parseSnapshot(*text))) std::abort();
}

void fromFile(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto windows = decoded(bytes);
    if (!windows) return;
    const auto text = encodeSnapshot(*windows);
    if (!text) return;  // over the size bound
    const auto again = decoded(*text);
    // Compares the second text with the first, not with the file, whose spacing or key order may
    // differ. A failed second encoding is an empty optional and so counts as a mismatch.
    if (!again || encodeSnapshot(*again) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The size test comes first so that empty input is not read; it goes to fromRecords and gives
    // one window with one blank tab.
    if (size > 0 && data[0] == 0) {
        fromFile(data + 1, size - 1);
        return 0;
    }
    FuzzedDataProvider in(data, size);
    fromRecords(in);
    return 0;
}
