#pragma once
// The phones and tablets the browser pane can emulate, and the device string
// a choice travels and is stored as: a preset id, optionally followed by
// "-landscape".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::cliproto {

struct BrowserDevicePreset {
    enum class Family { pc, iphone, ipad, android };

    std::string id{};     // stable lower-case identifier
    std::string label{};  // shown to people
    Family family = Family::pc;
    double width = 0;   // viewport in points, portrait; 0 for pc
    double height = 0;
    bool operator==(const BrowserDevicePreset&) const = default;
};

std::string_view familyRawValue(BrowserDevicePreset::Family family);
// Exact, case-sensitive; anything else gives nothing.
std::optional<BrowserDevicePreset::Family> familyFromRaw(std::string_view raw);

// Immutable tables, built once on first use; safe from any thread.
class BrowserDeviceCatalog {
public:
    BrowserDeviceCatalog() = delete;

    struct Choice {
        BrowserDevicePreset preset;
        bool landscape = false;
        bool operator==(const Choice&) const = default;
    };

    // No emulation: the page gets the pane's own size.
    static const BrowserDevicePreset& pc();
    // Every preset, pc first.
    static const std::vector<BrowserDevicePreset>& presets();
    // Old ids and the current ids they stand for.
    static const std::map<std::string, std::string, std::less<>>& legacyAliases();

    // Aliases first, then an exact, case-sensitive id.
    static std::optional<BrowserDevicePreset> find(std::string_view id);
    // Absent or empty text: pc. Otherwise lower-cased, one "-landscape"
    // suffix taken off, then find. Landscape is never set for pc.
    static std::optional<Choice> parse(std::optional<std::string_view> text);
    static std::string encode(const BrowserDevicePreset& preset, bool landscape);
    // The device listing for the requesting side, one preset a line.
    static std::string listText();
};

}  // namespace tarnwick::cliproto
