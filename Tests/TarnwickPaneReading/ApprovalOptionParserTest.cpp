/*
 * Runs ApprovalOptionParser over screens given as lines of text and compares the options it finds.
 * The table covers numbered menus as different agents draw them, plain yes/no questions, and lists
 * that must not be taken for a menu. An empty result means that the screen offers nothing to
 * choose. Options are compared whole, so label, number, selection and order all have to match.
 */
#include <gtest/gtest.h>

#include "Tarnwick/Core/Suggest/ApprovalOptionParser.h"

namespace tarnwick {
namespace {

using Options = std::vector<ApprovalOption>;

// Expected entry of a numbered menu. The label is what remains once the number, the selection
// marker, the box border and the padding are gone.
ApprovalOption numbered(std::string label, int number, bool selected = false) {
    return ApprovalOption{.label = std::move(label), .number = number, .selected = selected};
}

// The answer to every recognised yes/no question. The options have no number and neither is
// selected, even when the prompt shows a capital Y as its default.
const Options yesNo = {ApprovalOption{.label = "y", .number = std::nullopt, .selected = false},
                       ApprovalOption{.label = "n", .number = std::nullopt, .selected = false}};

TEST(ApprovalOptionParser, Parse) {
    // At 81 characters the second line no longer counts as an option. That leaves one option, and
    // a single option is no menu, so the result is empty.
    const std::string longLabel(81, 'x');
    struct Case {
        std::string_view name;
        ScreenLines lines;
        Options expected;
    };
    // A menu needs two to six options, numbered from 1 without a gap, within the last 12 lines. In
    // the case of 13 lines the window starts at "2. b", so option 1 is out of sight and the list
    // is rejected. An input line below a list rejects it too, whatever marker the agent uses. A
    // rejected list does not end the search: a yes/no question on the same screen is still found,
    // even with an input line under it.
    const Case cases[] = {
        {"claude menu, first selected",
         {"Do you want to proceed?", "❯ 1. Yes", "  2. Yes, and don't ask again",
          "  3. No, and tell Claude what to do"},
         {numbered("Yes", 1, true), numbered("Yes, and don't ask again", 2),
          numbered("No, and tell Claude what to do", 3)}},
        {"codex menu, first selected",
         {"  $ touch x", "› 1. Yes, proceed (y)", "  2. Yes, and don't ask again (p)",
          "  3. No, and tell Codex what to do differently (esc)", "", "  Press enter to confirm or esc to cancel"},
         {numbered("Yes, proceed (y)", 1, true), numbered("Yes, and don't ask again (p)", 2),
          numbered("No, and tell Codex what to do differently (esc)", 3)}},
        {"gemini boxed menu, first selected, border past 80 columns",
         {"│ Allow execution of [Shell]?" + std::string(70, ' ') + "│",
          "│ ● 1. Allow once" + std::string(80, ' ') + "│",
          "│   2. Allow for this session" + std::string(70, ' ') + "│",
          "│   3. No, suggest changes (esc)" + std::string(66, ' ') + "│", "╰──────╯"},
         {numbered("Allow once", 1, true), numbered("Allow for this session", 2),
          numbered("No, suggest changes (esc)", 3)}},
        {"boxed menu with parentheses", {"│ 1) Allow   ", "│ > 2) Deny"}, {numbered("Allow", 1), numbered("Deny", 2)}},
        {"selection further down", {" 1. Yes", " ❯ 2. No"}, {numbered("Yes", 1), numbered("No", 2, true)}},
        {"first option scrolled away", {"2. a", "3. b"}, {}},
        {"single option", {"1. only"}, {}},
        {"seven options", {"1. a", "2. b", "3. c", "4. d", "5. e", "6. f", "7. g"}, {}},
        {"six options",
         {"1. a", "2. b", "3. c", "4. d", "5. e", "6. f"},
         {numbered("a", 1), numbered("b", 2), numbered("c", 3), numbered("d", 4), numbered("e", 5), numbered("f", 6)}},
        {"label of 81 characters is no option", {"1. ok", "2. " + longLabel}, {}},
        {"other text before the number", {"x 1. a", "x 2. b"}, {}},
        {"out of order", {"1. a", "3. b", "2. c"}, {}},
        {"no space after the dot", {"1.a", "2.b"}, {}},
        {"options above the last 12 lines",
         {"1. a", "2. b", "l", "l", "l", "l", "l", "l", "l", "l", "l", "l", "l"},
         {}},
        {"yes/no with capital default", {"Overwrite file? [Y/n]"}, yesNo},
        {"yes/no in parentheses", {"Continue (y/n)", ""}, yesNo},
        {"yes/no in brackets", {"Continue [y/n] "}, yesNo},
        {"capital in second place is not recognised", {"Continue [y/N]"}, {}},
        {"capital in parentheses is not recognised", {"Continue (Y/n)"}, {}},
        {"a rejected menu falls back to yes/no", {"2. a", "3. b", "ok? (y/n)"}, yesNo},
        // A numbered list in the agent's message with the prompt box below:
        // chips would type a digit into the prompt.
        {"numbered list above the claude prompt box",
         {"Steps:", "1. build", "2. test", "3. ship", "╭────╮", "│ >  │", "╰────╯"},
         {}},
        {"numbered list above a bare input line", {"1. build", "2. test", "", "❯ "}, {}},
        {"numbered list above the codex composer", {"1. build", "2. test", "", "› Ask Codex to do anything"}, {}},
        {"list above the input line still allows a yes/no prompt", {"1. a", "2. b", "go? [y/n]", "❯ "}, yesNo},
    };
    // One call per screen; the parser gets nothing but the lines, so no case can influence the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApprovalOptionParser::parse(c.lines), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
