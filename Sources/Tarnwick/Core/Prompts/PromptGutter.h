#pragma once
// What a pane's prompt marks turn into: the marks list kept from the
// shell's OSC 133 events (all at one terminal width), the red bars beside
// failed commands, the chips at prompt rows ("✗2 0.1s", "2.0s") and where
// a jump between prompts lands. The view reads the grid and draws; these
// rules need neither. Main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Ansiloom/Terminal/PromptMarker.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"

namespace tarnwick::PromptGutter {

// What the view knows at the command-executed mark (C). A replayed command
// has neither a command line nor a start time, so it never gets a duration.
struct CommandStart {
    std::optional<std::string> command;
    bool masked = false;
    std::optional<std::uint64_t> startedNs;
};

// The marks and the terminal width they were recorded at (-1: none yet).
struct MarkBook {
    PromptMarks marks;
    int cols = -1;

    // Marks of another width no longer match the rows: they go before any edit.
    void adoptWidth(int eventCols);
    // One mark: A notes a prompt, C the output start, D the end (with
    // `endedNs`, absent during a replay). B and everything on the
    // alternate screen leave the list alone.
    void apply(const ansiloom::PromptEvent& event, const CommandStart& start, std::optional<std::uint64_t> endedNs);
};

// "3.4s", "42s", "2m07s", "1h05m".
std::string formatDuration(double seconds);

struct ChipLabel {
    std::string text;
    bool failed = false;  // drawn in red
    bool operator==(const ChipLabel&) const = default;
};
// A failed command's status with its duration from 0.1 s; another's
// duration from 2 s; else none. An interrupted command (130) is not failed.
std::optional<ChipLabel> chipLabel(const PromptMarks::Chip& chip);

// The failed ranges clipped to the visible rows [top, bottom); empty ones go.
std::vector<PromptMarks::Range> visibleBars(const std::vector<PromptMarks::Range>& ranges, std::int64_t top,
                                            std::int64_t bottom);

struct Jump {
    enum class Kind { scroll, beep, live };
    Kind kind = Kind::beep;
    int row = 0;  // buffer row for scroll
    bool operator==(const Jump&) const = default;
};
// From the visible top row (global), to the prompt before it (direction < 0)
// or after it; past the last prompt back to the live screen.
Jump jumpTarget(const PromptMarks& marks, std::int64_t top, std::int64_t linesTrimmed, int direction);

// The command the context menu offers to type again at a clicked row: set,
// not blank, and never one whose line held secrets.
std::optional<std::string> rerunnableCommand(const PromptMarks& marks, std::int64_t row);

}  // namespace tarnwick::PromptGutter
