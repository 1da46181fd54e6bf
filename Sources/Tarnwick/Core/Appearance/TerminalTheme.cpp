/*
 * Turns JSON files and colour presets into TerminalTheme values and picks the one to show.
 * loadUserThemes passes each file through readThemeFile and parseUserTheme, which reads its
 * colours with colorValue. importTheme converts a preset or checks a JSON file, writes the result
 * into the folder and then looks it up again through loadUserThemes. Bad input gives an empty
 * optional or a skipped file. choose works on the built-in list and the user themes handed to it,
 * without touching files.
 */
#include "Tarnwick/Core/Appearance/TerminalTheme.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "PropertyList/Document.h"
#include "Tarnwick/Core/Basics/AppFolders.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/RegularFile.h"
#include "TarnwickBase/Utf8.h"

namespace tarnwick::themes {

namespace {

TerminalTheme make(const char* id, const char* name, bool light, std::uint32_t bg, std::uint32_t fg,
                   std::array<std::uint32_t, 16> ansi) {
    return TerminalTheme{id, name, light, bg, fg, ansi};
}

// The first two entries must stay first, because velmDark and velmLight pick them by position. In
// each entry the background comes before the foreground, and the sixteen ANSI colours follow in
// index order from 0 to 15.
std::vector<TerminalTheme> buildBuiltins() {
    return {
        make("velmDark", "tarnwick Dark", false, 0x131317, 0xEBEDF2,
             {0x3B3B45, 0xFF5F57, 0x31C48D, 0xF5C74B, 0x0A84FF, 0xBF5AF2, 0x5AC8FA, 0xD8DAE0, 0x5A5A66, 0xFF6E67,
              0x4CD9A5, 0xFFD60A, 0x409CFF, 0xDA8FFF, 0x70D7FF, 0xFFFFFF}),
        make("velmLight", "tarnwick Light", true, 0xFFFFFF, 0x1F2430,
             {0x1F2430, 0xD70015, 0x1E7F4F, 0xB8860B, 0x0A84FF, 0x8944AB, 0x0071A4, 0x8E8E93, 0x3A3A3C, 0xFF3B30,
              0x28A745, 0xD9A400, 0x409CFF, 0xAF52DE, 0x32ADE6, 0xFFFFFF}),
        make("solarizedDark", "Solarized Dark", false, 0x002B36, 0x839496,
             {0x073642, 0xDC322F, 0x859900, 0xB58900, 0x268BD2, 0xD33682, 0x2AA198, 0xEEE8D5, 0x002B36, 0xCB4B16,
              0x586E75, 0x657B83, 0x839496, 0x6C71C4, 0x93A1A1, 0xFDF6E3}),
        make("dracula", "Dracula", false, 0x282A36, 0xF8F8F2,
             {0x21222C, 0xFF5555, 0x50FA7B, 0xF1FA8C, 0xBD93F9, 0xFF79C6, 0x8BE9FD, 0xF8F8F2, 0x6272A4, 0xFF6E6E,
              0x69FF94, 0xFFFFA5, 0xD6ACFF, 0xFF92DF, 0xA4FFFF, 0xFFFFFF}),
        make("nord", "Nord", false, 0x2E3440, 0xD8DEE9,
             {0x3B4252, 0xBF616A, 0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x88C0D0, 0xE5E9F0, 0x4C566A, 0xBF616A,
              0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x8FBCBB, 0xECEFF4}),
    };
}

bool isBuiltinID(const std::string& id) {
    return std::any_of(builtins().begin(), builtins().end(), [&](const auto& t) { return t.id == id; });
}

// A whole theme file within the limit; anything else is skipped and logged.
std::optional<std::string> readThemeFile(const std::string& path) {
    auto text = tarnwick::base::readWholeFile(path, maxThemeFileBytes);
    if (!text) {
        TWDebugLog::log("themes: skipped " + text.error().detail);
        return std::nullopt;
    }
    return std::move(*text);
}

std::string hex(std::uint32_t rgb) {
    // Room for "#", six digits and the terminating zero. The mask below keeps the number at six
    // digits, so nothing is cut off.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFF);
    return buf;
}

// Builds 0xRRGGBB from three components given as fractions of 1. One missing or non-numeric
// component makes the whole colour fail.
std::optional<std::uint32_t> presetColor(const plist::Value& dict) {
    std::uint32_t out = 0;
    for (const char* name : {"Red Component", "Green Component", "Blue Component"}) {
        const plist::Value v = dict.find(name);
        std::optional<double> c = v.real();
        // A component may also be written as an integer, so a plain 1 counts as 1.0.
        if (!c)
            if (auto i = v.integer()) c = static_cast<double>(*i);
        if (!c || !std::isfinite(*c)) return std::nullopt;
        // 0.5 gives 127.5, which rounds to 128 (0x80). Values outside 0 to 1 are clamped first, so
        // a channel cannot spill into its neighbour.
        const long channel = std::lround(std::clamp(*c * 255.0, 0.0, 255.0));
        out = (out << 8) | static_cast<std::uint32_t>(channel);
    }
    return out;
}

}  // namespace

const std::vector<TerminalTheme>& builtins() {
    // Built once on first use and never changed, so references handed out by velmDark, velmLight
    // and choose stay valid while the program runs.
    static const std::vector<TerminalTheme> list = buildBuiltins();
    return list;
}

const TerminalTheme& velmDark() { return builtins()[0]; }
const TerminalTheme& velmLight() { return builtins()[1]; }

std::optional<std::uint32_t> colorValue(const nlohmann::json& value) {
    // Negative numbers wrap before the mask: -1 becomes 0xFFFFFF.
    if (value.is_number_integer()) return static_cast<std::uint32_t>(value.get<std::int64_t>()) & 0xFFFFFF;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound lies just under 2^63, about 9.22e18. Converting a larger double to a 64-bit
        // integer would be undefined behaviour, so it has to be refused before the cast.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(d)) & 0xFFFFFF;
    }
    if (!value.is_string()) return std::nullopt;
    std::string_view s = value.get_ref<const std::string&>();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // One plus sign is accepted after the optional "#", so "+FF" reads as 255. A minus sign fails
    // in the digit loop.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(d);
        // Checked after each digit, so v stays within 32 bits and the next multiplication by 16
        // cannot overflow. Leading zeros do not count against the limit. Eight digits pass, but
        // the mask then drops the top byte: "112233FF" gives 0x2233FF.
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v) & 0xFFFFFF;
}

