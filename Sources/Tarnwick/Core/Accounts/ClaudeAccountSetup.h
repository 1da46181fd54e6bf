#pragma once
// Seeds a new Claude configuration folder from the default one (allowed
// settings, user files, shared folders linked, plugins copied, MCP servers
// merged) and copies MCP servers between two folders' .claude.json.
// Blocking file work on the caller's thread; nothing already in the new
// folder is overwritten.
//
// It also carries a conversation (transcript and companion folders) from
// one Claude folder to another for the account switch, never overwriting a
// newer or different conversation: what it replaces goes to a quarantine
// folder first and every placement leaves a record. The placement code lives
// in ClaudeConversationPlacement.cpp.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

class ClaudeAccountSetup {
public:
    ClaudeAccountSetup() = delete;

    struct Report {
        std::vector<std::string> done;
        std::vector<std::string> skipped;
        std::vector<std::string> failed;
        std::vector<std::string> warnings;
        bool operator==(const Report&) const = default;
    };

    struct MCPSync {
        std::vector<std::string> added;
        std::optional<std::string> error;
        bool operator==(const MCPSync&) const = default;
    };

    struct Merge {
        nlohmann::json json;
        std::vector<std::string> added;
    };

    // .claude.json at 64 MiB or more is not parsed.
    static constexpr std::size_t maxClaudeJSONBytes = 64u * 1024 * 1024;

    static const std::set<std::string>& settingsAllowedKeys();
    static bool filteredSettings(const std::string& key) { return settingsAllowedKeys().contains(key); }

    static Report prepare(const std::string& dir, const std::string& defaultDir);
    static MCPSync syncMCPServers(const std::string& sourceDir, const std::string& targetDir,
                                  const std::optional<std::string>& cwd, bool createTarget);
    static Merge mergeMCPServers(const nlohmann::json& source, nlohmann::json target,
                                 const std::optional<std::string>& cwd);
    static std::optional<std::string> statusLineWarning(const nlohmann::json& settings, const std::string& defaultDir);

    // A cheap change token of a regular file: an append changes both fields.
    struct FileStamp {
        std::uint64_t size = 0;
        std::optional<std::int64_t> mtimeNs;  // nanoseconds since 1970
        bool operator==(const FileStamp&) const = default;

        // Never through a final link; nothing for a link, folder or device.
        static std::optional<FileStamp> of(const std::string& path);
    };

    // How two copies of one conversation relate (raw values in this order).
    enum class Compare { identical, sourceAhead, targetAhead, diverged, unreadable, sameFile, targetMissing };
    static const char* compareName(Compare compare);

    struct Placement {
        std::vector<std::string> placed;
        std::vector<std::string> warnings;
        std::optional<std::string> error;  // set: nothing placed
        bool operator==(const Placement&) const = default;
    };

    // Seams for tests; the defaults are the wall clock and nothing.
    struct PlacementHooks {
        std::function<std::int64_t()> now;  // whole seconds since 1970
        // Called at "copied" (temporary transcript written), "evacuating" (old
        // target copied to the quarantine, not yet replaced), and per companion
        // "<label>:copied" and "<label>:evacuated".
        std::function<void(std::string_view step)> reached;
    };

    // Compared transcripts are read in chunks of this size, never whole.
    static constexpr std::size_t compareChunkBytes = 1024 * 1024;

    // Opens (links followed), begins with "{", at least 2 bytes, ends in "\n".
    static bool transcriptLooksSane(const std::string& path);
    static Compare compareTranscript(const std::string& source, const std::string& target);
    // $XDG_DATA_HOME/tarnwick/account-switch; not created here.
    static std::string defaultRecordsDir();
    static Placement placeConversation(const std::string& sessionId, const std::string& cwd,
                                       const std::string& sourceDir, const std::string& targetDir,
                                       const std::string& sourceTranscript,
                                       const std::optional<FileStamp>& expectSource,
                                       const std::optional<FileStamp>& expectTarget, const std::string& recordsDir,
                                       const PlacementHooks& hooks = {});
    // Copies a folder; links and special files inside are skipped with a
    // warning naming the entry. Nothing or the reason it stopped.
    static std::optional<std::string> copyTree(const std::string& from, const std::string& to,
                                               std::vector<std::string>& warnings);
};

}  // namespace tarnwick
