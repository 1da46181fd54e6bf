/*
 * Checks how a Codex question is read from plain terminal rows. One part finds the question, its
 * options, the highlighted row and any typed text; others turn footer hints into the bytes of the
 * keys they name. The last part reads how many questions wait and which key opens them. Both the
 * earlier footers and those of 0.172.0 are covered, and rows that do not fit a known form must
 * give nothing.
 */
#include "Tarnwick/Core/Codex/CodexQuestionScreen.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

namespace QS = CodexQuestionScreen;
const std::string kOldFooter = "  enter submit · esc skip · ⌥+→ next question";

TEST(CodexQuestionScreen, ArrowLabelsAreSortedAndEncoded) {
    const auto& labels = QS::arrowLabels();
    ASSERT_EQ(labels.size(), 56u);
    EXPECT_EQ(labels.front().label, "option+right");
    // A label that is not in the table gives no bytes, so the comparisons below fail for it
    // without a crash.
    auto find = [&](const std::string& l) {
        for (const auto& a : labels)
            if (a.label == l) return a.bytes;
        return std::string();
    };
    // In these xterm sequences the number after the semicolon is the modifier, 2 for shift and 3
    // for alt, and the final letter is the arrow: A is up, C right, D left.
    EXPECT_EQ(find("⌥+↑"), "\x1b[1;3A");
    EXPECT_EQ(find("shift+left"), "\x1b[1;2D");
}

TEST(CodexQuestionScreen, Editor) {
    struct Case {
        const char* name;
        ScreenLines lines;
        std::string question;
        std::vector<std::string> options;
        // In order: the highlighted row from 0, whether the question has no options, the typed
        // text, whether there is a place for free text, and a flag set in the two 0.172 cases with
        // options.
        std::optional<QS::Editor> want;
    };
    const std::vector<std::string> yesNo{"Yes", "No"};
    const std::vector<std::string> rgb{"Red", "Green", "Blue"};
    const std::vector<std::string> rg{"Red", "Green"};
    // Wrapped question rows are joined with single spaces, so "Pick", "a" and "colour" match "Pick
    // a colour". Placeholders such as "Other" or "Type your answer" count as no text. A
    // description on its own row breaks the list, while one set off in a column is skipped. An
    // option must match whole: "Redder" is not "Red".
    const Case cases[] = {
        {"yes/no, first highlighted",
         {"Proceed with", "   the change?", "› 1. Yes", "  2. No", "  3. Other (write an answer)", kOldFooter},
         "Proceed with the change?", yesNo, QS::Editor{0, false, "", true, false}},
        {"free row highlighted with typed text",
         {"Proceed with the change?", "  1. Yes", "  2. No", "› 3. maybe later", kOldFooter},
         "Proceed with the change?", yesNo, QS::Editor{2, false, "maybe later", true, false}},
        {"wrapped over three rows with indentation",
         {"  Pick", "      a", " colour", "› 1. Yes", "", "  2. No", "  3. Other", kOldFooter},
         "Pick a colour", yesNo, QS::Editor{0, false, "", true, false}},
        {"description under an option",
         {"Q?", "› 1. Yes", "   means yes", "  2. No", "  3. Other", kOldFooter}, "Q?", yesNo, std::nullopt},
        {"no row marked", {"Q?", "  1. Yes", "  2. No", "  3. Other", kOldFooter}, "Q?", yesNo, std::nullopt},
        {"no footer", {"Q?", "› 1. Yes", "  2. No", "  3. Other"}, "Q?", yesNo, std::nullopt},
        {"capital footer",
         {"Q?", "› 1. Yes", "  2. No", "  3. Other", "ENTER SUBMIT · ESC SKIP"}, "Q?", yesNo,
         QS::Editor{0, false, "", true, false}},
        {"question twice, nearer one decides",
         {"Q?", "› 1. Yes", "Q?", "› 1. Yes", "  2. No", "  3. Other", kOldFooter}, "Q?", yesNo,
         QS::Editor{0, false, "", true, false}},
        {"text only, placeholder", {"Why?", "› Type your answer", kOldFooter}, "Why?", {},
         QS::Editor{0, true, "", true, false}},
        {"text only, typed", {"Why?", "› because", kOldFooter}, "Why?", {}, QS::Editor{0, true, "because", true, false}},
        // Codex 0.172.0 forms.
        {"0.172 description column, no free row",
         {"Question 1/2 (2 unanswered)", "Pick a colour", "› 1. Red    warm", "  2. Green  calm", "",
          "tab to add notes | enter to submit answer | ←/→ to navigate questions | esc to interrupt"},
         "Pick a colour", rg, QS::Editor{0, false, "", false, true}},
        {"0.172 none of the above row highlighted, notes typed",
         {"Pick a colour", "  1. Red    warm", "  2. Green  calm", "  3. Blue   cold",
          "› 4. None of the above  Optionally, add details in notes (tab)", "  Purple",
          "enter to submit all | ^p / ^n change question | esc to interrupt"},
         "Pick a colour", rgb, QS::Editor{3, false, "Purple", true, true}},
        {"0.172 text only placeholder",
         {"Question 2/2", "Anything else?", "› Type your answer (optional)",
          "enter to submit all | ^p / ^n change question | esc to interrupt"},
         "Anything else?", {}, QS::Editor{0, true, "", true, false}},
        {"option label prefix is not the option",
         {"Pick", "› 1. Redder", "  2. Green", "enter to submit answer"}, "Pick", rg, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QS::editor(c.lines, c.question, c.options), c.want);
    }
}

