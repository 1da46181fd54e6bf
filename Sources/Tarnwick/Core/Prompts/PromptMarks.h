#pragma once
// Where each shell command and its output lie, from the shell's prompt marks
// (prompt, output start, end with status), for jumping between prompts,
// copying the last output, duration chips and the failed-command gutter.
// A plain value; its owner (the pane's view) uses it on the main thread.
//
// Rows are global rows of the engine's prompt events: counted in the whole
// buffer including every line ever trimmed from scrollback, so 64-bit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class PromptMarks {
public:
    struct Mark {
        std::int64_t promptRow = 0;
        std::optional<std::int64_t> outputStartRow;
        std::optional<std::int64_t> outputEndRow;
        std::optional<int> exit;
        std::optional<std::string> command;
        bool commandMasked = false;              // secrets in `command` were replaced before storing
        std::optional<std::uint64_t> startedNs;  // monotonic
        std::optional<std::uint64_t> endedNs;
        bool operator==(const Mark&) const = default;

        bool isOpen() const { return !outputEndRow; }
        bool isCompleted() const { return outputStartRow && outputEndRow; }
    };

    struct Output {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::optional<int> exit;
        bool operator==(const Output&) const = default;
    };

    struct Chip {
        std::int64_t promptRow = 0;
        std::optional<int> exit;
        std::optional<double> duration;  // seconds
        bool operator==(const Chip&) const = default;
    };

    struct Range {
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const Range&) const = default;
    };

    // The oldest marks go first; a long session keeps its recent commands.
    static constexpr std::size_t maxMarks = 400;

    void notePrompt(std::int64_t globalRow);
    void noteOutputEnd(std::int64_t globalRow, std::optional<int> exit, std::optional<std::uint64_t> endedNs);

    std::optional<std::int64_t> previousPrompt(std::int64_t before) const;
    std::optional<std::int64_t> nextPrompt(std::int64_t after) const;
    std::optional<Output> lastCompletedOutput() const;
    std::vector<Chip> completedChips() const;
    std::optional<Mark> markContaining(std::int64_t globalRow) const;
    std::vector<Range> failedRanges() const;

    // Oldest first. The view fills the newest mark's output start, command
    // and start time on the shell's command-executed mark.
    std::vector<Mark> marks;
};

}  // namespace tarnwick
