#pragma once
// Watches one pane's shell command between its prompt marks (OSC 133 C,
// output begins; D, command ended) and keeps what a fix needs: the command
// line (secrets already numbered by the view), exit status, the redacted
// tail of its output and its folder. Raw output reaches it through feed()
// before the terminal parses it; the parsed marks through commandExecuted()
// and finish(). Whichever signal of a mark comes first starts or ends the
// capture.
//
// One per terminal view, owned by it; main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tarnwick/Core/Secrets/Redactor.h"

namespace tarnwick {

struct CommandOutcome {
    std::string cmd;
    std::int64_t exit = 0;
    std::vector<std::string> tail;  // oldest first, at most maxTailLines
    std::optional<std::string> cwd;
    std::chrono::system_clock::time_point endedAt;
    SecretMap secretMap;  // placeholder to secret for `cmd`
    bool operator==(const CommandOutcome&) const = default;
};

class CommandOutcomeRecorder {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // A pane may print without end; the tail is built from the newest bytes.
    static constexpr std::size_t maxBufferBytes = 16384;
    static constexpr std::size_t maxTailLines = 40;
    // A failure older than this is no longer offered a fix.
    static constexpr std::chrono::seconds failureLifetime{30};

    explicit CommandOutcomeRecorder(Clock clock = [] { return std::chrono::system_clock::now(); });

    // Every chunk read from the pane, in order, before parsing (not replays).
    void feed(std::span<const std::uint8_t> chunk);
    void feed(std::string_view chunk) {
        feed(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    }
    // The parsed C mark, with the pane's folder.
    void commandExecuted(std::optional<std::string> cwd);
    // The parsed D mark, with the status when the mark carried one.
    void finish(std::optional<std::int64_t> exit);
    // At each prompt: the last outcome when it failed (or the shell reported
    // its command as not found) within the last 30 seconds.
    std::optional<CommandOutcome> consumeFailure() const;
    // Secret input began in the pane (echo off at a password prompt): nothing
    // of this command is kept.
    void secretInputBegan();

    // Line endings and tabs made plain, escape sequences and controls removed.
    static std::string stripANSI(std::string_view text);

    // The view sets these when the user submits a line, before the shell
    // announces it (the map empty unless the guard flagged the line).
    std::optional<std::string> pendingCmd;
    SecretMap pendingSecretMap;

    std::optional<CommandOutcome> lastOutcome;
    bool started = false;
    bool recording = false;
    std::optional<std::string> cmd;
    std::optional<std::string> cwd;
    std::string buffer;  // at most maxBufferBytes
    std::optional<std::string> captured;
    bool tainted = false;
    SecretMap secretMap;

private:
    void append(std::string_view bytes);

    Clock clock_;
};

}  // namespace tarnwick
