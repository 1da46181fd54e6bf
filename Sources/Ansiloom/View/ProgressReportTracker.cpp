/*
 * Resolves each report against the last value shown and restarts the deadline that expire() later
 * checks. A remove report and an expiry both forget the value and the deadline, so the next bar
 * starts afresh.
 */
#include "Ansiloom/View/ProgressReportTracker.h"

namespace ansiloom::view {

std::optional<std::uint8_t> resolveProgress(const ProgressReport& report, std::optional<std::uint8_t> lastValue) {
    switch (report.state) {
        case ProgressReportState::remove:
        case ProgressReportState::indeterminate:
            return std::nullopt;
        case ProgressReportState::set:
            return report.progress.value_or(0);
        case ProgressReportState::error:
            return report.progress ? report.progress : lastValue;
        case ProgressReportState::pause:
            return report.progress ? report.progress : lastValue.value_or(100);
    }
    return std::nullopt;
}

ProgressReport ProgressReportTracker::report(const ProgressReport& report, Clock::time_point now) {
    if (report.state == ProgressReportState::remove) {
        deadline_.reset();
        lastValue_.reset();
        return {};
    }
    const auto value = resolveProgress(report, lastValue_);
    // An indeterminate report has no value and leaves the remembered one: after set 40, then
    // indeterminate, an error without a value shows 40.
    if (value) lastValue_ = value;
    deadline_ = now + expiry;
    return {report.state, value};
}

bool ProgressReportTracker::expire(Clock::time_point now) {
    if (!deadline_ || now < *deadline_) return false;
    deadline_.reset();
    lastValue_.reset();
    return true;
}

}  // namespace ansiloom::view