bool isLightBackground(std::uint32_t rgb) {
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    // Green weighs most: pure green scores 0.7152 and counts as light, while pure red scores
    // 0.2126 and counts as dark. A mid grey of 0x808080 scores about 0.502 and is dark.
    return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.6;
}

std::optional<TerminalTheme> parseUserTheme(std::string_view text, const std::string& fallbackID,
                                            const std::string& fallbackName) {
    if (text.size() > maxThemeFileBytes) return std::nullopt;
    // The false argument turns parse exceptions off; broken JSON comes back as a discarded value,
    // which the next line tests.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto bg = j.contains("bg") ? colorValue(j["bg"]) : std::nullopt;
    const auto fg = j.contains("fg") ? colorValue(j["fg"]) : std::nullopt;
    if (!bg || !fg || !j.contains("ansi") || !j["ansi"].is_array()) return std::nullopt;
    std::vector<std::uint32_t> ansi;
    // Entries that are not colours are left out before the count, so the test below asks for
    // exactly 16 readable colours. The copy into the fixed array relies on that count.
    for (const auto& v : j["ansi"])
        if (auto c = colorValue(v)) ansi.push_back(*c);
    if (ansi.size() != 16) return std::nullopt;
    TerminalTheme t;
    // id, name and isLight are optional: a missing value or one of the wrong type takes the
    // fallback instead of rejecting the theme. Without isLight the background's luminance decides.
    t.id = j.contains("id") && j["id"].is_string() ? j["id"].get<std::string>() : fallbackID;
    t.name = j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : fallbackName;
    t.isLight = j.contains("isLight") && j["isLight"].is_boolean() ? j["isLight"].get<bool>() : isLightBackground(*bg);
    t.background = *bg;
    t.foreground = *fg;
    std::copy(ansi.begin(), ansi.end(), t.ansi.begin());
    return t;
}

std::string slug(std::string_view baseName) {
    std::string out;
    // The bytes are read as unsigned because isalnum and tolower are undefined for negative char
    // values. Other ASCII characters are dropped, so "My Theme (2)" becomes "my-theme-2".
    for (unsigned char c : baseName) {
        if (c == ' ') {
            out += '-';
        } else if (std::isalnum(c) || c == '-' || c == '.') {
            out += static_cast<char>(std::tolower(c));
        } else if (c >= 0x80) {
            out += static_cast<char>(c);  // letters of other scripts stay
        }
    }
    return out;
}

