/*
 * Feeds the shell's prompt events into the list of marks and turns what that list reports into
 * chip texts, bars, jump targets and a command to repeat. Only `MarkBook` changes anything:
 * `apply` sorts out events that don't count, settles the width, then edits the newest mark or adds
 * one. The other functions work from their arguments alone. Rows are global until `jumpTarget`
 * turns one into a buffer row.
 */
#include "Tarnwick/Core/Prompts/PromptGutter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnwick::PromptGutter {

namespace {

// Ctrl-C: the user's own doing, not a failure.
constexpr int interruptedStatus = 130;
constexpr double failedDurationFrom = 0.1;
constexpr double slowFrom = 2.0;

bool failed(const std::optional<int>& exit) { return exit && *exit != 0 && *exit != interruptedStatus; }

}  // namespace

void MarkBook::adoptWidth(int eventCols) {
    if (eventCols == cols) return;
    // The first event only sets the width; there is no older one for existing marks to disagree
    // with.
    if (cols != -1) marks.marks.clear();
    cols = eventCols;
}

void MarkBook::apply(const ansiloom::PromptEvent& event, const CommandStart& start,
                     std::optional<std::uint64_t> endedNs) {
    using Kind = ansiloom::PromptMarker::Kind;
    // Must come before `adoptWidth`, or an ignored event with another width would still clear the
    // marks.
    if (event.alternate || event.marker.kind == Kind::commandStart) return;
    adoptWidth(event.cols);
    switch (event.marker.kind) {
        case Kind::promptStart: marks.notePrompt(event.globalRow); break;
        case Kind::commandExecuted: {
            // The prompt's own mark went with a clear or a width change while
            // the user typed: the command still gets one, its prompt taken as
            // the row above the output.
            if (marks.marks.empty()) marks.notePrompt(event.globalRow - 1);
            // The list cannot be empty here, as `notePrompt` has just added a mark if it was.
            PromptMarks::Mark& mark = marks.marks.back();
            // A second C for the same prompt keeps the first command and time.
            if (mark.outputStartRow) break;
            // The output never starts above its prompt: with the prompt on row 12 and the event on
            // row 10, it starts at 12.
            mark.outputStartRow = std::max(event.globalRow, mark.promptRow);
            mark.command = start.command;
            mark.commandMasked = start.masked;
            mark.startedNs = start.startedNs;
            break;
        }
        case Kind::commandFinished: marks.noteOutputEnd(event.globalRow, event.marker.exitCode, endedNs); break;
        case Kind::commandStart: break;
    }
}

std::string formatDuration(double seconds) {
    char text[32];
    if (seconds < 10) {
        std::snprintf(text, sizeof text, "%.1fs", seconds);
        return text;
    }
    // From ten seconds on, fractions are cut off, not rounded: 59.9 gives "59s".
    const long long whole = static_cast<long long>(std::floor(seconds));
    if (seconds < 60) return std::to_string(whole) + "s";
    // 3599 is 59m59s, the last value shown with seconds. 3900 gives 3900 / 3600 = 1 and 300 / 60 =
    // 5, so "1h05m".
    if (whole > 3599)
        std::snprintf(text, sizeof text, "%lldh%02lldm", whole / 3600, (whole % 3600) / 60);
    else
        std::snprintf(text, sizeof text, "%lldm%02llds", whole / 60, whole % 60);
    return text;
}

std::optional<ChipLabel> chipLabel(const PromptMarks::Chip& chip) {
    // A command that ended without a status is not failed, but it can still get a duration chip
    // below.
    if (failed(chip.exit)) {
        std::string text = "✗" + std::to_string(*chip.exit);
        if (chip.duration && *chip.duration >= failedDurationFrom) text += " " + formatDuration(*chip.duration);
        return ChipLabel{.text = std::move(text), .failed = true};
    }
    if (chip.duration && *chip.duration >= slowFrom)
        return ChipLabel{.text = formatDuration(*chip.duration), .failed = false};
    return std::nullopt;
}

std::vector<PromptMarks::Range> visibleBars(const std::vector<PromptMarks::Range>& ranges, std::int64_t top,
                                            std::int64_t bottom) {
    std::vector<PromptMarks::Range> visible;
    for (const PromptMarks::Range& r : ranges) {
        // With rows 7 to 10 visible, the range 5 to 9 becomes 7 to 9. The range 2 to 7 becomes 7
        // to 7 and is dropped, as ends are exclusive.
        const PromptMarks::Range clipped{.start = std::max(r.start, top), .end = std::min(r.end, bottom)};
        if (clipped.start < clipped.end) visible.push_back(clipped);
    }
    return visible;
}

Jump jumpTarget(const PromptMarks& marks, std::int64_t top, std::int64_t linesTrimmed, int direction) {
    // A direction of 0 counts as forwards.
    const std::optional<std::int64_t> prompt = direction < 0 ? marks.previousPrompt(top) : marks.nextPrompt(top);
    // Prompt row 1200 with 1000 lines trimmed is buffer row 200. A prompt that has itself been
    // trimmed away would come out negative, so it lands on row 0.
    if (prompt)
        return Jump{.kind = Jump::Kind::scroll,
                    .row = static_cast<int>(std::max<std::int64_t>(0, *prompt - linesTrimmed))};
    return Jump{.kind = direction < 0 ? Jump::Kind::beep : Jump::Kind::live, .row = 0};
}

std::optional<std::string> rerunnableCommand(const PromptMarks& marks, std::int64_t row) {
    const std::optional<PromptMarks::Mark> mark = marks.markContaining(row);
    // A masked command had its secrets replaced before it was stored, so typing it again would run
    // something else than the user did.
    if (!mark || !mark->command || mark->commandMasked) return std::nullopt;
    if (mark->command->find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    return mark->command;
}

}  // namespace tarnwick::PromptGutter
