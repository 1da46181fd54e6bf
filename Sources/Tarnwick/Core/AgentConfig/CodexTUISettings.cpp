/*
 * Edits config.toml as lines of text rather than parsed TOML, so the user's layout and comments
 * stay. sync runs enable or disable inside updateFile for each home folder. enable looks for the
 * managed line, then for a key of the user's, then for a [tui] table to put the line in; disable
 * recognises its own lines by comparing their whole text.
 */
#include "Tarnwick/Core/AgentConfig/CodexTUISettings.h"

#include "Tarnwick/Core/AgentConfig/ConfigFile.h"
#include "Tarnwick/Core/AgentConfig/TextLines.h"

#include <set>

namespace tarnwick {

namespace {
std::string withoutQuotes(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != '"') out.push_back(c);
    return out;
}
}  // namespace

// Takes the text up to the first closing bracket, without quotes: `["tui"]` and `[[tui]]` both
// give tui, so callers must tell arrays of tables apart themselves.
std::optional<std::string> CodexTUISettings::tableName(std::string_view line) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    const auto start = line.find_first_not_of('[');
    if (start == std::string_view::npos) return std::nullopt;
    const std::string_view rest = line.substr(start);
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return withoutQuotes(trimSpaces(rest.substr(0, close)));
}

bool CodexTUISettings::userOwnsKey(const std::vector<std::string>& lines) {
    std::optional<std::string> table;
    for (const auto& raw : lines) {
        const std::string_view line = trimSpaces(raw);
        if (!line.empty() && line.front() == '[') {
            table = tableName(line);
            continue;
        }
        std::string_view keyText = line;
        if (const auto eq = line.find('='); eq != std::string_view::npos)
            keyText = eq == 0 ? line.substr(1) : line.substr(0, eq);
        // A quoted key counts as the same key; a commented-out one keeps its "#" and does not
        // match.
        const std::string key = withoutQuotes(trimSpaces(keyText));
        if (table == "tui" && key == "alternate_screen") return true;
        if (!table && key == "tui.alternate_screen") return true;
    }
    return false;
}

std::optional<std::string> CodexTUISettings::enable(std::string_view text) {
    std::vector<std::string> lines = splitLines(text);
    // Comes before userOwnsKey, which would take the managed line for the user's own key.
    for (const auto& line : lines)
        if (trimSpaces(line) == managedKeyLine) return std::string(text);
    if (userOwnsKey(lines)) return std::nullopt;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view trimmed = trimSpaces(lines[i]);
        if (trimmed.rfind("[[", 0) == 0) continue;
        if (tableName(trimmed) == "tui") {
            // Directly below the header the line is sure to belong to [tui], whatever tables
            // follow.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::string(managedKeyLine));
            return joinLines(lines);
        }
    }
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    // Text "a = 1" becomes "a = 1", a blank line, then the managed table; empty text starts with
    // the header itself.
    if (!out.empty()) out.push_back('\n');
    out += managedHeader;
    out += '\n';
    out += managedKeyLine;
    out += '\n';
    return out;
}

std::string CodexTUISettings::disable(std::string_view text) {
    std::vector<std::string> lines = splitLines(text);
    // The key line goes first, so that a managed table holding nothing else looks blank below.
    std::erase_if(lines, [](const std::string& l) { return trimSpaces(l) == managedKeyLine; });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trimSpaces(lines[i]) != managedHeader) continue;
        std::size_t end = i + 1;
        bool onlyBlank = true;
        while (end < lines.size()) {
            const std::string_view t = trimSpaces(lines[end]);
            if (!t.empty() && t.front() == '[') break;
            if (!t.empty()) onlyBlank = false;
            ++end;
        }
        // With a key or comment of the user's still under it the header stays, or those keys would
        // move into the table above.
        if (onlyBlank)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(end));
        break;
    }
    return joinLines(lines);
}

void CodexTUISettings::sync(bool autoCopy, const std::string& home) {
    if (!isFolder(home)) return;
    const std::string path = home + "/config.toml";
    const UpdateResult result = updateFile(path, [&](const EditRead& read) -> std::optional<std::string> {
        if (read.isUnreadable()) return std::nullopt;
        // With the setting off, no file is created just to hold nothing.
        if (read.isMissing()) return autoCopy ? enable("") : std::nullopt;
        if (autoCopy) return enable(read.text);
        return disable(read.text);
    });
    if (result.kind == UpdateResult::Kind::failed)
        logConfigFailure("tarnwick: codex config write failed (" + path + "): " + result.error);
}

void CodexTUISettings::sync(bool autoCopy, const std::string& defaultHome, const AccountFolders& accounts) {
    // The set drops repeats, so a folder listed twice is rewritten once.
    std::set<std::string> homes{defaultHome};
    for (const auto& dir : accounts.codexAccountDirs()) homes.insert(dir);
    for (const auto& home : homes) sync(autoCopy, home);
}

}  // namespace tarnwick
