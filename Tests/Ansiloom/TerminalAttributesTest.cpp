/*
 * Feeds SGR and character protection sequences to a small terminal and compares the state they
 * leave behind: the current attribute, printed cells, log lines and protection fields. The SGR
 * tables go through attributeAfter, which builds a new terminal for each call, plants a starting
 * attribute and returns the result. Each SGR case runs twice, bare and with text behind it, and
 * both ways of reading must agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Ansiloom/Terminal/Terminal.h"
#include "TestDoubles.h"

namespace ansiloom {
namespace {

using Color = Attribute::Color;
using S = CharacterStyle;
using U = UnderlineStyle;

TerminalOptions small() {
    TerminalOptions o;
    o.cols = 10;
    o.rows = 3;
    return o;
}

// Text after the sequences, so that they are read with plenty of input
// behind them as in real output (the shortcut reads lists by words then);
// the text leaves the attribute as it is.
const std::string followingText(64, 'x');

// The starting attribute is written straight into the terminal, so it can hold raw words that no
// sequence would produce.
Attribute attributeAfter(std::string_view input, const Attribute& start = defaultAttribute(),
                         std::string_view after = {}) {
    NullTerminalDelegate d;
    Terminal t(&d, small());
    t.curAttr = start;
    // Sequence and text go in as one call, so the parser has the text in hand while it reads the
    // parameters.
    t.feed(std::string(input) + std::string(after));
    return t.curAttr;
}

TEST(TerminalAttributesTest, SelectGraphicRendition) {
    const Color def = Color::defaultColor();
    // The three channels differ, so swapped or shifted channels would show up.
    const Color rgb = Color::trueColor(10, 20, 30);
    struct Case {
        std::string_view name;
        std::string_view input;
        Attribute expected;
    };
    // Colons keep values inside one parameter and semicolons start another, so 4:3 is a curly
    // underline while 4;3 is underline and italic. Recovery follows the same split: 38:2:10:1 is
    // too short and is skipped together with its 1, but 38;7;1 drops only the unknown mode 7 and
    // still reads the 1 as bold. Values too large are capped, so 300;20;999 becomes 255, 20, 255.
    const Case cases[] = {
        {"CSI m resets", "\x1b[1;31m\x1b[m", Attribute(def, def)},
        {"0 resets", "\x1b[1;31;4m\x1b[0m", Attribute(def, def)},
        {"0 inside the walk resets", "\x1b[1;0m", Attribute(def, def)},
        {"0 also clears the underline colour", "\x1b[58;5;3;4m\x1b[1;0m", Attribute(def, def)},
        {"256 colour capped at 255", "\x1b[38;5;300m", Attribute(Color::ansi256(255), def)},
        {"true colour, semicolons", "\x1b[38;2;10;20;30m", Attribute(rgb, def)},
        {"true colour capped per channel", "\x1b[48;2;300;20;999m", Attribute(def, Color::trueColor(255, 20, 255))},
        {"true colour with a colour-space id", "\x1b[38:2::10:20:30m", Attribute(rgb, def)},
        {"true colour without a colour-space id", "\x1b[38:2:10:20:30m", Attribute(rgb, def)},
        {"colon colour then a plain attribute", "\x1b[38:2:10:20:30;1m", Attribute(rgb, def, S::bold)},
        {"short semicolon true colour leaves the colour", "\x1b[1;31m\x1b[38;2;10;20m", Attribute(Color::ansi256(1), def, S::bold)},
        {"short colon true colour is skipped whole", "\x1b[38:2:10:1m", Attribute(def, def)},
        {"unknown colour mode uses one parameter", "\x1b[38;7;1m", Attribute(def, def, S::bold)},
        {"256 colour without its index", "\x1b[38;5m", Attribute(def, def)},
        {"colon 256 colour", "\x1b[48:5:17m", Attribute(def, Color::ansi256(17))},
        {"curly underline", "\x1b[4:3m", Attribute(def, def, S::underline, U::curly)},
        {"dotted and dashed", "\x1b[4:4m\x1b[4:5m", Attribute(def, def, S::underline, U::dashed)},
        {"4:0 removes the underline", "\x1b[4m\x1b[4:0m", Attribute(def, def)},
        {"unknown underline style is single", "\x1b[4:9m", Attribute(def, def, S::underline, U::single)},
        {"4;3 is underline plus italic", "\x1b[4;3m", Attribute(def, def, S::underline | S::italic, U::single)},
        {"21 doubles the underline", "\x1b[21m", Attribute(def, def, S::underline, U::doubled)},
        {"24 keeps the underline colour", "\x1b[4:3;58:5:1m\x1b[24m",
         Attribute(def, def, S::none, U::none, Color::ansi256(1))},
        {"58 colon 256 colour", "\x1b[58:5:1m", Attribute(def, def, S::none, U::none, Color::ansi256(1))},
        {"58 semicolon true colour", "\x1b[58;2;10;20;30m", Attribute(def, def, S::none, U::none, rgb)},
        {"59 clears the underline colour", "\x1b[58:5:1m\x1b[59m", Attribute(def, def)},
        {"bright foreground", "\x1b[91m", Attribute(Color::ansi256(9), def)},
        {"bright background", "\x1b[105m", Attribute(def, Color::ansi256(13))},
        {"39 and 49 restore the defaults", "\x1b[31;42m\x1b[39;49m", Attribute(def, def)},
        {"22 clears bold and dim", "\x1b[1;2;3m\x1b[22m", Attribute(def, def, S::italic)},
        {"styles set and removed", "\x1b[5;7;8;9m\x1b[25;28m", Attribute(def, def, S::inverse | S::crossedOut)},
        {"27 and 29", "\x1b[7;9;3m\x1b[27;29;23m", Attribute(def, def)},
        {"unknown numbers are skipped", "\x1b[6;1;99;50m", Attribute(def, def, S::bold)},
        {"an intermediate makes it no SGR", "\x1b[1m\x1b[>4;2m", Attribute(def, def, S::bold)},
        {"a private marker too", "\x1b[?31m", Attribute(def, def)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attributeAfter(c.input), c.expected);
        EXPECT_EQ(attributeAfter(c.input, defaultAttribute(), followingText), c.expected);
    }
}

// SGR edits the packed words of the current attribute in place: each number
// must change its own field and leave every other one, and a current
// attribute holding words outside the encodings reads as its decoded fields.
TEST(TerminalAttributesTest, SelectGraphicRenditionFromAnyAttribute) {
    const Color def = Color::defaultColor();
    const Color white = Color::trueColor(255, 255, 255);
    const Color fg = Color::trueColor(1, 2, 3);
    const Color bg = Color::trueColor(4, 5, 6);
    const S all = S::bold | S::underline | S::blink | S::inverse | S::invisible | S::dim | S::italic |
                  S::crossedOut;
    // Each field differs from its default, so a sequence that disturbs a field it should leave
    // alone fails the comparison.
    const Attribute full(fg, bg, all, U::curly, Color::ansi256(9));
    struct Case {
        std::string_view name;
        Attribute start;
        std::string_view input;
        Attribute expected;
    };
    // The last rows start from raw words. With 300, 258 and 259, none is a colour index from 0 to
    // 255 and all read as defaults, yet the flags above the 258 survive: bit 25 comes out as
    // crossed out and 2 << 26 as a doubled underline, while italic comes from the input. In the
    // final row an underline colour word of 0 reads as no colour, which is why index 0, set by
    // 58:5:0, has a case of its own.
    const Case cases[] = {
        {"30-37 set the foreground only", full, "\x1b[31m", Attribute(Color::ansi256(1), bg, all, U::curly, Color::ansi256(9))},
        {"40-47 set the background only", full, "\x1b[42m", Attribute(fg, Color::ansi256(2), all, U::curly, Color::ansi256(9))},
        {"bright colours", full, "\x1b[97;100m", Attribute(Color::ansi256(15), Color::ansi256(8), all, U::curly, Color::ansi256(9))},
        {"39 and 49", full, "\x1b[39;49m", Attribute(def, def, all, U::curly, Color::ansi256(9))},
        {"59 keeps the underline style", full, "\x1b[59m", Attribute(fg, bg, all, U::curly)},
        {"style removals keep the underline", full, "\x1b[22;23;25;27;28;29m", Attribute(fg, bg, S::underline, U::curly, Color::ansi256(9))},
        {"24 keeps crossed out and the underline colour", full, "\x1b[24m", Attribute(fg, bg, all & ~S::underline, U::none, Color::ansi256(9))},
        {"4:0", full, "\x1b[4:0m", Attribute(fg, bg, all & ~S::underline, U::none, Color::ansi256(9))},
        {"4:2 keeps the styles", full, "\x1b[4:2m", Attribute(fg, bg, all, U::doubled, Color::ansi256(9))},
        {"58 true colour", full, "\x1b[58;2;7;8;9m", Attribute(fg, bg, all, U::curly, Color::trueColor(7, 8, 9))},
        {"58 index 0 is a colour", full, "\x1b[58:5:0m", Attribute(fg, bg, all, U::curly, Color::ansi256(0))},
        {"38;5 and 48;5 keep the styles", full, "\x1b[38;5;255;48;5;0m", Attribute(Color::ansi256(255), Color::ansi256(0), all, U::curly, Color::ansi256(9))},
        {"0 then a style", full, "\x1b[0;1m", Attribute(def, def, S::bold)},
        {"9 keeps the background", Attribute(def, bg), "\x1b[9m", Attribute(def, bg, S::crossedOut)},
        {"29 keeps the background", Attribute(def, bg, S::crossedOut), "\x1b[29m", Attribute(def, bg)},
        {"every bit set reads as true colours", Attribute{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, "\x1b[1m",
         Attribute(white, white, all, U::none, white)},
        {"colour words past the encodings read as defaults", Attribute{300, 258 | (1u << 25) | (2u << 26), 259},
         "\x1b[3m", Attribute(def, def, S::italic | S::crossedOut, U::doubled)},
        {"an underline style past the encodings reads as none", Attribute{256, 256 | (6u << 26), 0}, "\x1b[1m",
         Attribute(def, def, S::bold)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attributeAfter(c.input, c.start), c.expected);
        EXPECT_EQ(attributeAfter(c.input, c.start, followingText), c.expected);
    }
}

TEST(TerminalAttributesTest, PrintedCellsTakeTheAttribute) {
    NullTerminalDelegate d;
    Terminal t(&d, small());
    // Colour and underline style arrive in one sequence, and the reset comes after "A" is printed.
    // The cell must keep its own attribute when the current one changes, while "B" in column 1
    // gets the defaults.
    t.feed("\x1b[38:2::1:2:3;4:3mA\x1b[mB");
    EXPECT_EQ(t.getCharData(0, 0)->attribute(), Attribute(Color::trueColor(1, 2, 3), Color::defaultColor(),
                                                           S::underline, U::curly));
    EXPECT_EQ(t.getCharData(1, 0)->attribute(), Attribute(Color::defaultColor(), Color::defaultColor()));
}

// Unknown numbers used to be printed on standard output whatever the log
// settings said, each with the whole parameter list.
TEST(TerminalAttributesTest, UnknownAttributesGoThroughTheLog) {
    NullTerminalDelegate d;
    {
        // Listens to the parser category only. The message for 99 belongs to the terminal
        // category, so it must reach neither this capture nor standard output.
        testing::LogCapture quiet(LogCategory::parser);
        Terminal t(&d, small());
        ::testing::internal::CaptureStdout();
        t.feed("\x1b[4;99;1m");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(quiet.lines.empty());
    }
    testing::LogCapture log(LogCategory::terminal);
    Terminal t(&d, small());
    t.feed("\x1b[4;99;1;60m");
    // One line for each unknown number, in input order and without the rest of the list; 4 and 1
    // are known and log nothing.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Ansiloom: Unknown SGR attribute: 99",
                                                   "Ansiloom: Unknown SGR attribute: 60"}));
}

TEST(TerminalAttributesTest, CharacterProtection) {
    using Mode = Terminal::CharProtectionMode;
    struct Case {
        std::string_view name;
        std::string_view input;
        std::uint8_t protection;
        Mode mode;
    };
    // DEC protection accounts for the 1 and ESC V for the 2. After ESC V, starting and ending DEC
    // protection leaves 2, so ending it removes just the bit it had added. The mode is tracked
    // apart from the bits: it stays dec once protection has ended, and a 3 selects it without
    // touching them. DECSTR resets both.
    const Case cases[] = {
        {"1 protects", "\x1b[1\"q", 1, Mode::dec},
        {"absent ends it", "\x1b[1\"q\x1b[\"q", 0, Mode::dec},
        {"2 ends it", "\x1b[1\"q\x1b[2\"q", 0, Mode::dec},
        {"3 only switches the mode", "\x1b[1\"q\x1b[3\"q", 1, Mode::dec},
        {"3 alone", "\x1b[3\"q", 0, Mode::dec},
        {"keeps the ISO bit", "\x1bV\x1b[1\"q\x1b[0\"q", 2, Mode::dec},
        {"DECSTR clears it", "\x1b[1\"q\x1b[!p", 0, Mode::off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new terminal for each case, because protection and mode outlast the sequence that set
        // them.
        NullTerminalDelegate d;
        Terminal t(&d, small());
        t.feed(c.input);
        EXPECT_EQ(t.currentCharProtection, c.protection);
        EXPECT_EQ(t.charProtectionMode, c.mode);
    }
}

}  // namespace
}  // namespace ansiloom