TEST(CodexQuestionScreen, QuestionFarAboveFooterIsNotFound) {
    ScreenLines lines{"Q?"};
    // Forty empty rows part the question from its options. The search upwards has a limit, so an
    // old question far up the screen is not paired with a newer list.
    for (int i = 0; i < 40; ++i) lines.push_back("");
    lines.insert(lines.end(), {"› 1. Yes", "  2. No", "  3. Other"});
    lines.push_back(kOldFooter);
    EXPECT_EQ(QS::editor(lines, "Q?", {"Yes", "No"}), std::nullopt);
}

TEST(CodexQuestionScreen, Navigation) {
    struct Case {
        const char* name;
        ScreenLines lines;
        // Selects the previous question's key when true, the next one's when false.
        bool backward;
        std::optional<std::string> want;
    };
    // The hint may stand on the row after the footer, as in the first case. A bare arrow is
    // refused in the earlier form but accepted in the 0.172 form, where right is "\x1b[C". ^p is
    // the control code of P: 0x50 keeps its low five bits, giving 0x10. A footer in capitals,
    // which editor() accepts, gives no key here.
    const Case cases[] = {
        {"shift right next", {"x", "enter submit | esc skip", "⇧ → next question"}, false, "\x1b[1;2C"},
        {"without shift", {"enter submit | esc skip", "→ next question"}, false, std::nullopt},
        {"alt left prev", {"enter submit · esc skip · alt+left prev question"}, true, "\x1b[1;3D"},
        {"capitals not recognised", {"ENTER SUBMIT · ESC SKIP · ⌥+→ NEXT QUESTION"}, false, std::nullopt},
        {"0.172 arrows", {"tab to add notes | enter to submit answer | ←/→ to navigate questions | esc to interrupt"},
         false, "\x1b[C"},
        {"0.172 ctrl keys back", {"enter to submit all | ^p / ^n change question | esc to interrupt"}, true, "\x10"},
        {"no footer", {"⌥+→ next question"}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QS::navigation(c.lines, c.backward), c.want);
    }
}

TEST(CodexQuestionScreen, PendingCountAndOpenKey) {
    struct Case {
        const char* name;
        ScreenLines lines;
        // Nothing when no row announces a number, which differs from a count of zero.
        std::optional<long long> count;
        std::optional<std::string> key;
    };
    // The count needs a leading "?" and digits, though the announcing row need not come first in
    // the list. Blanks inside "⌥ + ↑" do not matter. An open key is reported only beside a count,
    // so a lone hint gives nothing. With two lists on the screen, the "? 3 questions" of the
    // earlier one is ignored.
    const Case cases[] = {
        {"count and key", {"Queued follow-up inputs", "  ? 2 questions", "", "⌥ + ↑ to answer"}, 2, "\x1b[1;3A"},
        {"word instead of digits", {"Queued follow-up inputs", "? two questions", "⌥+↑ to answer"}, std::nullopt,
         std::nullopt},
        {"no leading ?", {"Queued follow-up inputs", "2 questions"}, std::nullopt, std::nullopt},
        {"second row announces", {"Queued follow-up inputs", "fix it", "? 1 question"}, 1, std::nullopt},
        {"hint without count", {"› ", "alt+up to answer"}, std::nullopt, std::nullopt},
        {"only the last list counts",
         {"Queued follow-up inputs", "? 3 questions", "Queued follow-up inputs", "later"}, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QS::pendingCount(c.lines), c.count);
        EXPECT_EQ(QS::openKey(c.lines), c.key);
    }
}

}  // namespace
}  // namespace tarnwick
