/*
 * Fills a new Claude configuration folder from the default one: selected settings, a few files,
 * links to shared folders, a copy of the plugins and the MCP servers. prepare() runs these steps
 * in order, and each writes its outcome into one Report, so a failure in one does not stop the
 * next. What the target already has is kept, which lets a second run add only what is still
 * absent. syncMCPServers() also works by itself between two folders, with mergeMCPServers() doing
 * the merge in memory before anything is written.
 */
#include "Tarnwick/Core/Accounts/ClaudeAccountSetup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Tarnwick/Core/Accounts/AccountFiles.h"
#include "Tarnwick/Core/Accounts/ClaudeAccountStore.h"
#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "TarnwickBase/AtomicFile.h"
#include "TarnwickBase/RegularFile.h"

namespace tarnwick {

namespace {

using json = nlohmann::json;

// settings.json is a small file; a huge one is not a settings file.
constexpr std::size_t maxSettingsBytes = 16u * 1024 * 1024;

// Returns a null value for malformed text and for JSON that is not an object, so callers need just
// one is_object() test.
json parseObject(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    return value.is_object() ? value : json();
}

// Adds the servers `servers` lacks in container["mcpServers"]; the target wins.
void mergeInto(const json* servers, json& container, const std::string& prefix, std::vector<std::string>& added) {
    // Leaving early here keeps an empty "mcpServers" from being created in a container that had
    // none.
    if (!servers || !servers->is_object() || servers->empty()) return;
    auto it = container.find("mcpServers");
    // Works on a copy of the target's servers. With "a" and "b" in the source and "b" in the
    // target, only "a" is copied and recorded, as "a" or, with the project prefix, "project:a".
    json existing = it != container.end() && it->is_object() ? *it : json::object();
    for (const auto& [name, definition] : servers->items()) {  // std::map order: ascending names
        if (existing.contains(name)) continue;
        existing[name] = definition;
        added.push_back(prefix + name);
    }
    container["mcpServers"] = std::move(existing);
}

// Writes a reduced settings.json, and only where the target has none; an existing file is neither
// merged nor compared.
void prepareSettings(const std::string& dir, const std::string& defaultDir, ClaudeAccountSetup::Report& report) {
    const std::string target = dir + "/settings.json";
    if (accounts::exists(target)) {
        report.skipped.push_back("settings.json(exists)");
        return;
    }
    auto text = base::readWholeFile(defaultDir + "/settings.json", maxSettingsBytes);
    if (!text) {
        report.skipped.push_back("settings.json(no source)");
        return;
    }
    json source = parseObject(*text);
    if (!source.is_object()) {
        report.failed.push_back("settings.json: 既定側が JSON として読めない");
        return;
    }
    json kept = json::object();
    std::string keys;
    // Items come in ascending key order, so the report reads like settings.json(language,model).
    // If no key passes, an empty object is still written and the brackets stay empty.
    for (const auto& [key, value] : source.items()) {
        if (!ClaudeAccountSetup::filteredSettings(key)) continue;
        kept[key] = value;
        keys += (keys.empty() ? "" : ",") + key;
    }
    // A warning does not hold back the copy: the status line is written as it stands and the
    // report mentions it.
    if (auto warning = ClaudeAccountSetup::statusLineWarning(kept, defaultDir)) report.warnings.push_back(*warning);
    // With the replace handler, dump() puts U+FFFD in place of invalid UTF-8 instead of throwing,
    // so no try is needed here.
    if (auto written = base::writeFileAtomically(target, kept.dump(2, ' ', false, json::error_handler_t::replace));
        !written) {
        report.failed.push_back("settings.json: " + written.error().detail);
        return;
    }
    report.done.push_back("settings.json(" + keys + ")");
}

// Each file is handled separately: one failed copy is reported and the loop goes on with the next.
void prepareFiles(const std::string& dir, const std::string& defaultDir, ClaudeAccountSetup::Report& report) {
    for (const char* name : {"CLAUDE.md", "keybindings.json", "statusline-command.sh"}) {
        const std::string source = defaultDir + "/" + name, target = dir + "/" + name;
        if (!accounts::exists(source)) {
            report.skipped.push_back(std::string(name) + "(no source)");
        } else if (accounts::exists(target)) {
            report.skipped.push_back(std::string(name) + "(exists)");
        } else if (auto error = accounts::copyResolvedFile(source, target)) {
            report.failed.push_back(std::string(name) + ": " + *error);
        } else {
            report.done.push_back(name);
        }
    }
}

// The target gets symbolic links, so both accounts work on the same skills, agents and commands,
// and a change made through one is seen by the other.
void linkFolders(const std::string& dir, const std::string& defaultDir, ClaudeAccountSetup::Report& report) {
    for (const char* name : {"skills", "agents", "commands"}) {
        const std::string source = defaultDir + "/" + name, target = dir + "/" + name;
        if (!accounts::isDirectory(source)) {
            // isLink is asked as well, so a link whose destination is gone still counts as
            // present; symlink() would fail on it with EEXIST.
            report.skipped.push_back(std::string(name) + "/(no source)");
        } else if (accounts::isLink(target) || accounts::exists(target)) {
            report.skipped.push_back(std::string(name) + "/(exists)");
        } else if (::symlink(source.c_str(), target.c_str()) != 0) {
            report.failed.push_back(std::string(name) + "/: " + std::strerror(errno));
        } else {
            report.done.push_back(std::string(name) + "/ → symlink");
        }
    }
}

// Plugins are copied rather than linked, which gives the account a folder of its own.
void copyPlugins(const std::string& dir, const std::string& defaultDir, ClaudeAccountSetup::Report& report) {
    const std::string source = defaultDir + "/plugins", target = dir + "/plugins";
    if (!accounts::isDirectory(source)) {
        report.skipped.push_back("plugins/(no source)");
    } else if (accounts::isLink(target) || accounts::exists(target)) {
        report.skipped.push_back("plugins/(exists)");
    } else if (auto error = accounts::copyFolder(source, target)) {
        report.failed.push_back("plugins/: " + *error);
    } else {
        report.done.push_back("plugins/ → copy");
    }
}

}  // namespace

// Built on the first call and kept until the process ends, so the returned reference stays valid.
const std::set<std::string>& ClaudeAccountSetup::settingsAllowedKeys() {
    static const std::set<std::string> keys{"model",
                                            "effortLevel",
                                            "language",
                                            "statusLine",
                                            "tui",
                                            "enabledPlugins",
                                            "extraKnownMarketplaces",
                                            "skipWorkflowUsageWarning",
                                            "permissions"};
    return keys;
}

// The target folder has to exist beforehand; nothing here creates it. Both early returns leave the
// disk untouched and skip the log line.
ClaudeAccountSetup::Report ClaudeAccountSetup::prepare(const std::string& dir, const std::string& defaultDir) {
    Report report;
    if (dir == defaultDir || dir.empty() || defaultDir.empty()) {
        report.failed.push_back("dir == default");
        return report;
    }
    if (!accounts::isDirectory(dir)) {
        report.failed.push_back("dir missing");
        return report;
    }
    prepareSettings(dir, defaultDir, report);
    prepareFiles(dir, defaultDir, report);
    linkFolders(dir, defaultDir, report);
    copyPlugins(dir, defaultDir, report);
    // Without a working directory only the top-level servers are merged, and `true` allows a
    // .claude.json to be created. If there was nothing to add, the report does not mention the
    // servers at all.
    const MCPSync sync = syncMCPServers(defaultDir, dir, std::nullopt, true);
    if (sync.error)
        report.failed.push_back("mcpServers: " + *sync.error);
    else if (!sync.added.empty())
        report.done.push_back("mcpServers → " + accounts::quotedList(sync.added));

    // Skipped steps are logged as a number only; failures and warnings are listed by name, and
    // left out when there are none.
    std::string line = "claudeAccounts: setup " + dir + " done=" + accounts::quotedList(report.done) +
                       " skipped=" + std::to_string(report.skipped.size());
    if (!report.failed.empty()) line += " failed=" + accounts::quotedList(report.failed);
    if (!report.warnings.empty()) line += " warn=" + accounts::quotedList(report.warnings);
    TWDebugLog::log(line);
    return report;
}

// Judges the status line by the first word of its command and returns a warning if that word is
// tied to the default folder or to the current directory. Settings without a usable command give
// no warning.
std::optional<std::string> ClaudeAccountSetup::statusLineWarning(const nlohmann::json& settings,
                                                                 const std::string& defaultDir) {
    if (!settings.is_object()) return std::nullopt;
    auto statusLine = settings.find("statusLine");
    if (statusLine == settings.end() || !statusLine->is_object()) return std::nullopt;
    auto command = statusLine->find("command");
    if (command == statusLine->end() || !command->is_string() || command->get_ref<const std::string&>().empty())
        return std::nullopt;
    const std::string& text = command->get_ref<const std::string&>();
    std::string word;
    // Leading spaces are passed over. A command made only of spaces is taken whole and, having no
    // slash, ends without a warning; if no space follows the word, substr() cuts the oversized
    // count at the end of the text.
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        word = text;
    else
        word = text.substr(begin, text.find(' ', begin) - begin);
    // This test must precede the one for absolute paths, since a path under the default folder
    // normally starts with "/" too. The scripts folder is not among the things prepare() copies,
    // so such a command keeps depending on the default account.
    if (word.starts_with(defaultDir + "/scripts/")) return "statusLine が既定側の scripts/ を参照: " + word;
    if (word.starts_with("/") || word.starts_with("~")) return std::nullopt;
    // "bin/bar.sh" is reported because it resolves against the current directory; a bare name such
    // as "node" has no slash and passes.
    if (word.find('/') != std::string::npos) return "statusLine が相対パスを参照: " + word;
    return std::nullopt;
}

// Takes the target by value and returns the merged result, leaving the caller's source unchanged.
// With "gh" at the top level of the source, "db" under the project `cwd` and an empty target,
// `added` becomes "gh", "project:db".
ClaudeAccountSetup::Merge ClaudeAccountSetup::mergeMCPServers(const nlohmann::json& source, nlohmann::json target,
                                                              const std::optional<std::string>& cwd) {
    Merge merge;
    if (!target.is_object()) target = json::object();
    if (source.is_object()) {
        auto servers = source.find("mcpServers");
        mergeInto(servers != source.end() ? &*servers : nullptr, target, "", merge.added);
        auto projects = source.find("projects");
        if (cwd && projects != source.end() && projects->is_object()) {
            auto project = projects->find(*cwd);
            if (project != projects->end() && project->is_object()) {
                auto projectServers = project->find("mcpServers");
                // A project without servers adds no entry to the target's "projects".
                if (projectServers != project->end() && projectServers->is_object() && !projectServers->empty()) {
                    // contains() comes first because operator[] on a non-const object would insert
                    // a null for a missing key. Starting from the existing objects keeps the
                    // target's other projects and this project's other fields.
                    json targetProjects = target.contains("projects") && target["projects"].is_object()
                                              ? target["projects"]
                                              : json::object();
                    json entry = targetProjects.contains(*cwd) && targetProjects[*cwd].is_object()
                                     ? targetProjects[*cwd]
                                     : json::object();
                    mergeInto(&*projectServers, entry, "project:", merge.added);
                    targetProjects[*cwd] = std::move(entry);
                    target["projects"] = std::move(targetProjects);
                }
            }
        }
    }
    merge.json = std::move(target);
    return merge;
}

// An absent or unreadable source counts as nothing to do, while an unreadable target is an error:
// the file is replaced as a whole, so writing without its content would lose it.
ClaudeAccountSetup::MCPSync ClaudeAccountSetup::syncMCPServers(const std::string& sourceDir,
                                                               const std::string& targetDir,
                                                               const std::optional<std::string>& cwd,
                                                               bool createTarget) {
    const std::string sourcePath = ClaudeAccountStore::claudeJSONPath(sourceDir);
    const std::string targetPath = ClaudeAccountStore::claudeJSONPath(targetDir);
    if (sourcePath == targetPath) return {};
    auto sourceText = base::readWholeFile(sourcePath, maxClaudeJSONBytes);
    if (!sourceText) return {};
    json source = parseObject(*sourceText);
    if (!source.is_object()) return {};

    json target;
    struct stat st {};
    // Only ENOENT counts as absent. Any other stat failure goes on to the read, and a target that
    // cannot be read or parsed ends in the error below.
    if (::stat(targetPath.c_str(), &st) != 0 && errno == ENOENT) {
        if (!createTarget) return {};
        target = json::object();
    } else {
        auto targetText = base::readWholeFile(targetPath, maxClaudeJSONBytes);
        if (targetText) target = parseObject(*targetText);
        if (!target.is_object()) return {.added = {}, .error = "先の .claude.json を解釈できない"};
    }
    Merge merge = mergeMCPServers(source, std::move(target), cwd);
    // With nothing new the file is not rewritten, so repeated syncs leave it alone.
    if (merge.added.empty()) return {};
    std::string bytes;
    try {
        // The default dump() is strict and throws on invalid UTF-8. The text is complete before
        // the target is touched, so this failure leaves the old file in place.
        bytes = merge.json.dump(2);
    } catch (const json::exception& e) {
        return {.added = {}, .error = std::string(e.what())};
    }
    if (auto error = accounts::replacePrivately(targetPath, bytes)) return {.added = {}, .error = *error};
    TWDebugLog::log("claudeAccounts: mcpServers 同期 " + sourceDir + " → " + targetDir + ": " +
                    accounts::quotedList(merge.added));
    return {.added = merge.added, .error = std::nullopt};
}

}  // namespace tarnwick
