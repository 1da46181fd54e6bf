#pragma once
// The coding agent running in a pane: which one, its model and effort, and
// whether it runs a one-shot prompt. Also the Claude session, transcript and
// small configuration-file readers detection builds on.
//
// Detection runs on the caller's thread; its two caches are guarded, so any
// thread may call. Nothing here reports errors: an unreadable file leaves a
// field unknown.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentDetect/AgentKind.h"
#include "Tarnwick/Core/AgentDetect/ProcessInspector.h"

namespace tarnwick {

// What the tail of a Claude transcript says.
struct AgentSessionState {
    std::optional<std::string> model{};
    std::optional<std::string> effort{};
    std::optional<WallTime> peerWaitSince{};
    bool operator==(const AgentSessionState&) const = default;
};

struct AgentInfo {
    AgentKind kind = AgentKind::claude;
    std::optional<std::string> model{};
    std::optional<std::string> effort{};
    bool oneShot = false;
    bool operator==(const AgentInfo&) const = default;

    // Short model name and effort joined by " · "; nullopt when both unknown.
    std::optional<std::string> summary() const;

    static std::optional<AgentInfo> detect(pid_t pid, const std::optional<std::string>& name,
                                           const std::optional<std::string>& cwd);
    static bool isOneShot(AgentKind kind, std::span<const std::string> argv);
    // The agent signs in or out ("claude auth ...", "codex login").
    static bool runsSignIn(AgentKind kind, std::span<const std::string> argv);
    static std::optional<std::string> flagValue(std::span<const std::string> argv, std::string_view flag);

    // Configuration files are small; anything larger is not ours to read.
    static constexpr std::size_t maxConfigFileBytes = 1 << 20;
    static std::map<std::string, std::string> tomlTopLevel(const std::string& path);
    static std::optional<nlohmann::json> json(const std::string& path);  // top-level object
    static std::optional<std::string> geminiSettingsModel(const nlohmann::json& settings);
    static std::optional<WallTime> fileModified(const std::string& path);
    static std::string expandTilde(const std::string& path);
    static std::string homeDirectory();

    // ---- Claude session discovery

    struct ClaudeConfigDir {
        std::optional<std::string> raw{};
        std::string path{};
        bool operator==(const ClaudeConfigDir&) const = default;
        static const ClaudeConfigDir& defaultDir();
        static std::optional<ClaudeConfigDir> fromEnvironmentValue(std::string_view value);
    };

    struct ClaudeSession {
        std::string id{};
        std::string cwd{};
        std::optional<WallTime> startedAt{};
        std::optional<std::string> name{};
        // Claude writes its own start either as a date text or, on Linux, as
        // the stat tick count; whichever it wrote is kept.
        std::optional<WallTime> procStart{};
        std::optional<std::uint64_t> procStartTicks{};
        bool operator==(const ClaudeSession&) const = default;
    };

    // Session files are a few hundred bytes; 64 KiB or more is not one.
    static constexpr std::size_t maxSessionFileBytes = 65536;
    // Transcript paths found by a directory search, and the last model and
    // effort seen per transcript: bounded, least recently used dropped.
    static constexpr std::size_t transcriptPathCacheCapacity = 256;
    static constexpr std::size_t lastKnownStateCapacity = 256;

    static std::optional<ClaudeConfigDir> configDirOf(pid_t pid);
    static std::optional<ClaudeSession> claudeSession(pid_t pid, const std::optional<ClaudeConfigDir>& configDir);
    static std::optional<ClaudeSession> parseSessionFile(std::string_view text);
    static std::optional<ClaudeSession> claudeSessionVerified(pid_t pid,
                                                              const std::optional<ClaudeConfigDir>& configDir);
    // The check itself, against a process start read from stat.
    static bool sessionMatchesProcess(const ClaudeSession& session, std::uint64_t startTicks,
                                      std::optional<WallTime> startWall);
    static std::optional<WallTime> parseProcStart(std::string_view text);
    struct SessionDir {
        std::string dir{};
        ClaudeSession session{};
    };
    static std::optional<SessionDir> claudeSessionDir(pid_t pid);
    static std::optional<std::string> transcriptPath(const ClaudeSession& session, const ClaudeConfigDir& configDir);
    static std::optional<std::string> transcriptPathForPid(pid_t pid, const std::optional<ClaudeSession>& session,
                                                           const ClaudeConfigDir& configDir);
    static std::optional<std::string> newestTranscript(const std::optional<std::string>& cwd,
                                                       const ClaudeConfigDir& configDir);
    static std::optional<std::string> claudeWatchPath(pid_t pid, const std::optional<std::string>& cwd);
    static void clearCachesForTesting();
    static std::size_t transcriptPathCacheSizeForTesting();
    static std::size_t lastKnownStateSizeForTesting();

    // ---- Claude transcript probes

    // Only the tail is read: transcripts grow for a whole session.
    static constexpr std::size_t transcriptTailBytes = 131072;
    static AgentSessionState sessionState(const std::string& transcriptPath);
    static AgentSessionState sessionStateOfTail(std::string_view tail);
    static std::optional<std::string> modelID(std::string_view displayName);
    static std::optional<WallTime> peerWaitSince(std::string_view tail);
};

// A wait whose start is unknown.
WallTime distantPast();

// ISO 8601 with, then without, fractional seconds.
std::optional<WallTime> parseIsoDate(std::string_view text);

}  // namespace tarnwick
