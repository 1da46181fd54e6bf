/*
 * Checks formatText, which fills printf-like placeholders from a list of typed arguments, and
 * placeholders, which reduces a text to the arguments it asks for so that translations can be
 * compared. Arguments are taken in sequence or by explicit position, and a text that does not fit
 * its arguments still has to give a defined result.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/Strings/TextFormat.h"

namespace tarnwick {
namespace {

TEST(TextFormat, FillsPlaceholders) {
    struct Case {
        const char* name;
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // The argument's own type decides how it is printed, not the conversion letter: %d shows the
    // text x as x, and %@ shows 8080 in digits. A percent sign that starts no known conversion is
    // copied through, even as the last character.
    const Case cases[] = {
        {"text", "Close this %@?", {std::string("tab")}, "Close this tab?"},
        {"integer", "Tab %d", {std::int64_t{3}}, "Tab 3"},
        {"two sequential", "%d of %d", {std::int64_t{1}, std::int64_t{5}}, "1 of 5"},
        {"positional", "“%1$@” finished in %2$d s", {std::string("make"), std::int64_t{42}}, "“make” finished in 42 s"},
        {"positional reordered", "%2$d s: %1$@", {std::string("make"), std::int64_t{42}}, "42 s: make"},
        {"percent", "100%% done %@", {std::string("!")}, "100% done !"},
        {"long integer", "%ld files", {std::int64_t{-7}}, "-7 files"},
        {"integer given as text", "Tab %d", {std::string("x")}, "Tab x"},
        {"text given as integer", "Port %@", {std::int64_t{8080}}, "Port 8080"},
        {"unknown conversion kept", "50%x %@", {std::string("a")}, "50%x a"},
        {"trailing percent", "odd %", {}, "odd %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatText(c.format, c.args), c.expected);
    }
}

// A translation asking for more arguments than the caller passes used to
// read past them; missing ones are empty now.
TEST(TextFormat, NeverReadsPastItsArguments) {
    struct Case {
        const char* name;
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    // Positions count from 1, so with one argument %3$@ is empty and %1$@ gives a. The huge
    // position is treated differently: it is not accepted as a placeholder and stays in the text
    // as written.
    const Case cases[] = {
        {"none given", "%@ and %d", {}, " and "},
        {"one short", "%@ (%@)", {std::string("Pixel")}, "Pixel ()"},
        {"position past the end", "%3$@|%1$@", {std::string("a")}, "|a"},
        {"huge position", "%999999999$@!", {std::string("a")}, "%999999999$@!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatText(c.format, c.args), c.expected);
    }
}

// Order and notation are ignored, but number and kind count: %d of %d equals %1$d / %2$d, while
// Tab %d and Tab %@ differ. A doubled percent sign asks for no argument.
TEST(TextFormat, PlaceholdersCompareAcrossForms) {
    EXPECT_EQ(placeholders("%d of %d"), placeholders("%1$d / %2$d"));
    EXPECT_EQ(placeholders("“%1$@” finished in %2$d s"), placeholders("%2$d 秒で「%1$@」が完了"));
    EXPECT_NE(placeholders("%@ (%@)"), placeholders("%@"));
    EXPECT_NE(placeholders("Tab %d"), placeholders("Tab %@"));
    EXPECT_TRUE(placeholders("100%% sure").empty());
}

}  // namespace
}  // namespace tarnwick
