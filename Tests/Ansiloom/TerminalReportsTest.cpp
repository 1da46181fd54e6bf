/*
 * Feeds escape sequences to a Terminal and compares what its delegate recorded with literal
 * replies or call traces. Most tests walk a table of cases and build a new QueryDelegate and
 * Terminal for each case, so no modes, titles or cursor position leak between them. sentText reads
 * the text the terminal sent back, while trace also shows delegate calls such as window commands
 * and title changes. Where setup could record calls of its own, the recorded calls are cleared
 * before the sequence under test is fed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "QueryDelegate.h"

namespace ansiloom {
namespace {

using Kind = WindowManipulationCommand::Kind;

TerminalOptions sized(int cols, int rows) {
    TerminalOptions o;
    o.cols = cols;
    o.rows = rows;
    return o;
}

// The delegate is declared before the terminal, so it is destroyed after it and the pointer stays
// valid throughout. A fresh pair per call means each input starts from the initial state.
std::string repliesTo(std::string_view input, TerminalOptions o = sized(80, 24)) {
    QueryDelegate d;
    Terminal t(&d, o);
    t.feed(input);
    return sentText(d);
}

TEST(TerminalReportsTest, DeviceAttributesByTerminalName) {
    struct Case {
        std::string_view name;
        std::string_view termName;
        bool sixel;
        std::string_view input;
        std::string_view reply;
    };
    // The two xterm rows differ in attribute 4, the sixel one, which is listed only when
    // enableSixelReported is set. The other names keep the flag on to show that it does not alter
    // their fixed replies.
    const Case cases[] = {
        {"xterm with sixel", "xterm-256color", true, "\x1b[c", "\x1b[?64;1;2;4;6;9;15;18;21;22;29c"},
        {"xterm without sixel", "xterm", false, "\x1b[c", "\x1b[?64;1;2;6;9;15;18;21;22;29c"},
        {"screen", "screen-256color", true, "\x1b[c", "\x1b[?1;2c"},
        {"rxvt-unicode", "rxvt-unicode-256color", true, "\x1b[c", "\x1b[?1;2c"},
        {"linux", "linux", true, "\x1b[c", "\x1b[?6c"},
        {"another name answers nothing", "vt220", true, "\x1b[c", ""},
        {"DECID is DA1", "xterm", false, "\x1bZ", "\x1b[?64;1;2;6;9;15;18;21;22;29c"},
        {"DA2 whatever the name", "vt220", true, "\x1b[>c", "\x1b[>41;389;0c"},
        {"DA3 is not answered", "xterm", true, "\x1b[=c", ""},
        {"a parameter above 0 is not answered", "xterm", true, "\x1b[1c\x1b[>1c", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = sized(80, 24);
        o.termName = std::string(c.termName);
        o.enableSixelReported = c.sixel;
        EXPECT_EQ(repliesTo(c.input, o), c.reply);
    }
}

TEST(TerminalReportsTest, CursorPositionReports) {
    struct Case {
        std::string_view name;
        std::string_view setup;
        int x, y;
        std::string_view query;
        std::string_view reply;
    };
    // Buffer coordinates count from 0 and replies from 1. With region 3;20 the top is index 2, so
    // in origin mode y 3 reports 3 - 2 + 1 = 2. With top index 4, y 0 gives 0 - 4 + 1 = -3: CPR
    // raises that to 1, DECXCPR sends it as it is. Left margin 5 is index 4, so x 9 reports 9 - 4
    // + 1 = 6.
    const Case cases[] = {
        {"CPR", "", 4, 2, "\x1b[6n", "\x1b[3;5R"},
        {"CPR in origin mode counts from the region", "\x1b[?6h\x1b[3;20r", 5, 3, "\x1b[6n", "\x1b[2;6R"},
        {"CPR is at least row 1", "\x1b[5;20r\x1b[?6h", 0, 0, "\x1b[6n", "\x1b[1;1R"},
        {"DECXCPR has no lower bound", "\x1b[5;20r\x1b[?6h", 0, 0, "\x1b[?6n", "\x1b[?-3;1;1R"},
        {"a pending wrap reports the last column", "", 80, 0, "\x1b[6n", "\x1b[1;80R"},
        {"left margin counts in origin mode with margins", "\x1b[?69h\x1b[5;30s\x1b[?6h", 9, 0, "\x1b[6n",
         "\x1b[1;6R"},
        {"left margin ignored without origin mode", "\x1b[?69h\x1b[5;30s", 9, 0, "\x1b[6n", "\x1b[1;10R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sized(80, 24));
        t.feed(c.setup);
        // The cursor is placed directly, after the setup, because setting margins or origin mode
        // moves it. This also reaches positions that cursor addressing would clamp, such as a row
        // above the region in origin mode or x equal to the column count.
        t.buffer().setX(c.x);
        t.buffer().setY(c.y);
        d.calls.clear();
        t.feed(c.query);
        EXPECT_EQ(sentText(d), c.reply);
    }
}

TEST(TerminalReportsTest, WindowCommandsReachTheDelegate) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::string_view trace;
    };
    // The last two numbers of a trace line are the command's arguments, with width before height.
    // Both resize sequences carry them the other way round, so 4;300;600 must arrive as 600 300.
    const Case cases[] = {
        {"move", "\x1b[3;10;20t", "window 0 10 20\n"},
        {"resize in pixels takes height first", "\x1b[4;300;600t", "window 1 600 300\n"},
        {"resize in cells takes rows first", "\x1b[8;24;80t", "window 3 80 24\n"},
        {"maximize", "\x1b[9;1t", "window 11 0 0\n"},
        {"full screen toggle", "\x1b[10;2t", "window 16 0 0\n"},
        {"9;1;5 matches nothing", "\x1b[9;1;5t", ""},
        {"10;3 matches nothing", "\x1b[10;3t", ""},
        {"iconify and raise", "\x1b[2t\x1b[5t", "window 6 0 0\nwindow 7 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sized(80, 24));
        d.calls.clear();
        t.feed(c.input);
        EXPECT_EQ(d.trace(), c.trace);
    }
}

TEST(TerminalReportsTest, WindowReports) {
    struct Case {
        std::string_view name;
        std::string_view input;
        std::optional<PixelSize> cell;
        std::map<Kind, std::string> answers;
        std::string_view reply;
    };
    // Replies give height before width. Without a cell size from the delegate, 10 by 16 pixels is
    // used, so the 80x24 screen is 24 * 16 = 384 by 80 * 10 = 800. With a 7 by 15 cell the text
    // area is 24 * 15 = 360 by 80 * 7 = 560.
    const Case cases[] = {
        {"text area characters", "\x1b[18t", {}, {}, "\x1b[8;24;80t"},
        {"screen characters", "\x1b[19t", {}, {}, "\x1b[9;24;80t"},
        {"cell size unknown", "\x1b[16t", {}, {}, "\x1b[6;16;10t"},
        {"cell size known", "\x1b[16t", PixelSize{7, 15}, {}, "\x1b[6;15;7t"},
        {"text area pixels from the cell size", "\x1b[14t", PixelSize{7, 15}, {}, "\x1b[4;360;560t"},
        {"screen pixels", "\x1b[15t", {}, {}, "\x1b[5;384;800t"},
        {"the delegate's own answer wins", "\x1b[14t", {}, {{Kind::reportTextAreaPixelDimension, "\x1b[4;1;2t"}},
         "\x1b[4;1;2t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        d.cellSize = c.cell;
        d.windowAnswers = c.answers;
        Terminal t(&d, sized(80, 24));
        t.feed(c.input);
        EXPECT_EQ(sentText(d), c.reply);
    }
}

TEST(TerminalReportsTest, NoDelegateRunsNoWindowCommand) {
    Terminal t(nullptr, sized(80, 24));
    // Setting the title works without a delegate, but push and pop do not run: had they run, the
    // title would be back to "a".
    t.feed("\x1b]2;a\a\x1b[22t\x1b]2;b\a\x1b[23t\x1b[18t");
    EXPECT_EQ(t.terminalTitle, "b");
}

TEST(TerminalReportsTest, TitleStacks) {
    QueryDelegate d;
    Terminal t(&d, sized(80, 24));
    t.feed("\x1b]2;one\a\x1b[22t\x1b]2;two\a");
    d.calls.clear();
    // The first pop restores both titles, and the icon title comes back empty because it was never
    // set. The second finds both stacks empty and must not call the delegate again.
    t.feed("\x1b[23t\x1b[23t");
    EXPECT_EQ(d.trace(), "title \"one\"\niconTitle \"\"\n");
    EXPECT_EQ(t.terminalTitle, "one");
}

// The stacks had no bound: a program pushing in a loop grew them forever.
TEST(TerminalReportsTest, TitleStacksKeepTheNewestEntries) {
    struct Case {
        std::string_view name;
        std::string_view push, pop;
    };
    const Case cases[] = {
        {"22 ; 2", "\x1b[22;2t", "\x1b[23;2t"},
        {"22", "\x1b[22t", "\x1b[23t"},
        {"22 ; 0 ; 0", "\x1b[22;0;0t", "\x1b[23;0;0t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        Terminal t(&d, sized(80, 24));
        // Five pushes more than the stack holds, so t0 to t4 must fall off the bottom.
        const int pushes = static_cast<int>(TitleStack::maxDepth) + 5;
        for (int i = 0; i < pushes; ++i) t.feed("\x1b]2;t" + std::to_string(i) + "\a" + std::string(c.push));
        std::vector<std::string> popped;
        // Pops as often as it pushed, so the last five pops hit an empty stack.
        for (int i = 0; i < pushes; ++i) {
            t.feed(c.pop);
            popped.push_back(t.terminalTitle);
        }
        // The newest maxDepth titles come back, then the title stays.
        EXPECT_EQ(popped.front(), "t" + std::to_string(pushes - 1));
        // The oldest surviving entry: pushes - maxDepth is 5, hence t5.
        EXPECT_EQ(popped[TitleStack::maxDepth - 1], "t" + std::to_string(pushes - TitleStack::maxDepth));
        EXPECT_EQ(popped.back(), popped[TitleStack::maxDepth - 1]);
    }
}

TEST(TerminalReportsTest, StatusStrings) {
    struct Case {
        std::string_view name;
        // An owning string, because one case builds its input by concatenation and a view of that
        // temporary would dangle.
        std::string input;
        std::string_view reply;
    };
    // 1$r marks an answered request and 0$r a rejected one. The SGR answer starts with 0 and turns
    // the colon form 48:5:200 into semicolons. A request without its terminator gets no reply yet.
    const Case cases[] = {
        {"steady bar cursor", "\x1b[6 q\x1bP$q q\x1b\\", "\x1bP1$r6 q\x1b\\"},
        {"SGR", "\x1b[1;7;91;48:5:200m\x1bP$qm\x1b\\", "\x1bP1$r0;1;7;91;48;5;200m\x1b\\"},
        {"unknown", "\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
        {"not ASCII", "\x1bP$q\xc3\xa9\x1b\\", "\x1bP0$r\x1b\\"},
        {"longer than any request", "\x1bP$q" + std::string(100, 'm') + "\x1b\\", "\x1bP0$r\x1b\\"},
        {"the request arrives in pieces", "\x1bP$q\"", ""},
        {"other DCS are swallowed", "\x1bP+qm\x1b\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repliesTo(c.input), c.reply);
    }
    QueryDelegate d;
    Terminal t(&d, sized(80, 24));
    // One byte per feed, so the parser has to carry the half-read request across calls.
    for (char b : std::string_view("\x1bP$q\"q\x1b\\")) t.feed(std::string_view(&b, 1));
    EXPECT_EQ(sentText(d), "\x1bP1$r0\"q\x1b\\");
}

TEST(TerminalReportsTest, KittyKeyboardFlags) {
    QueryDelegate d;
    Terminal t(&d, sized(80, 24));
    // Each push stores the flags in force before it, so the 17 pushes store 0 to 16 while 17
    // becomes current.
    for (int i = 0; i < 17; ++i) t.feed("\x1b[>" + std::to_string(i + 1) + "u");
    EXPECT_EQ(t.modes.keyboardModeNormal.stack.size(), KeyboardModeState::maxStack);
    // The oldest entry (the initial 0) was dropped.
    EXPECT_EQ(t.modes.keyboardModeNormal.stack.front(), 1);
    EXPECT_EQ(t.keyboardEnhancementFlags(), 17);
    EXPECT_EQ(t.modes.keyboardModeAlt, KeyboardModeState{});
    // The alternate screen has its own flags, starting at 0. Mode 2 adds the given bits to them,
    // so the query answers 5 and the normal screen's 17 is untouched.
    t.feed("\x1b[?1049h\x1b[=5;2u\x1b[?u");
    EXPECT_EQ(sentText(d), "\x1b[?5u");
    EXPECT_EQ(t.keyboardEnhancementFlags(), 5);
    t.feed("\x1b[?1049l");
    EXPECT_EQ(t.keyboardEnhancementFlags(), 17);
    // Not kitty: CSI u restores the cursor, CSI ! u does nothing.
    t.buffer().setX(4);
    t.feed("\x1b[s\x1b[!u");
    // Moves away from the saved column 4, so that a wrongly restored cursor would show.
    t.buffer().setX(9);
    t.feed("\x1b[!u");
    EXPECT_EQ(t.buffer().x(), 9);
    t.feed("\x1b[u");
    EXPECT_EQ(t.buffer().x(), 4);
    // A reset clears both screens' flags.
    t.feed("\x1b" "c");
    EXPECT_EQ(t.keyboardEnhancementFlags(), 0);
    EXPECT_TRUE(t.modes.keyboardModeNormal.stack.empty());
}

TEST(TerminalReportsTest, RectangleChecksum) {
    struct Case {
        std::string_view name;
        bool trusted;
        std::string_view input;
        std::string_view reply;
    };
    // The sum covers code points: A is 0x41, and e with its combining accent is 0x65 + 0x301 =
    // 0x366. Blank cells count as spaces, so columns 5 to 10 of the 10-column screen give 6 * 0x20
    // = 0xc0. The first parameter returns as the reply's id.
    const Case cases[] = {
        {"trusted", true, "A\x1b[4;1;1;1;1;1*y", "\x1bP4!~0041\x1b\\"},
        {"untrusted gets zeros", false, "A\x1b[4;1;1;1;1;1*y", "\x1bP4!~0000\x1b\\"},
        {"a cluster adds every scalar", true, "e\xcc\x81\x1b[1;1;1;1;1;1*y", "\x1bP1!~0366\x1b\\"},
        {"right past the screen is capped", true, "\x1b[1;1;1;5;1;20*y", "\x1bP1!~00c0\x1b\\"},
        {"an inverted rectangle sums nothing", true, "A\x1b[1;1;2;1;1;1*y", "\x1bP1!~0000\x1b\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDelegate d;
        d.trusted = c.trusted;
        TerminalOptions o = sized(10, 3);
        Terminal t(&d, o);
        t.feed(c.input);
        EXPECT_EQ(sentText(d), c.reply);
    }
    Terminal t(nullptr, sized(10, 3));
    t.feed("\x1b[1;1;1;1;1;1*y");  // no delegate: nothing to send to, nothing breaks
}

}  // namespace
}  // namespace ansiloom
