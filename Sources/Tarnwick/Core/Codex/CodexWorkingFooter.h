#pragma once
// Tells a Codex pane that is working on a turn from one waiting for the user,
// by the status row above its composer. Main thread; touches no terminal.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Core/Grid/GridText.h"

class QRegularExpression;

namespace tarnwick::CodexWorkingFooter {

using Clock = std::chrono::steady_clock;

// The "Working (… esc to interrupt)" status row, whole-row match.
const QRegularExpression& pattern();

bool isRunning(const ScreenLines& lines);
bool isIdle(const ScreenLines& lines);

// Reports idle once the bottom rows have stood still, with a Codex footer
// under the composer, for two seconds. Replace with a fresh value to reset.
struct IdleTracker {
    std::vector<std::string> previous{};
    std::optional<Clock::time_point> since{};
    bool observe(const ScreenLines& lines, Clock::time_point now);
};

}  // namespace tarnwick::CodexWorkingFooter
