#pragma once
// Claude transcripts of sessions that no pane owns: where a session's
// transcript lies, its model, its first prompt (to tie a headless session to
// the call that started it) and its last prompt (the card text of a Claude
// run inside another agent's pane). Bounded reads, no errors. Qt-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ClaudeTranscripts {
    static constexpr std::uint64_t tailWindow = 131'072;
    // The first prompt is near the top; a head this long holds it.
    static constexpr std::uint64_t firstPromptWindow = 65'536;
    // Head and tail searched for a session's last prompt.
    static constexpr std::uint64_t promptSearchWindow = 1'048'576;
    static constexpr std::size_t cohabTitleLimit = 100;

    // "<dir>/projects/<key>/<sid>.jsonl": the hint's project in each folder
    // first, then any project of each folder. Ids that are not 8 to 64 hex
    // digits and hyphens give nothing (they would name other paths).
    static std::optional<std::string> findTranscript(std::string_view sid, const std::optional<std::string>& cwdHint,
                                                     const std::vector<std::string>& configDirs);
    static bool plausibleSessionId(std::string_view sid);
    // The short model name of the last assistant record of the tail.
    static std::optional<std::string> transcriptTailModel(const std::string& path);
    // The first user prompt of the transcript's head (not a tool result).
    static std::optional<std::string> transcriptFirstPrompt(const std::string& path);
    static std::optional<std::string> firstUserPrompt(std::string_view head, bool full);
    // The session's last real prompt: the last 1 MiB first, then the first.
    static std::optional<std::string> claudeCohabitantPrompt(const std::string& path, std::string_view sessionId);
    static std::optional<std::string> lastClaudeUserPrompt(std::string_view chunk, std::string_view sessionId);
    // The first non-empty line (split at LF), else the agent name; 100 characters.
    static std::string cohabTitle(std::string_view prompt, std::string_view agent);
};

}  // namespace tarnwick
