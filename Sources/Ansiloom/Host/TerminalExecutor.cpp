#include "Ansiloom/Host/TerminalExecutor.h"

#include <algorithm>
#include <chrono>

namespace ansiloom {

namespace {
// Keeps the conversion to nanoseconds in range; no terminal timer is that long.
constexpr double longestDelaySeconds = 86400.0;

std::chrono::nanoseconds fromSeconds(double seconds) {
    const double clamped = std::min(longestDelaySeconds, std::max(0.0, seconds));  // NaN becomes 0
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(clamped));
}
}  // namespace

// The cancel token is not kept: the host tracks live timers by its own tokens.
void QueuedParserExecutor::schedule(double seconds, Task task) {
    (void)queue_.asyncAfter(fromSeconds(seconds), std::move(task));
}

void InlineMainExecutor::schedule(double seconds, Task task) { main_->postAfter(fromSeconds(seconds), std::move(task)); }

}  // namespace ansiloom
