#pragma once
// What a foreground sample of a pane tells its owner: the program that took
// the terminal (or the shell again), and how long a command held it when
// the shell is back. Commands shorter than longCommand are not reported.
// Main thread.

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "Tarnwick/Core/TypedLine/OutputActivity.h"

namespace tarnwick {

class ForegroundWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds longCommand{3};

    struct Report {
        bool foregroundChanged = false;
        std::optional<std::string> foreground;  // when changed: nullopt is the shell
        std::optional<double> commandSeconds;   // a long command ended
        bool operator==(const Report&) const = default;
    };

    // `shellInFront` as tcgetpgrp says; `name` is the foreground group's
    // program when another one is in front.
    Report sample(bool shellInFront, const std::optional<std::string>& name, Clock::time_point now);

    const std::optional<std::string>& lastReportedProcess() const { return lastReported_; }
    const std::optional<Clock::time_point>& childActiveSince() const { return childSince_; }

private:
    std::optional<std::string> lastReported_;
    std::optional<Clock::time_point> childSince_;
};

// Output that arrives while the user's own action echoes (a key, a focus
// change, a scroll, a resize) is not the program's activity, and neither is
// output that draws nothing (a query of the terminal, a title).
class OutputGuard {
public:
    using Clock = std::chrono::steady_clock;
    void extend(std::chrono::milliseconds by, Clock::time_point now) {
        if (now + by > guardUntil) guardUntil = now + by;
    }
    void noteChunk(std::span<const std::uint8_t> chunk, Clock::time_point now) {
        lastChunkAt = now;
        // Every chunk goes through: a sequence may go on in the next one.
        const bool shows = activity_.shows(chunk);
        if (shows && now >= guardUntil) lastOutputAt = now;
    }
    Clock::time_point guardUntil{};
    Clock::time_point lastChunkAt{};
    Clock::time_point lastOutputAt{};

private:
    OutputActivity activity_;
};

}  // namespace tarnwick
