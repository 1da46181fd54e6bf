/*
 * Keeps the marks of shell commands in a list, oldest first, and answers questions about rows from
 * it. `notePrompt` opens a mark, the owner fills in its output start, command and start time, and
 * `noteOutputEnd` closes it; both methods look only at the newest mark. `notePrompt` keeps prompt
 * rows strictly rising, and the searches rely on that to stop at their first hit.
 */
#include "Tarnwick/Core/Prompts/PromptMarks.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Interrupted by Ctrl-C: the user's own doing, not a failure.
constexpr int interruptedStatus = 130;
constexpr double nanosecondsPerSecond = 1e9;

}  // namespace

void PromptMarks::notePrompt(std::int64_t globalRow) {
    if (!marks.empty()) {
        const Mark& last = marks.back();
        const bool sameRow = globalRow == last.promptRow;
        // The same prompt drawn again (a redraw, a resize) keeps its mark.
        if (sameRow && !last.outputStartRow && last.isOpen()) return;
        // A prompt above the newest one, or on its row once its command ran
        // (`clear` typed on the top row): the screen was cleared or rewound,
        // and the next command's mark is its own.
        if (globalRow < last.promptRow || sameRow) marks.clear();
    }
    // An older mark that is still open stays open for good, since later ends go to the new one.
    Mark mark;
    mark.promptRow = globalRow;
    marks.push_back(std::move(mark));
    if (marks.size() > maxMarks) marks.erase(marks.begin(), marks.end() - static_cast<std::ptrdiff_t>(maxMarks));
}

void PromptMarks::noteOutputEnd(std::int64_t globalRow, std::optional<int> exit, std::optional<std::uint64_t> endedNs) {
    // A second end for the same command is ignored, so the first status and time stay.
    if (marks.empty() || !marks.back().isOpen()) return;
    Mark& mark = marks.back();
    // The end is exclusive and never lies above the start: output from row 12 with an end event on
    // row 11 gives 12 to 12, which is empty. Without an output start the mark is closed but not
    // completed, so it gets no chip.
    mark.outputEndRow = std::max(globalRow, mark.outputStartRow.value_or(mark.promptRow));
    mark.exit = exit;
    mark.endedNs = endedNs;
}

std::optional<std::int64_t> PromptMarks::previousPrompt(std::int64_t before) const {
    // Rows fall in this direction, so the first one below `before` is the nearest.
    for (auto it = marks.rbegin(); it != marks.rend(); ++it)
        if (it->promptRow < before) return it->promptRow;
    return std::nullopt;
}

std::optional<std::int64_t> PromptMarks::nextPrompt(std::int64_t after) const {
    for (const Mark& mark : marks)
        if (mark.promptRow > after) return mark.promptRow;
    return std::nullopt;
}

std::optional<PromptMarks::Output> PromptMarks::lastCompletedOutput() const {
    // A command still running is skipped, so the one finished before it is found.
    for (auto it = marks.rbegin(); it != marks.rend(); ++it)
        if (it->isCompleted()) return Output{.start = *it->outputStartRow, .end = *it->outputEndRow, .exit = it->exit};
    return std::nullopt;
}

std::vector<PromptMarks::Chip> PromptMarks::completedChips() const {
    std::vector<Chip> chips;
    for (const Mark& mark : marks) {
        if (!mark.isCompleted()) continue;
        Chip chip{.promptRow = mark.promptRow, .exit = mark.exit, .duration = std::nullopt};
        // The times are unsigned, so an end before the start would wrap round to a huge duration.
        // Either time missing leaves the duration out.
        if (mark.startedNs && mark.endedNs && *mark.endedNs >= *mark.startedNs)
            chip.duration = static_cast<double>(*mark.endedNs - *mark.startedNs) / nanosecondsPerSecond;
        chips.push_back(chip);
    }
    return chips;
}

std::optional<PromptMarks::Mark> PromptMarks::markContaining(std::int64_t globalRow) const {
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        // A mark covers at least its prompt row. Prompt 10 with output 11 to 15 covers rows 10 to
        // 14; while the command runs, only row 10 up to the output start is covered.
        const std::int64_t end =
            std::max(it->outputEndRow.value_or(it->outputStartRow.value_or(it->promptRow)), it->promptRow + 1);
        if (it->promptRow <= globalRow && globalRow < end) return *it;
    }
    return std::nullopt;
}

std::vector<PromptMarks::Range> PromptMarks::failedRanges() const {
    std::vector<Range> ranges;
    for (const Mark& mark : marks) {
        // An end whose output start was never noted gets no bar, whatever its status.
        if (!mark.outputStartRow || !mark.exit || *mark.exit == 0 || *mark.exit == interruptedStatus) continue;
        ranges.push_back(Range{.start = mark.promptRow,
                               .end = std::max(mark.outputEndRow.value_or(mark.promptRow + 1), mark.promptRow + 1)});
    }
    return ranges;
}

}  // namespace tarnwick
