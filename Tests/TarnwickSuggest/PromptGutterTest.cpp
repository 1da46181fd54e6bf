/*
 * Feeds prompt events by hand into a MarkBook and checks what the gutter derives from the marks it
 * keeps: failure bars, chips, jump targets, commands to rerun and the output to copy. A command
 * normally arrives as promptStart, commandExecuted and commandFinished (A, C and D), with
 * commandStart (B) leaving the marks alone. Rows are global, so they stay valid while scrollback
 * is trimmed, and a range ends before its last number. The tests also send events that repeat, go
 * missing or jump upwards, because the book must keep its marks consistent then too. The last test
 * takes its rows from a real terminal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalOptions.h"
#include "Tarnwick/Core/Grid/AgentGridReads.h"
#include "Tarnwick/Core/Prompts/PromptGutter.h"

namespace tarnwick {
namespace {

using Kind = ansiloom::PromptMarker::Kind;
using PromptGutter::ChipLabel;
using PromptGutter::CommandStart;
using PromptGutter::Jump;
using PromptGutter::MarkBook;
using Range = PromptMarks::Range;

// Builds the event for one marker. The defaults describe the plain case: 80 columns, no exit
// status and the normal screen.
ansiloom::PromptEvent mark(Kind kind, std::int64_t row, int cols = 80, std::optional<int> exit = std::nullopt,
                           bool alternate = false) {
    return {.marker = {.kind = kind, .exitCode = exit}, .globalRow = row, .cols = cols, .alternate = alternate};
}

// Nanoseconds in a second, the unit of the start and end times passed to the book.
constexpr std::uint64_t second = 1'000'000'000ULL;

// One command: prompt at `prompt`, output from prompt + 1 to `end`, timed
// from 10 s on for `ns`, unless replayed.
void command(MarkBook& book, std::int64_t prompt, std::int64_t end, std::optional<int> exit, std::uint64_t ns,
             bool replayed = false, int cols = 80) {
    book.apply(mark(Kind::promptStart, prompt, cols), {}, std::nullopt);
    // A replayed command has neither a command text nor a start time, and its end time is left out
    // below as well, so no duration can be worked out for it.
    const CommandStart start =
        replayed ? CommandStart{} : CommandStart{.command = "cmd", .masked = false, .startedNs = 10 * second};
    book.apply(mark(Kind::commandExecuted, prompt + 1, cols), start, std::nullopt);
    // The end row is exclusive. With prompt 0 and end 2, the output fills row 1 and the command
    // covers rows 0 and 1.
    book.apply(mark(Kind::commandFinished, end, cols, exit), {},
               replayed ? std::nullopt : std::optional<std::uint64_t>(10 * second + ns));
}

TEST(PromptGutter, WidthRuleKeepsMarksOfOneWidthOnly) {
    MarkBook book;
    command(book, 0, 2, 1, second);
    EXPECT_EQ(book.cols, 80) << "the first event adopts its width without clearing";
    EXPECT_EQ(book.marks.marks.size(), 1u);
    // The width of 100 differs from the adopted 80, so a B that went through the width rule would
    // empty the list here.
    book.apply(mark(Kind::commandStart, 9, 100), {}, std::nullopt);
    EXPECT_EQ(book.marks.marks.size(), 1u) << "B never touches the marks";
    book.apply(mark(Kind::promptStart, 3, 80, std::nullopt, true), {}, std::nullopt);
    EXPECT_EQ(book.marks.marks.size(), 1u) << "marks on the alternate screen are ignored";
    book.apply(mark(Kind::promptStart, 3, 80), {}, std::nullopt);
    EXPECT_EQ(book.marks.marks.size(), 2u);
    // Two marks exist at this point. The new width removes both before the prompt at row 5 is
    // added, so exactly one is left.
    book.apply(mark(Kind::promptStart, 5, 120), {}, std::nullopt);
    EXPECT_EQ(book.cols, 120);
    ASSERT_EQ(book.marks.marks.size(), 1u) << "another width empties the list first";
    EXPECT_EQ(book.marks.marks[0].promptRow, 5);
    // Adopting the width already in use must change nothing, otherwise the mark just added would
    // be lost.
    book.adoptWidth(120);
    EXPECT_EQ(book.marks.marks.size(), 1u);
}

// The open prompt's mark is emptied by a width change or Clear Screen and
// Scrollback while the user types; the command run there is still recorded.
TEST(PromptGutter, ACommandWhosePromptMarkWasEmptiedStillGetsOne) {
    // `empty` is the way the list loses its marks. `cols` is the width of the events that follow:
    // it has to match the width after emptying, or the width rule would act a second time.
    struct Case {
        const char* name;
        void (*empty)(MarkBook&);
        int cols;
    };
    const Case cases[] = {
        {"width change", [](MarkBook& b) { b.adoptWidth(60); }, 60},
        {"buffer cleared", [](MarkBook& b) { b.marks.marks.clear(); }, 80},
    };
    for (const Case& c : cases) {
        MarkBook book;
        command(book, 0, 2, 1, second);
        book.apply(mark(Kind::promptStart, 3), {}, std::nullopt);
        c.empty(book);
        ASSERT_TRUE(book.marks.marks.empty()) << c.name;
        // No mark is left to fill in, so the book makes one from this event and puts the prompt on
        // the row above the output: output at row 1 gives prompt row 0, not the old row 3.
        book.apply(mark(Kind::commandExecuted, 1, c.cols), {.command = "false", .masked = false, .startedNs = 1},
                   std::nullopt);
        book.apply(mark(Kind::commandFinished, 2, c.cols, 1), {}, 2);
        ASSERT_EQ(book.marks.marks.size(), 1u) << c.name;
        const PromptMarks::Mark& m = book.marks.marks.back();
        EXPECT_EQ(m.promptRow, 0) << c.name;
        EXPECT_EQ(m.outputStartRow, 1) << c.name;
        EXPECT_EQ(m.command, "false") << c.name;
        EXPECT_EQ(m.exit, 1) << c.name;
        EXPECT_EQ(book.marks.failedRanges(), (std::vector<Range>{{0, 2}})) << c.name << ": its bar is drawn again";
    }
    MarkBook closed;
    command(closed, 0, 2, 0, second);
    // The difference from the cases above is that no prompt is open here. The last command has
    // finished, so the event neither adds a mark nor overwrites "cmd".
    closed.apply(mark(Kind::commandExecuted, 3), {.command = "late", .masked = false, .startedNs = 1}, std::nullopt);
    ASSERT_EQ(closed.marks.marks.size(), 1u) << "a stray C after a finished command opens nothing";
    EXPECT_EQ(closed.marks.marks[0].command, "cmd");
}

TEST(PromptGutter, RepeatedMarksKeepTheFirstCommandStartAndEnd) {
    MarkBook book;
    book.apply(mark(Kind::promptStart, 4), {}, std::nullopt);
    // Row 2 lies above the prompt at row 4, so the output start is raised to 4. The next event is
    // ignored altogether, which is why its row 6 does not correct the start.
    book.apply(mark(Kind::commandExecuted, 2), {.command = "first", .masked = true, .startedNs = 1}, std::nullopt);
    book.apply(mark(Kind::commandExecuted, 6), {.command = "second", .masked = false, .startedNs = 2}, std::nullopt);
    book.apply(mark(Kind::commandFinished, 8, 80, 1), {}, 5);
    // The command already has its end, so the later row, status and time are dropped. Taking them
    // would turn a failure into a success.
    book.apply(mark(Kind::commandFinished, 9, 80, 0), {}, 7);
    const PromptMarks::Mark& m = book.marks.marks.back();
    EXPECT_EQ(m.outputStartRow, 4) << "never above its prompt";
    EXPECT_EQ(m.command, "first");
    EXPECT_TRUE(m.commandMasked);
    EXPECT_EQ(m.startedNs, 1u);
    EXPECT_EQ(m.outputEndRow, 8);
    EXPECT_EQ(m.exit, 1);
    EXPECT_EQ(m.endedNs, 5u);
}

// What zsh sends around `clear`: the prompt (A), the command's output start
// on the next row (C), then the screen goes and the end (D) and the next
// prompt arrive at the top again.
TEST(PromptGutter, AScreenClearEndsTheOldMarks) {
    struct Event {
        Kind kind;
        std::int64_t row;
        std::optional<int> exit = std::nullopt;
    };
    struct Case {
        std::string_view name;
        std::vector<Event> events;
        std::vector<std::int64_t> prompts;  // the marks left, oldest first
        std::vector<Range> failed;
    };
    // An end row above the output start shows that the screen was cleared. In the first case C is
    // at row 1 and D at row 0, so the next prompt replaces the old mark; `false` then fails over
    // rows 0 and 1, giving {0, 1}. A prompt repeated on the same row is a mere redraw while
    // nothing has finished, but starts a new mark once a finish has come in between, as after the
    // interrupt.
    const Case cases[] = {
        {"clear on the top row, then false: the failure is false's own",
         {{Kind::promptStart, 0},
          {Kind::commandExecuted, 1},
          {Kind::commandFinished, 0, 0},
          {Kind::promptStart, 0},
          {Kind::commandExecuted, 1},
          {Kind::commandFinished, 1, 1},
          {Kind::promptStart, 1}},
         {0, 1},
         {{0, 1}}},
        {"clear lower down, then false",
         {{Kind::promptStart, 4},
          {Kind::commandExecuted, 5},
          {Kind::commandFinished, 0, 0},
          {Kind::promptStart, 0},
          {Kind::commandExecuted, 1},
          {Kind::commandFinished, 1, 1}},
         {0},
         {{0, 1}}},
        {"a failure before the clear goes with the screen",
         {{Kind::promptStart, 0},
          {Kind::commandExecuted, 1},
          {Kind::commandFinished, 2, 1},
          {Kind::promptStart, 2},
          {Kind::commandExecuted, 3},
          {Kind::commandFinished, 0, 0},
          {Kind::promptStart, 0}},
         {0},
         {}},
        {"an interrupted prompt on the top row starts a new mark",
         {{Kind::promptStart, 0},
          {Kind::commandFinished, 0, 130},
          {Kind::promptStart, 0},
          {Kind::commandExecuted, 1},
          {Kind::commandFinished, 1, 2}},
         {0},
         {{0, 1}}},
        {"the same prompt drawn again keeps its mark",
         {{Kind::promptStart, 3}, {Kind::promptStart, 3}, {Kind::commandExecuted, 4}, {Kind::commandFinished, 5, 1}},
         {3},
         {{3, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        MarkBook book;
        // Every event gets the same start and end data, so the differences between the cases come
        // only from the kinds, rows and exit codes.
        for (const Event& e : c.events)
            book.apply(mark(e.kind, e.row, 80, e.exit), {.command = "cmd", .masked = false, .startedNs = 1}, 2);
        std::vector<std::int64_t> prompts;
        for (const auto& m : book.marks.marks) prompts.push_back(m.promptRow);
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_EQ(book.marks.failedRanges(), c.failed);
    }
}

TEST(PromptGutter, ChipsFollowExitAndDuration) {
    struct Case {
        std::string_view name;
        std::optional<int> exit;
        double seconds;
        bool replayed;
        std::optional<ChipLabel> label;
        bool bar;
    };
    // A success is labelled from 2.0 s on. A failure always shows its status and adds the time
    // from 0.1 s on. Status 130 is treated as no failure: it gets no bar and follows the 2 s rule,
    // as does a command without a status.
    const Case cases[] = {
        {"success 1.9 s", 0, 1.9, false, std::nullopt, false},
        {"success 2.0 s", 0, 2.0, false, ChipLabel{"2.0s", false}, false},
        {"interrupted", 130, 5.0, false, ChipLabel{"5.0s", false}, false},
        {"interrupted, quick", 130, 0.2, false, std::nullopt, false},
        {"failed 0.05 s", 2, 0.05, false, ChipLabel{"✗2", true}, true},
        {"failed 0.1 s", 2, 0.1, false, ChipLabel{"✗2 0.1s", true}, true},
        {"failed, replayed", 1, 0, true, ChipLabel{"✗1", true}, true},
        {"slow, replayed", 0, 0, true, std::nullopt, false},
        {"no status", std::nullopt, 3.0, false, ChipLabel{"3.0s", false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        MarkBook book;
        command(book, 0, 3, c.exit, static_cast<std::uint64_t>(c.seconds * 1e9), c.replayed);
        const auto chips = book.marks.completedChips();
        // A finished command yields a chip entry even if it has no label to show. Whether anything
        // appears is decided by chipLabel().
        ASSERT_EQ(chips.size(), 1u);
        EXPECT_EQ(PromptGutter::chipLabel(chips[0]), c.label);
        EXPECT_EQ(book.marks.failedRanges().size(), c.bar ? 1u : 0u);
    }
}

TEST(PromptGutter, FormatDuration) {
    // Below 10 seconds one decimal is shown and rounded, so 9.96 becomes "10.0s". From 10 on
    // fractions are cut off, so 59.9 gives "59s" and never "60s". Hours are not turned into days:
    // 90061 seconds is 25 hours and 61 seconds, hence "25h01m".
    const std::pair<double, std::string_view> cases[] = {
        {0, "0.0s"},   {3.4, "3.4s"},  {9.96, "10.0s"},  {10, "10s"},     {42.7, "42s"},   {59.9, "59s"},
        {60, "1m00s"}, {127, "2m07s"}, {3599, "59m59s"}, {3600, "1h00m"}, {3900, "1h05m"}, {90061, "25h01m"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(PromptGutter::formatDuration(seconds), text) << seconds;
}

TEST(PromptGutter, BarsAreClippedToTheVisibleRows) {
    // Both the ranges and the window are half-open. In the window 2 to 22, {0, 3} shrinks to {2,
    // 3} and {30, 40} falls away. In the window 3 to 5, {0, 3} ends just before it and {5, 12}
    // begins just after it, so nothing remains.
    const std::vector<Range> ranges{{0, 3}, {5, 12}, {20, 21}, {30, 40}};
    EXPECT_EQ(PromptGutter::visibleBars(ranges, 2, 22), (std::vector<Range>{{2, 3}, {5, 12}, {20, 21}}));
    EXPECT_EQ(PromptGutter::visibleBars(ranges, 3, 5), std::vector<Range>{});
    MarkBook book;
    book.apply(mark(Kind::promptStart, 7), {}, std::nullopt);
    book.apply(mark(Kind::commandExecuted, 8), {}, std::nullopt);
    // The end at row 7 lies above the output start at row 8, and {7, 7} would be an empty bar. The
    // range is widened to one row.
    book.apply(mark(Kind::commandFinished, 7, 80, 1), {}, std::nullopt);
    EXPECT_EQ(book.marks.failedRanges(), (std::vector<Range>{{7, 8}})) << "at least the prompt row";
}

TEST(PromptGutter, JumpTargets) {
    MarkBook book;
    // These prompts have their output up to rows 105, 115 and 155. The output plays no part in the
    // targets, which are prompt rows.
    for (std::int64_t prompt : {100, 110, 150}) command(book, prompt, prompt + 5, 0, second);
    struct Case {
        std::string_view name;
        std::int64_t top;
        int direction;
        Jump jump;
    };
    // 90 lines trimmed: global row 110 is buffer row 20.
    const Case cases[] = {
        {"previous from inside", 130, -1, {Jump::Kind::scroll, 20}},
        {"previous skips the prompt at the top", 110, -1, {Jump::Kind::scroll, 10}},
        {"previous above the first beeps", 100, -1, {Jump::Kind::beep, 0}},
        {"next", 110, +1, {Jump::Kind::scroll, 60}},
        {"next below the last goes live", 150, +1, {Jump::Kind::live, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // The top row is global but the row in the jump is a buffer row, so the trimmed count is
        // subtracted: from 110 the next prompt is 150, and 150 - 90 gives 60.
        EXPECT_EQ(PromptGutter::jumpTarget(book.marks, c.top, 90, c.direction), c.jump);
    }
    // The previous prompt is at row 100, yet 200 lines have been trimmed. The difference of -100
    // is raised to 0, the oldest row still held.
    EXPECT_EQ(PromptGutter::jumpTarget(book.marks, 105, 200, -1), (Jump{Jump::Kind::scroll, 0})) << "trimmed";
}

TEST(PromptGutter, OnlyPlainRecordedCommandsAreOfferedForRerun) {
    struct Case {
        std::string_view name;
        std::optional<std::string> command;
        bool masked;
        std::optional<std::string> offered;
    };
    const Case cases[] = {
        {"plain", "make test", false, "make test"},
        {"masked", "curl -H \"Bearer \u27e8token:1\u27e9\"", true, std::nullopt},
        {"blank", "  \t", false, std::nullopt},
        {"none recorded", std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        MarkBook book;
        book.apply(mark(Kind::promptStart, 10), {}, std::nullopt);
        book.apply(mark(Kind::commandExecuted, 11), {.command = c.command, .masked = c.masked, .startedNs = 1},
                   std::nullopt);
        book.apply(mark(Kind::commandFinished, 14, 80, 0), {}, 2);
        // The prompt row and the output rows all lead to the command, while the end row 14 is
        // already outside it.
        for (std::int64_t row : {10, 13}) EXPECT_EQ(PromptGutter::rerunnableCommand(book.marks, row), c.offered);
        EXPECT_EQ(PromptGutter::rerunnableCommand(book.marks, 14), std::nullopt) << "below the output";
    }
}

// The last output as Ctrl+Shift+Alt+C copies it, marks taken from the screen.
std::optional<std::string> copied(const std::string& output, int cols = 80) {
    ansiloom::TerminalOptions options;
    options.cols = cols;
    options.rows = 24;
    // Large enough for the 5000 rows of the longest test, so the limit on copied rows is what cuts
    // the text and not the loss of old lines.
    options.scrollback = 10000;
    ansiloom::Terminal t(nullptr, options);
    // The cursor's global row. Adding the trimmed lines keeps the number of a given line the same
    // while the buffer scrolls.
    auto row = [&] { return t.buffer().totalLinesTrimmed() + t.buffer().yBase() + t.buffer().y(); };
    MarkBook book;
    t.feed("$ run\r\n");
    // The line feed has already moved the cursor below the prompt, hence the row above it. The
    // output starts on the cursor's row.
    book.apply(mark(Kind::promptStart, row() - 1, cols), {}, std::nullopt);
    book.apply(mark(Kind::commandExecuted, row(), cols), {}, std::nullopt);
    t.feed(output);
    // Must come after the output is fed, because the cursor then stands just below it. The prompt
    // fed next is on that row and so stays out of the copy.
    book.apply(mark(Kind::commandFinished, row(), cols, 0), {}, std::nullopt);
    t.feed("$ ");
    return AgentGridReads::readLastCommand(t, book.marks);
}

TEST(PromptGutter, CopiedOutputJoinsWrapsDropsTrailingBlanksAndStopsAt2000Rows) {
    std::string seq, first2000;
    for (int n = 1; n <= 5000; ++n) {
        seq += std::to_string(n) + "\r\n";
        // The line feed goes before each number but the first, so the expected text has none at
        // its end.
        if (n <= 2000) first2000 += (n > 1 ? "\n" : "") + std::to_string(n);
    }
    EXPECT_EQ(copied(seq), first2000);
    // At 80 columns the 300 letters take four rows (80 + 80 + 80 + 60), which must come back as
    // one line.
    EXPECT_EQ(copied(std::string(300, 'w') + "\r\nend\r\n"), std::string(300, 'w') + "\nend");
    EXPECT_EQ(copied("x\r\n\r\n\r\n"), "x");
    EXPECT_EQ(copied(""), "") << "empty: the view beeps";
}

}  // namespace
}  // namespace tarnwick
