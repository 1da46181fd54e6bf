#pragma once
// A progress indication a program sends with OSC 9;4 (state and percentage).

#include <cstdint>
#include <optional>

namespace ansiloom {

enum class ProgressReportState : int {
    remove = 0,
    set = 1,
    error = 2,
    indeterminate = 3,
    pause = 4,
};

struct ProgressReport {
    ProgressReportState state = ProgressReportState::remove;
    std::optional<std::uint8_t> progress;  // percentage 0-100
    bool operator==(const ProgressReport&) const = default;
};

}  // namespace ansiloom
