#pragma once
// Terminal colour themes: five built in, any number of user themes read
// from JSON files in $XDG_DATA_HOME/tarnwick/themes, and imports of colour
// presets (".itermcolors" property lists) or JSON files into that folder.
// Colours are 0xRRGGBB. No widgets: the pane applies the colours.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tarnwick {

struct TerminalTheme {
    std::string id;
    std::string name;
    bool isLight = false;
    std::uint32_t background = 0;
    std::uint32_t foreground = 0;
    std::array<std::uint32_t, 16> ansi{};
    bool operator==(const TerminalTheme&) const = default;
};

// The palette views derive from a theme.
struct UIPalette {
    bool isLight = false;
    std::uint32_t background = 0;
    std::uint32_t accentSoftFill() const { return isLight ? 0xE9F2FF : 0x10233D; }
    bool operator==(const UIPalette&) const = default;
};

namespace themes {

// A theme file is a few hundred bytes; a preset a few kilobytes. Anything
// far beyond is not a theme, and reading it whole would only cost memory.
inline constexpr std::size_t maxThemeFileBytes = 256 * 1024;

const std::vector<TerminalTheme>& builtins();
const TerminalTheme& velmDark();
const TerminalTheme& velmLight();

// A number (its integer part, 32 bits) or a hex text ("#" optional,
// surrounding spaces and tabs ignored); the low 24 bits.
std::optional<std::uint32_t> colorValue(const nlohmann::json& value);
// Relative luminance above 0.6.
bool isLightBackground(std::uint32_t rgb);
// A user theme document; nothing when it lacks "bg", "fg" or 16 colours.
std::optional<TerminalTheme> parseUserTheme(std::string_view text, const std::string& fallbackID,
                                            const std::string& fallbackName);
// "My Theme" → "my-theme".
std::string slug(std::string_view baseName);

// The ".json" files of `folder` in name order, built-in ids dropped; files
// that are unreadable, too large or not themes are skipped (and logged).
std::vector<TerminalTheme> loadUserThemes(const std::string& folder);

// Imports a preset or JSON file as "user.<slug>.json" into `folder`; the
// imported theme as found by a reload, or nothing.
std::optional<TerminalTheme> importTheme(const std::string& file, const std::string& folder);

// The theme of the "theme" setting: absent or "auto" follows `systemDark`
// (no answer counts as dark); an unknown id gives velmDark.
const TerminalTheme& choose(const std::optional<std::string>& setting, std::optional<bool> systemDark,
                            const std::vector<TerminalTheme>& userThemes);

// "$XDG_DATA_HOME/tarnwick/themes".
std::string userThemesFolder();

}  // namespace themes
}  // namespace tarnwick
