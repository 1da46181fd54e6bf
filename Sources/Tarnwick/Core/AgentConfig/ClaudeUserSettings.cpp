/*
 * Reads and changes one key of settings.json. The getter and the setter both go through
 * accessFrom, so they agree on which files count as readable. The setter does its edit inside
 * updateFile, which may run it twice.
 */
#include "Tarnwick/Core/AgentConfig/ClaudeUserSettings.h"

#include "Tarnwick/Core/AgentConfig/ConfigFile.h"

#include <algorithm>

namespace tarnwick {

namespace {
ClaudeUserSettings::Access accessFrom(const EditRead& read) {
    ClaudeUserSettings::Access access;
    if (read.isMissing()) {
        access.readable = true;
        return access;
    }
    // A file that exists but cannot be read is not empty: writing our key
    // alone over it would lose everything the user had there.
    if (read.isUnreadable()) return access;
    std::optional<OrderedJson> parsed = parseJsonObject(read.text);
    if (!parsed) return access;
    access.readable = true;
    access.settings = std::move(*parsed);
    return access;
}
}  // namespace

ClaudeUserSettings::ClaudeUserSettings(std::string configDir) : configDir_(std::move(configDir)) {}

ClaudeUserSettings::Access ClaudeUserSettings::access() const { return accessFrom(readForEdit(settingsPath())); }

std::optional<std::string> ClaudeUserSettings::crossSessionInbound() const {
    const Access a = access();
    if (!a.readable) return std::nullopt;
    const auto it = a.settings.find(std::string(key));
    if (it == a.settings.end() || !it->is_string()) return std::nullopt;
    const std::string& value = it->get_ref<const std::string&>();
    // A value of another type or outside inboundValues reads as unset, the same answer as for an
    // unreadable file.
    if (std::find(inboundValues.begin(), inboundValues.end(), value) == inboundValues.end()) return std::nullopt;
    return value;
}

bool ClaudeUserSettings::setCrossSessionInbound(const std::optional<std::string>& value) {
    if (!isFolder(configDir_)) return false;  // never created here
    const std::string path = settingsPath();
    bool readable = false;
    const UpdateResult result = updateFile(path, [&](const EditRead& read) -> std::optional<std::string> {
        Access a = accessFrom(read);
        // Set again on each run, so after a retry it describes the last read.
        readable = a.readable;
        if (!readable) return std::nullopt;
        if (value) a.settings[std::string(key)] = *value;
        else a.settings.erase(std::string(key));
        return dumpJson(a.settings);
    });
    // Text that is not a JSON object comes back from updateFile as unchanged, so this flag is what
    // tells that case from success. Past here true also covers a file whose text already matched.
    if (!readable) return false;
    if (result.kind == UpdateResult::Kind::failed) {
        logConfigFailure("tarnwick: claude settings write failed (" + path + "): " + result.error);
        return false;
    }
    return true;
}

}  // namespace tarnwick
