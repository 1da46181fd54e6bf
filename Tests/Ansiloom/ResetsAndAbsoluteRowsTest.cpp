// Resets that must leave nothing of the old state behind, absolute row
// numbers past the int range, host input at its limits, and long URLs.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "Ansiloom/Terminal/Terminal.h"
#include "Ansiloom/Terminal/TerminalDump.h"

namespace ansiloom {
namespace {

// Keeps the replies and the synchronized-output notifications.
class CapturingDelegate : public TerminalDelegate {
public:
    // Gathers the bytes of all Send events in order and is never cleared, so each case needs a
    // fresh delegate to compare the whole stream.
    std::string replies;
    std::vector<bool> syncChanges;
    void handle(Terminal&, TerminalEvent&& event) override {
        if (auto* e = std::get_if<events::Send>(&event)) replies.append(e->data.begin(), e->data.end());
        if (auto* e = std::get_if<events::SyncOutputChanged>(&event)) syncChanges.push_back(e->active);
    }
};

// The terminal gets the delegate's address, so callers declare the delegate before the terminal
// and it is destroyed after it.
std::unique_ptr<Terminal> terminal(TerminalDelegate& d, int cols, int rows, int scrollback = 100) {
    TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    o.scrollback = scrollback;
    return std::make_unique<Terminal>(&d, o);
}

// Counts from yBase, the top of the live screen, in whichever buffer is active, and not from the
// scrolled view. Trailing blanks are cut, so an empty row reads as "".
std::string row(Terminal& t, int r) { return t.buffer().lines()[t.buffer().yBase() + r].translateToString(true); }

// Each input is fed in one piece to a fresh terminal of 80 by 5 and checked afterwards. In the
// DECSC case a saved line-drawing set that came back would turn the q into a horizontal line.
TEST(Resets, LeaveNothingOfTheOldStateBehind) {
    struct Case {
        const char* name;
        std::string input;
        std::function<void(Terminal&, CapturingDelegate&)> check;
    };
    // Some literals are split after "\x1b" because a hex escape also swallows following hex digits
    // such as c, 7 and 8. The octal "\033c" needs no split, as an octal escape ends after three
    // digits.
    const Case cases[] = {
        {"RIS ends synchronized output at once",
         "\x1b[?2026h\x1b"
         "c\x1b[?2026$p",
         [](Terminal& t, CapturingDelegate& d) {
             // In the reply to the mode query, 2 means that the mode is reset.
             EXPECT_EQ(d.replies, "\x1b[?2026;2$y");
             // One notification for the start and one for the end: the end comes from RIS, as the
             // input never resets mode 2026 itself.
             EXPECT_EQ(d.syncChanges, (std::vector<bool>{true, false}));
             EXPECT_FALSE(t.synchronizedOutputActive());
         }},
        {"DECSTR ends an open hyperlink",
         "\x1b]8;;https://open.example/\x07"
         "a\x1b[!pb",
         [](Terminal& t, CapturingDelegate&) {
             // The a in column 0 was written while the link was open and keeps it; the b in column
             // 1 came after DECSTR and must have none.
             EXPECT_EQ(t.link(LinkLookupLocation::screen({0, 0}), LinkLookupMode::explicitOnly),
                       std::optional<std::string>("https://open.example/"));
             EXPECT_EQ(t.link(LinkLookupLocation::screen({1, 0}), LinkLookupMode::explicitOnly), std::nullopt);
         }},
        {"DECSTR forgets the character set DECSC saved",
         "\x1b(0\x1b"
         "7\x1b[!p\x1b"
         "8q",
         [](Terminal& t, CapturingDelegate&) { EXPECT_EQ(row(t, 0), "q"); }},
        {"RIS from the alternate screen leaves a clean normal one, the cursor home",
         "line\r\n\x1b[?1049h\x1b[3;5HALT-TEXT\033c",
         [](Terminal& t, CapturingDelegate&) {
             EXPECT_FALSE(t.isCurrentBufferAlternate());
             EXPECT_EQ(row(t, 0), "");
             EXPECT_EQ(row(t, 2), "");
             EXPECT_EQ(t.buffer().x(), 0);
             EXPECT_EQ(t.buffer().y(), 0);
             // Writing again shows that the reset cursor position is really used for output.
             t.feed("DONE");
             EXPECT_EQ(row(t, 0), "DONE");
         }},
        {"after RIS the alternate screen comes up empty", "\x1b[?1049hALT-TEXT\033c\x1b[?1049h",
         [](Terminal& t, CapturingDelegate&) {
             EXPECT_TRUE(t.isCurrentBufferAlternate());
             EXPECT_EQ(row(t, 0), "");
         }},
        {"RIS from the normal screen empties an alternate screen left by 47",
         "\x1b[?47halt text\x1b[?47l\033c\x1b[?47h", [](Terminal& t, CapturingDelegate&) { EXPECT_EQ(row(t, 0), ""); }},
        {"DECCOLM resizes the alternate screen and keeps its text",
         "\x1b[?47halt text\x1b[?47l\x1b[?40h\x1b[?3h\x1b[?47h",
         [](Terminal& t, CapturingDelegate&) {
             // Mode 40 permits the column switch that mode 3 makes while the normal screen is
             // active. The buffer's own width is checked too, because the alternate buffer was in
             // the background at that moment.
             EXPECT_EQ(t.cols(), 132);
             EXPECT_EQ(t.buffer().cols(), 132);
             EXPECT_EQ(row(t, 0), "alt text");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingDelegate d;
        auto t = terminal(d, 80, 5);
        t->feed(c.input);
        c.check(*t, d);
    }
}

TEST(AbsoluteRows, ShrinkingTheScrollbackKeepsEveryHeldRowsNumber) {
    NullTerminalDelegate d;
    auto t = terminal(d, 20, 4, 50);
    // Forty lines and the empty cursor row make 41 rows. With 4 on screen yBase is 37, and a
    // scrollback of 50 trims nothing yet.
    for (int i = 0; i < 40; ++i) t->feed("line " + std::to_string(i) + "\r\n");
    Buffer& b = t->buffer();
    // 0 + 37 - 3 gives row 34.
    const std::int64_t mark = b.totalLinesTrimmed() + b.yBase() - 3;  // "line 34", in the scrollback
    ASSERT_EQ(t->getScrollInvariantLine(mark)->translateToString(true), "line 34");
    // Nine rows remain, 4 on screen and 5 above, so rows 0 to 31 are dropped and the trimmed count
    // must rise to 32. Row 34 is still held under its old number, while row 31, just before the
    // first one held, gives null.
    t->changeScrollback(5);
    const BufferLine* after = t->getScrollInvariantLine(mark);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->translateToString(true), "line 34");
    EXPECT_EQ(t->getScrollInvariantLine(b.totalLinesTrimmed() - 1), nullptr);
}

TEST(AbsoluteRows, NumbersPastTheIntRangeStayExact) {
    NullTerminalDelegate d;
    auto t = terminal(d, 20, 4);
    t->feed("one\r\ntwo");
    Buffer& b = t->buffer();
    // Set directly, since reaching such a number by output would take three billion lines. The
    // cursor is on the second row, so its prompt is numbered 3,000,000,001.
    b.linesTop = std::int64_t{3'000'000'000};
    const PromptEvent event = t->promptEvent(PromptMarker{PromptMarker::Kind::promptStart, {}});
    EXPECT_EQ(event.globalRow, std::int64_t{3'000'000'001});
    const BufferLine* line = t->getScrollInvariantLine(event.globalRow);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->translateToString(true), "two");
    // This lies INT_MAX rows beyond the first held one, where there is no line.
    EXPECT_EQ(t->getScrollInvariantLine(std::int64_t{3'000'000'000} + INT_MAX), nullptr);
}

// Buttons are held to 0 to 255 and positions to 0 to 1,048,576, and the encoding then adds 1 to
// each position, which gives 1048577 at the top and 1 at the bottom. URXVT also adds 32 to the
// button: 255 + 32 = 287.
TEST(HostInput, ExtremeValuesAreClampedBeforeEncoding) {
    struct Case {
        const char* name;
        const char* protocol;  // DECSET that picks the encoding
        int button, x, y;
        std::string reply;
    };
    const Case cases[] = {
        {"SGR at the int limit", "\x1b[?1006h", INT_MAX, INT_MAX, INT_MAX, "\x1b[<255;1048577;1048577M"},
        {"SGR below zero", "\x1b[?1006h", -5, INT_MIN, -1, "\x1b[<0;1;1M"},
        {"URXVT at the int limit", "\x1b[?1015h", INT_MAX, INT_MAX, 0, "\x1b[287;1048577;1M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingDelegate d;
        auto t = terminal(d, 80, 24);
        // Mode 1000 turns button reports on; the second mode only chooses how they are written.
        t->feed(std::string("\x1b[?1000h") + c.protocol);
        t->sendEvent(c.button, c.x, c.y);
        EXPECT_EQ(d.replies, c.reply);
    }
}

TEST(HostInput, LinkLookupAtTheIntLimitFindsTheLastRow) {
    NullTerminalDelegate d;
    auto t = terminal(d, 40, 4);
    // Ten line feeds on four rows scroll seven times, so the linked text is written on the bottom
    // row with yDisp at 7.
    for (int i = 0; i < 10; ++i) t->feed("\r\n");
    t->feed("\x1b]8;;https://last.example/\x07last\x1b]8;;\x07");
    ASSERT_GT(t->buffer().yDisp(), 0);  // a screen row plus yDisp would pass INT_MAX
    EXPECT_EQ(t->link(LinkLookupLocation::screen({1, INT_MAX}), LinkLookupMode::explicitOnly),
              std::optional<std::string>("https://last.example/"));
}

TEST(ImplicitLinks, LongUrlsAreWholeOrNothing) {
    const std::string path3000(3000, 'a');
    const std::string path40000(40000, 'b');
    struct Case {
        const char* name;
        int cols;
        std::string url;
        int clickAt;  // character offset into the URL
        bool found;
    };
    const Case cases[] = {
        {"3,000 characters, asked at the end", 80, "https://long.example/" + path3000, 3015, true},
        {"3,000 characters, asked at the start", 80, "https://long.example/" + path3000, 2, true},
        {"longer than the search window: nothing, not a piece", 200, "https://huge.example/" + path40000, 20000,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalDelegate d;
        // The division rounds down, so the extra rows hold the last partial row with room to
        // spare: 3021 / 80 + 3 gives 40. The URL must not scroll, since with no scrollback its
        // start would be lost.
        const int rows = static_cast<int>(c.url.size()) / c.cols + 3;
        auto t = terminal(d, c.cols, rows, 0);
        t->feed(c.url);
        // With nothing scrolled, buffer rows follow directly from the offset: 3015 at 80 columns
        // is column 55 of row 37.
        const auto link = t->link(LinkLookupLocation::buffer({c.clickAt % c.cols, c.clickAt / c.cols}),
                                  LinkLookupMode::explicitAndImplicit);
        if (c.found)
            EXPECT_EQ(link, std::optional<std::string>(c.url));
        else
            EXPECT_EQ(link, std::nullopt) << "a piece of " << link.value_or("").size() << " characters";
    }
}

}  // namespace
}  // namespace ansiloom
