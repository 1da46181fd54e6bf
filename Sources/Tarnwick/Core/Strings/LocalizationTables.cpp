/*
 * Loads the string tables from the application's resources and turns them into one map per
 * language. `table` drives the work: on the first request for a language it runs `data`, then
 * `parse`, logs what `parse` rejected, and keeps the map for the rest of the process. `parse` logs
 * nothing and touches no shared state.
 */
#include "Tarnwick/Core/Strings/LocalizationTables.h"

#include <array>
#include <mutex>
#include <unordered_set>

#include <QFile>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

// Outside any namespace, as Qt requires.
static void initStringResources() { Q_INIT_RESOURCE(strings); }

namespace tarnwick {

namespace {

// Carriage returns count as blanks, so files with Windows line ends parse the same.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

// A heading prefixes the keys below it: "[menu]" followed by "open = Open" yields the key
// "menu.open" with the text "Open".
LocalizationTables::Parsed LocalizationTables::parse(std::string_view data) {
    Parsed out;
    std::unordered_set<std::string> seen;
    std::string group;
    while (!data.empty()) {
        const std::size_t end = data.find('\n');
        std::string_view line = trim(data.substr(0, end));
        // The last line may lack a newline; `data` then becomes empty, which ends the loop.
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            // A heading of just "[]" gives an empty group, so the keys after it carry no prefix.
            group = std::string(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // The first separator splits the line, so a text may contain more of them: "a = b = c"
        // gives key "a" and text "b = c".
        const std::size_t eq = line.find(" = ");
        // Trimming has already cut the blank after a bare equals sign, so "open = " arrives as
        // "open =" and lands here.
        if (eq == std::string_view::npos) {
            // An entry whose text is empty is still an entry (parity reports it).
            if (line.size() > 2 && line.ends_with(" =")) {
                std::string key = (group.empty() ? "" : group + ".") + std::string(trim(line.substr(0, line.size() - 2)));
                if (seen.insert(key).second) out.entries.emplace_back(key, "");
                else out.duplicates.push_back(key);
            } else {
                out.malformed.emplace_back(line);
            }
            continue;
        }
        std::string key = (group.empty() ? "" : group + ".") + std::string(trim(line.substr(0, eq)));
        std::string text(trim(line.substr(eq + 3)));
        // Compares the full key with its group, so the same short name in two groups is no
        // duplicate.
        if (!seen.insert(key).second) {
            out.duplicates.push_back(std::move(key));
            continue;
        }
        out.entries.emplace_back(std::move(key), std::move(text));
    }
    return out;
}

std::string LocalizationTables::data(AppLanguage language) {
    static std::once_flag resources;
    std::call_once(resources, initStringResources);
    QFile file(QStringLiteral(":/tarnwick/strings/%1.strings").arg(QString::fromUtf8(languageCode(language).data(), static_cast<qsizetype>(languageCode(language).size()))));
    // Empty text parses to no entries, so lookups in that language fall back to English or the
    // key.
    if (!file.open(QIODevice::ReadOnly)) return {};
    if (static_cast<std::size_t>(file.size()) > maxFileBytes) {
        TWDebugLog::log("l10n: table " + std::string(languageCode(language)) + " too large, ignored");
        return {};
    }
    const QByteArray bytes = file.read(static_cast<qint64>(maxFileBytes));
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

const LocalizationTables::Table& LocalizationTables::table(AppLanguage language) {
    static std::array<std::once_flag, allLanguages.size()> once;
    static std::array<Table, allLanguages.size()> tables;
    const auto index = static_cast<std::size_t>(language);
    // One flag per language lets two languages load independently, while threads asking for the
    // same one wait until it is filled. The map is not changed afterwards, so the returned
    // reference can be read without a lock.
    std::call_once(once[index], [&] {
        Parsed parsed = parse(data(language));
        // A repeated key would otherwise be a silent override: the first wins
        // and the slip is logged for whoever edits the tables.
        for (const auto& key : parsed.duplicates)
            TWDebugLog::log("l10n: duplicate key " + key + " in " + std::string(languageCode(language)) + ", first kept");
        for (const auto& line : parsed.malformed)
            TWDebugLog::log("l10n: unreadable line in " + std::string(languageCode(language)) + ": " + line);
        Table& t = tables[index];
        t.reserve(parsed.entries.size());
        for (auto& [k, v] : parsed.entries) t.emplace(std::move(k), std::move(v));
    });
    return tables[index];
}

}  // namespace tarnwick
