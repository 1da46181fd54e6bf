/*
 * Checks the terminal's settings as plain values, without building a terminal: what the defaults
 * are, which names give a cursor style, and how clamped() brings numbers into range. clamped()
 * returns a corrected copy, so the tests compare its result with the options it was called on. The
 * default values matter beyond the first test, since the clamping cases set only the fields they
 * are about and expect the rest to come out as the defaults.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Ansiloom/Terminal/TerminalOptions.h"

using ansiloom::Ansi256PaletteStrategy;
using ansiloom::CursorStyle;
using ansiloom::cursorStyleFrom;
using ansiloom::RegionalIndicatorWidth;
using ansiloom::TerminalOptions;

TEST(TerminalOptions, Defaults) {
    const TerminalOptions o = TerminalOptions::defaults();
    EXPECT_EQ(o.cols, 80);
    EXPECT_EQ(o.rows, 25);
    EXPECT_FALSE(o.convertEol);
    EXPECT_EQ(o.termName, "xterm-256color");
    EXPECT_EQ(o.cursorStyle, CursorStyle::blinkBlock);
    EXPECT_FALSE(o.screenReaderMode);
    EXPECT_EQ(o.scrollback, 500);
    EXPECT_EQ(o.tabStopWidth, 8);
    EXPECT_TRUE(o.enableSixelReported);
    // 320 * 1024 * 1024 bytes.
    EXPECT_EQ(o.kittyImageCacheLimitBytes, 335544320);
    EXPECT_EQ(o.ansi256PaletteStrategy, Ansi256PaletteStrategy::base16Lab);
    EXPECT_EQ(o.regionalIndicatorWidth, RegionalIndicatorWidth::wide);
    EXPECT_FALSE(o.ambiguousCharsAreWide);
    // Defaults already satisfy every bound.
    EXPECT_EQ(o.clamped(), o);
}

TEST(TerminalOptions, CursorStyleFromExactName) {
    struct Case {
        std::string_view name;
        std::optional<CursorStyle> expected;
    };
    // The match is on the whole name: another case, a part of a name, an empty string or a
    // trailing space gives nullopt, not a nearby style or the default.
    const Case cases[] = {
        {"blinkBlock", CursorStyle::blinkBlock},
        {"steadyBlock", CursorStyle::steadyBlock},
        {"blinkUnderline", CursorStyle::blinkUnderline},
        {"steadyUnderline", CursorStyle::steadyUnderline},
        {"blinkBar", CursorStyle::blinkBar},
        {"steadyBar", CursorStyle::steadyBar},
        {"SteadyBar", std::nullopt},
        {"bar", std::nullopt},
        {"", std::nullopt},
        {"steadyBar ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cursorStyleFrom(c.name), c.expected);
    }
}

// Sizes, scrollback and tab stops from a host or a settings file can be any
// number; a terminal built from them must still have a usable grid.
TEST(TerminalOptions, ClampedKeepsValuesInsideWhatBuffersCanHold) {
    struct Case {
        std::string_view name;
        TerminalOptions given;
        int cols, rows, scrollback, tabStopWidth;
    };
    // Columns, rows and tab width have a floor of 1, but scrollback has 0, since keeping no
    // history is a valid choice. INT_MIN and INT_MAX stand at the ends of what an int can hold,
    // where arithmetic done before the comparison could overflow. Upper bounds are named by their
    // constants, so changing a limit needs no change here.
    const Case cases[] = {
        {"ordinary values unchanged",
         {.cols = 132, .rows = 50, .scrollback = 10000, .tabStopWidth = 4},
         132,
         50,
         10000,
         4},
        {"zero size", {.cols = 0, .rows = 0}, 1, 1, 500, 8},
        {"negative size", {.cols = -80, .rows = -1}, 1, 1, 500, 8},
        {"huge size",
         {.cols = INT_MAX, .rows = 1'000'000},
         TerminalOptions::maxCols,
         TerminalOptions::maxRows,
         500,
         8},
        {"no scrollback", {.scrollback = 0}, 80, 25, 0, 8},
        {"negative scrollback", {.scrollback = -1}, 80, 25, 0, 8},
        {"huge scrollback", {.scrollback = INT_MAX}, 80, 25, TerminalOptions::maxScrollback, 8},
        {"tab width zero", {.tabStopWidth = 0}, 80, 25, 500, 1},
        {"tab width negative", {.tabStopWidth = INT_MIN}, 80, 25, 500, 1},
        {"tab width huge", {.tabStopWidth = INT_MAX}, 80, 25, 500, TerminalOptions::maxTabStopWidth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalOptions o = c.given.clamped();
        EXPECT_EQ(o.cols, c.cols);
        EXPECT_EQ(o.rows, c.rows);
        EXPECT_EQ(o.scrollback, c.scrollback);
        EXPECT_EQ(o.tabStopWidth, c.tabStopWidth);
    }
}

TEST(TerminalOptions, ClampedLeavesOtherFieldsAlone) {
    TerminalOptions given{.cols = 0,
                          .convertEol = true,
                          .termName = "vt100",
                          .cursorStyle = CursorStyle::steadyBar,
                          .kittyImageCacheLimitBytes = -5,
                          .ansi256PaletteStrategy = Ansi256PaletteStrategy::xterm,
                          .regionalIndicatorWidth = RegionalIndicatorWidth::narrow,
                          .ambiguousCharsAreWide = true};
    // Starts as a copy of the given options and changes just the two fields out of range, so the
    // comparison of whole objects fails if clamping touches another field. The negative image
    // cache limit is one of the two: -5 becomes 0.
    TerminalOptions expected = given;
    expected.cols = 1;
    expected.kittyImageCacheLimitBytes = 0;
    EXPECT_EQ(given.clamped(), expected);
}
