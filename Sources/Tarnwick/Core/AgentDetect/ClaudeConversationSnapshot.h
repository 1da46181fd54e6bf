#pragma once
// The conversation of a pane's Claude Code session as plain text, for the
// read-only archive laid over the terminal: one block per user or assistant
// message, in transcript order. `source` runs on the main thread (it uses the
// transcript path cache); `read`, `text` and `content` keep no state and run
// anywhere, the application runs them off the main thread.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tarnwick::ClaudeConversationSnapshot {

struct Source {
    std::string sessionID;
    std::string path;
    bool operator==(const Source&) const = default;
};

// Why a snapshot has no text. `tooLarge` and `invalidRecord` are the
// snapshot's own refusals; `json` is the first malformed complete line and
// `file` an open or read error of the transcript.
enum class ReadError { tooLarge, invalidRecord, json, file };
const char* readErrorName(ReadError error);

struct Failure {
    ReadError error;
    std::string detail;
    bool operator==(const Failure&) const = default;
};

// Larger transcripts are refused rather than held in memory.
inline constexpr std::size_t maxTranscriptBytes = 33'554'432;

std::optional<Source> source(pid_t pid);
// The text, or the failure; exactly one of the two is set.
struct Rendered {
    std::optional<std::string> text;
    std::optional<Failure> failure;
};
Rendered read(const Source& source);
Rendered text(std::string_view transcript, const std::string& sessionID);
// A message body: a string as it is, an array of blocks rendered and joined
// by line feeds, anything else (or nothing) empty.
std::string content(const nlohmann::json* value);

}  // namespace tarnwick::ClaudeConversationSnapshot
