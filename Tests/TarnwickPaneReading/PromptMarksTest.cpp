#include <gtest/gtest.h>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "PaneProbe.h"
#include "Tarnwick/Core/Prompts/PromptMarks.h"

namespace tarnwick {
namespace {

using Range = PromptMarks::Range;

// prompt at `prompt`, output from `start`, ended at `end` with `exit`.
void run(PromptMarks& marks, std::int64_t prompt, std::int64_t start, std::int64_t end,
         std::optional<int> exit, std::optional<std::uint64_t> startedNs = {},
         std::optional<std::uint64_t> endedNs = {}) {
    marks.notePrompt(prompt);
    marks.marks.back().outputStartRow = start;
    marks.marks.back().startedNs = startedNs;
    marks.noteOutputEnd(end, exit, endedNs);
}

TEST(PromptMarks, NotePrompt) {
    PromptMarks marks;
    marks.notePrompt(5);
    marks.notePrompt(5);
    EXPECT_EQ(marks.marks.size(), 1u) << "a repeated A for the same prompt";
    marks.notePrompt(9);
    marks.notePrompt(3);
    ASSERT_EQ(marks.marks.size(), 1u) << "a prompt above the newest starts over";
    EXPECT_EQ(marks.marks[0].promptRow, 3);

    PromptMarks many;
    for (std::int64_t row = 0; row <= static_cast<std::int64_t>(PromptMarks::maxMarks); ++row)
        many.notePrompt(row);
    ASSERT_EQ(many.marks.size(), PromptMarks::maxMarks);
    EXPECT_EQ(many.marks.front().promptRow, 1) << "the oldest mark goes";
}

TEST(PromptMarks, NoteOutputEnd) {
    struct Case {
        std::string_view name;
        std::optional<std::int64_t> start;
        std::int64_t endRow;
        std::optional<std::int64_t> expectedEnd;
        bool completed;
    };
    const Case cases[] = {
        {"ordinary end", 11, 14, 14, true},
        {"end above the output start (cursor moved up)", 12, 11, 12, true},
        {"no output start: at least the prompt row, not completed", std::nullopt, 7, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromptMarks marks;
        marks.notePrompt(10);
        marks.marks.back().outputStartRow = c.start;
        marks.noteOutputEnd(c.endRow, 2, 99);
        EXPECT_EQ(marks.marks.back().outputEndRow, c.expectedEnd);
        EXPECT_EQ(marks.marks.back().isCompleted(), c.completed);
        EXPECT_EQ(marks.lastCompletedOutput().has_value(), c.completed);
        EXPECT_EQ(marks.completedChips().size(), c.completed ? 1u : 0u);
    }
    PromptMarks marks;
    marks.noteOutputEnd(3, 1, std::nullopt);
    EXPECT_TRUE(marks.marks.empty()) << "a D without a prompt";
    run(marks, 0, 1, 2, 0);
    marks.noteOutputEnd(8, 1, std::nullopt);
    EXPECT_EQ(marks.marks.back().outputEndRow, 2) << "a second D is ignored";
    EXPECT_EQ(marks.marks.back().exit, 0);
}

TEST(PromptMarks, Queries) {
    PromptMarks marks;
    run(marks, 0, 1, 3, 0, 1'000'000'000, 3'500'000'000);
    run(marks, 3, 4, 6, 1, 5, 4);  // clock anomaly: no duration
    run(marks, 6, 7, 9, 130);      // interrupted
    run(marks, 9, 10, 10, 2);      // failed without output lines
    marks.notePrompt(12);          // open: the current prompt

    EXPECT_EQ(marks.previousPrompt(6), 3);
    EXPECT_EQ(marks.previousPrompt(0), std::nullopt);
    EXPECT_EQ(marks.nextPrompt(6), 9);
    EXPECT_EQ(marks.nextPrompt(12), std::nullopt);

    EXPECT_EQ(marks.lastCompletedOutput(), (PromptMarks::Output{.start = 10, .end = 10, .exit = 2}));
    const auto chips = marks.completedChips();
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_EQ(chips[0].duration, 2.5);
    EXPECT_EQ(chips[1].duration, std::nullopt);
    EXPECT_EQ(chips[1].exit, 1);

    EXPECT_EQ(marks.failedRanges(), (std::vector<Range>{{3, 6}, {9, 10}}));

    struct Case {
        std::int64_t row;
        std::optional<std::int64_t> prompt;
    };
    const Case cases[] = {{0, 0},
                          {2, 0},
                          {3, 3},
                          {5, 3},
                          {9, 9},
                          {10, std::nullopt},
                          {11, std::nullopt},
                          {12, 12},
                          {13, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const auto mark = marks.markContaining(c.row);
        EXPECT_EQ(mark ? std::optional(mark->promptRow) : std::nullopt, c.prompt);
    }
}

// After 2^31 trimmed lines a row narrowed to int went negative and every
// prompt was taken for one above the newest.
TEST(PromptMarks, RowsPastTwoToTheThirtyFirst) {
    ansiloom::Terminal terminal(nullptr, ansiloom::TerminalOptions{});
    terminal.buffer().linesTop = std::int64_t{3} << 30;
    paneprobe::PromptMarkRecorder recorder;
    const auto event = [&](ansiloom::PromptMarker::Kind kind, std::optional<int> exit = {}) {
        recorder.note(terminal.promptEvent(ansiloom::PromptMarker{kind, exit}));
    };
    using Kind = ansiloom::PromptMarker::Kind;
    event(Kind::promptStart);
    terminal.feed("$ false\r\n");
    event(Kind::commandExecuted);
    event(Kind::commandFinished, 1);
    terminal.feed("\r\n");
    event(Kind::promptStart);

    const std::int64_t base = std::int64_t{3} << 30;
    ASSERT_EQ(recorder.marks.marks.size(), 2u);
    EXPECT_EQ(recorder.marks.marks[0].promptRow, base);
    EXPECT_EQ(recorder.marks.marks[1].promptRow, base + 2);
    EXPECT_EQ(recorder.marks.failedRanges(), (std::vector<Range>{{base, base + 1}}));
}

}  // namespace
}  // namespace tarnwick
