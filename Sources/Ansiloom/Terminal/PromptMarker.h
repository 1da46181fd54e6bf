#pragma once
// Shell-integration marks (OSC 133 A, B, C, D) and the record the host builds
// from them with the cursor's position at the moment of the mark.

#include <cstdint>
#include <optional>

namespace ansiloom {

struct PromptMarker {
    enum class Kind { promptStart, commandStart, commandExecuted, commandFinished };
    Kind kind = Kind::promptStart;
    std::optional<int> exitCode;  // only for commandFinished, when the program gave one
    bool operator==(const PromptMarker&) const = default;
};

struct PromptEvent {
    PromptMarker marker;
    // Lines trimmed from scrollback + yBase + y. 64-bit: the trimmed count
    // passes 2^31 after hours of fast output, and a narrowed row goes negative.
    std::int64_t globalRow = 0;
    int cursorCol = 0;
    int cursorRow = 0;
    int cols = 0;
    bool alternate = false;
    // Monotonic nanoseconds (steady clock) when the parser met the mark: the
    // host may hand the event over a while later, and a command's run time
    // is taken between its marks.
    std::uint64_t seenNs = 0;
    bool operator==(const PromptEvent&) const = default;
};

}  // namespace ansiloom
