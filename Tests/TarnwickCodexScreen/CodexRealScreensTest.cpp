// Screens of the real Codex 0.172.0 terminal UI (100x30), captured with
// `tmux capture-pane -p` while Tests/fixtures/codex/account_proxy.py stood in
// front of its app-server: every reader must read each of them right.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Tarnwick/Core/Codex/CodexQuestionScreen.h"
#include "Tarnwick/Core/Codex/CodexWorkingFooter.h"

namespace tarnwick {
namespace {

namespace QS = CodexQuestionScreen;

// A file that can't be opened records a failure but does not stop the test, so the remaining
// screens are still checked, here against an empty list of rows. Blank rows inside a capture stay
// as empty strings, which keeps every row at its place on the screen.
ScreenLines readScreen(const std::string& name) {
    std::ifstream in(std::string(TARNWICK_FIXTURES_DIR) + "/codex/screens/" + name);
    EXPECT_TRUE(in) << name;
    ScreenLines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CodexRealScreens, EveryReaderReadsEachScreen) {
    const std::vector<std::string> colours{"Red", "Green", "Blue"};
    const std::vector<std::string> fruits{"Apple", "Pear"};
    const std::string colour = "Which color should the button be?";
    const std::string label = "What should the button say?";
    const std::string fruit = "Which fruit do you want?";
    struct Case {
        const char* file;
        std::string question;
        std::vector<std::string> options;
        // Empty when no question is open. The first value counts rows from 0: with Apple at 0 and
        // Pear at 1, the 2 used below is the "None of the above" row, which is on the screen but
        // not among the options passed in.
        std::optional<QS::Editor> editor;
        bool running;
        bool idle;
        // The key sequences expected for moving to the next and the previous question: right and
        // left arrow on one screen, Ctrl-N and Ctrl-P on the text-only ones. Empty where no such
        // key is expected.
        std::optional<std::string> next;
        std::optional<std::string> previous;
    };
    const Case cases[] = {
        {"composer.txt", colour, colours, std::nullopt, false, true, std::nullopt, std::nullopt},
        {"working.txt", colour, colours, std::nullopt, true, false, std::nullopt, std::nullopt},
        {"question-options.txt", colour, colours, QS::Editor{0, false, "", false, true}, false, false,
         std::nullopt, std::nullopt},
        {"question-two-first.txt", colour, colours, QS::Editor{0, false, "", false, true}, false, false,
         "\x1b[C", "\x1b[D"},
        {"question-text-only.txt", label, {}, QS::Editor{0, true, "", true, false}, false, false, "\x0e",
         "\x10"},
        {"question-text-typed.txt", label, {}, QS::Editor{0, true, "Save now", true, false}, false, false,
         "\x0e", "\x10"},
        {"question-other.txt", fruit, fruits, QS::Editor{0, false, "", true, true}, false, false, std::nullopt,
         std::nullopt},
        // Down reaches "None of the above".
        {"question-other-none.txt", fruit, fruits, QS::Editor{2, false, "", true, true}, false, false,
         std::nullopt, std::nullopt},
        // The notes row replaces the footer that names Esc: still a question.
        {"question-other-notes.txt", fruit, fruits, QS::Editor{2, false, "", true, true}, false, false,
         std::nullopt, std::nullopt},
        {"question-other-notes-typed.txt", fruit, fruits, QS::Editor{2, false, "Mango", true, true}, false, false,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ScreenLines lines = readScreen(c.file);
        EXPECT_EQ(QS::editor(lines, c.question, c.options), c.editor);
        EXPECT_EQ(CodexWorkingFooter::isRunning(lines), c.running);
        EXPECT_EQ(CodexWorkingFooter::isIdle(lines), c.idle);
        EXPECT_EQ(QS::navigation(lines, false), c.next);
        EXPECT_EQ(QS::navigation(lines, true), c.previous);
        EXPECT_EQ(QS::openKey(lines), std::nullopt);
        // The expectation is derived from the editor column, so the two readers must agree on
        // whether a question is open. That includes the notes screens, where the usual footer text
        // is gone.
        EXPECT_EQ(QS::questionFooterShown(lines, 12), c.editor.has_value());
    }
}

TEST(CodexRealScreens, TheIdleTrackerNeverCountsAQuestionAsIdle) {
    using Clock = CodexWorkingFooter::Clock;
    // Times are passed to the tracker as arguments, so the test controls the clock and needs no
    // sleeping.
    const Clock::time_point t0{};
    for (const char* file : {"question-other-notes.txt", "question-other-notes-typed.txt"}) {
        SCOPED_TRACE(file);
        // Each file gets a fresh tracker, so nothing observed on one screen can count towards the
        // next.
        CodexWorkingFooter::IdleTracker tracker;
        const ScreenLines lines = readScreen(file);
        EXPECT_FALSE(tracker.observe(lines, t0));
        // Five seconds is well past the two that are enough for the composer below, so a false
        // here comes from what the screen shows and not from too short a wait.
        EXPECT_FALSE(tracker.observe(lines, t0 + std::chrono::seconds(5)));
    }
    CodexWorkingFooter::IdleTracker tracker;
    const ScreenLines composer = readScreen("composer.txt");
    // The first sight of a screen just starts the count. The same rows two seconds later complete
    // it.
    EXPECT_FALSE(tracker.observe(composer, t0));
    EXPECT_TRUE(tracker.observe(composer, t0 + std::chrono::seconds(2)));
}

}  // namespace
}  // namespace tarnwick
