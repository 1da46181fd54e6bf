#pragma once
// Reading what one run of a local coding agent (codex or claude) printed:
// what an event line says about the run's phase, the final reply in the
// whole output, the check that turns the reply into an answer or a command,
// and the removal of the transcript a claude run leaves among the user's
// Claude sessions. Pure apart from the removal; any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// A natural-language request's outcome: a short answer to show, or one shell
// command to offer (never run).
struct NLResult {
    enum class Kind { answer, command };
    Kind kind = Kind::answer;
    std::string text;
    bool operator==(const NLResult&) const = default;
};

std::string_view kindName(NLResult::Kind kind);

class LocalAgentOutput {
public:
    LocalAgentOutput() = delete;

    enum class Event { running, thinking, progress, ignored };

    // An answer is cut to this many characters; a command longer than this
    // many bytes is refused.
    static constexpr std::size_t maxAnswerCharacters = 400;
    static constexpr std::size_t maxCommandBytes = 512;
    // A transcript of this size or more is not one short run's.
    static constexpr std::uintmax_t maxTranscriptBytes = 256 * 1024;
    // The marker is in the first message, well within this.
    static constexpr std::size_t transcriptHeadBytes = 8192;
    // The opening words of the instruction prompt, by which a run's own
    // transcript is recognised.
    static constexpr std::string_view transcriptMarker = "あなたはターミナル内アシスタント";

    // Substring tests on the raw line, so a half-written or odd event still
    // moves the phase along; "codex" has its own item names, every other
    // backend is read as claude.
    static Event classifyEvent(std::string_view line, std::string_view backend);
    // The last non-empty agent message of a codex --json stream.
    static std::optional<std::string> codexLastMessage(std::string_view output);
    // The last non-empty "result" of a claude stream-json "result" event.
    static std::optional<std::string> claudeResultText(std::string_view output);
    // The one JSON object {"kind", "text"} between the first "{" and the last
    // "}": an answer (cut to 400 characters) or a command that is one clean
    // line of at most 512 bytes, not destructive and holding no secret.
    static std::optional<NLResult> parse(std::string_view reply);

    // The folder Claude Code keeps a working folder's sessions in: the real
    // path with "/" and "." written as "-".
    static std::string projectFolderName(const std::string& cwd);
    // Deletes every transcript under configDir/projects/<cwd's folder> that
    // was modified at or after `since`, is under 256 KiB and holds the
    // marker in its first 8 KiB; returns the names deleted.
    static std::vector<std::string> removeClaudeTranscript(const std::string& configDir, const std::string& cwd,
                                                           std::chrono::system_clock::time_point since);

    // Grapheme clusters, as the user sees characters.
    static std::size_t characterCount(std::string_view text);
};

}  // namespace tarnwick
