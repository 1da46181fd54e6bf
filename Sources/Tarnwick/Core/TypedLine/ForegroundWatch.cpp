#include "Tarnwick/Core/TypedLine/ForegroundWatch.h"

namespace tarnwick {

ForegroundWatch::Report ForegroundWatch::sample(bool shellInFront, const std::optional<std::string>& name,
                                                Clock::time_point now) {
    Report report;
    if (shellInFront) {
        if (childSince_) {
            const std::chrono::duration<double> held = now - *childSince_;
            childSince_.reset();
            if (held >= longCommand) report.commandSeconds = held.count();
        }
        if (lastReported_) {
            lastReported_.reset();
            report.foregroundChanged = true;
        }
        return report;
    }
    if (!childSince_) childSince_ = now;
    if (name != lastReported_) {
        lastReported_ = name;
        report.foregroundChanged = true;
        report.foreground = name;
    }
    return report;
}

}  // namespace tarnwick
