#pragma once
// Keeps Codex's terminal UI option alternate_screen at "never" while the
// application's copy-on-select setting is on, through one managed line under
// [tui] in config.toml, and takes that line out again when it is off. A key
// the user set is never overridden; a line we did not write is never removed.
// Main thread.

#include "Tarnwick/Core/AgentConfig/AgentHomes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

class CodexTUISettings {
public:
    static constexpr std::string_view managedKeyLine =
        "alternate_screen = \"never\" # tarnwick: \xe9\x81\xb8\xe6\x8a\x9e\xe3\x81\x97\xe3\x81\x9f\xe3\x82\x89"
        "\xe8\x87\xaa\xe5\x8b\x95\xe3\x81\xa7\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc";
    static constexpr std::string_view managedHeader =
        "[tui] # tarnwick: \xe9\x81\xb8\xe6\x8a\x9e\xe3\x81\x97\xe3\x81\x9f\xe3\x82\x89"
        "\xe8\x87\xaa\xe5\x8b\x95\xe3\x81\xa7\xe3\x82\xb3\xe3\x83\x94\xe3\x83\xbc";

    // Every Codex home: the default one and each extra account's folder.
    static void sync(bool autoCopy, const std::string& defaultHome, const AccountFolders& accounts);
    static void sync(bool autoCopy, const std::string& home);

    // Text transforms. `enable` answers nothing when the user owns the key.
    static std::optional<std::string> enable(std::string_view text);
    static std::string disable(std::string_view text);
    static bool userOwnsKey(const std::vector<std::string>& lines);
    static std::optional<std::string> tableName(std::string_view trimmedLine);
};

}  // namespace tarnwick