std::vector<TerminalTheme> loadUserThemes(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep the iterator from throwing: a missing folder gives an empty list,
    // and an error part way ends the scan with the names found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test leaves out a file called just ".json", whose base name would be empty.
        if (name.size() > 5 && name.ends_with(".json")) names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes the result repeatable. It also settles
    // duplicates: when two files carry the same id, both are kept and choose takes the earlier
    // one.
    std::sort(names.begin(), names.end());
    std::vector<TerminalTheme> out;
    for (const auto& name : names) {
        const std::string base = name.substr(0, name.size() - 5);
        auto text = readThemeFile(folder + "/" + name);
        if (!text) continue;
        auto theme = parseUserTheme(*text, "user." + base, base);
        if (!theme) {
            TWDebugLog::log("themes: not a theme: " + name);
            continue;
        }
        // A user file cannot replace or shadow a built-in theme.
        if (isBuiltinID(theme->id)) continue;
        out.push_back(std::move(*theme));
    }
    return out;
}

std::optional<TerminalTheme> importTheme(const std::string& file, const std::string& folder) {
    const std::filesystem::path path(file);
    // The file name becomes the theme's name, a JSON string: its bytes need
    // not be UTF-8.
    const std::string base = tarnwick::base::repairUtf8(path.stem().string());
    const std::string id = "user." + slug(base);
    std::string ext = path.extension().string();
    // Lowercased so that an extension such as ".ITERMCOLORS" is recognised too. Any other
    // extension is treated as JSON.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto text = readThemeFile(file);
    if (!text) return std::nullopt;

    nlohmann::ordered_json record;
    if (ext == ".itermcolors") {
        auto doc = plist::read(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
        if (!doc.hasValue()) return std::nullopt;
        const plist::Value root = doc.value().root();
        if (root.kind() != plist::Kind::dictionary) return std::nullopt;
        auto bg = presetColor(root.find("Background Color"));
        auto fg = presetColor(root.find("Foreground Color"));
        if (!bg || !fg) return std::nullopt;
        std::vector<std::string> ansi;
        for (int i = 0; i < 16; ++i) {
            auto c = presetColor(root.find("Ansi " + std::to_string(i) + " Color"));
            // A preset must hold all sixteen colours; one gap stops the import before anything is
            // written.
            if (!c) return std::nullopt;
            ansi.push_back(hex(*c));
        }
        // Sorted keys, as the other platform writes them.
        record["ansi"] = ansi;
        record["bg"] = hex(*bg);
        record["fg"] = hex(*fg);
        record["id"] = id;
        record["isLight"] = isLightBackground(*bg);
        record["name"] = base;
    } else {
        // Checked before the second parse, which can therefore count on a JSON object. The parsed
        // theme itself is discarded, because the document is what gets stored, including keys that
        // parseUserTheme does not read.
        if (!parseUserTheme(*text, id, base)) return std::nullopt;
        auto j = nlohmann::json::parse(*text, nullptr, false);
        if (!j.contains("id")) j["id"] = id;
        if (!j.contains("name")) j["name"] = base;
        record = nlohmann::ordered_json::parse(j.dump());  // nlohmann::json sorts its keys
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The file name comes from the source file's name, even when the JSON has an id of its own.
    // Importing a file whose slug is the same replaces the earlier import.
    const std::string target = folder + "/" + id + ".json";
    auto written = tarnwick::base::writeFileAtomically(target, record.dump(2) + "\n");
    if (!written.hasValue()) {
        TWDebugLog::log("themes: import write failed: " + written.error().detail);
        return std::nullopt;
    }
    const std::string wanted = record["id"].get<std::string>();
    for (auto& t : loadUserThemes(folder))
        if (t.id == wanted) return t;
    // Reached when the reload does not offer the wanted id, for example because it belongs to a
    // built-in theme and loadUserThemes dropped it.
    return std::nullopt;
}

// The result may refer to an element of userThemes, so that vector must outlive the reference and
// stay unchanged while it is used. Built-in themes are searched first and win over a user theme
// with the same id.
const TerminalTheme& choose(const std::optional<std::string>& setting, std::optional<bool> systemDark,
                            const std::vector<TerminalTheme>& userThemes) {
    if (!setting || *setting == "auto") return systemDark.value_or(true) ? velmDark() : velmLight();
    for (const auto& t : builtins())
        if (t.id == *setting) return t;
    for (const auto& t : userThemes)
        if (t.id == *setting) return t;
    return velmDark();
}

std::string userThemesFolder() { return appFolderPath(AppFolder::data) + "/themes"; }

}  // namespace tarnwick::themes
