// The assisted view as the Codex question answerer's pane: captured Codex
// screens played on a real pseudo-terminal under bash, the answer typed
// through the view's key path and checked on the view's own grid.
#include <stdlib.h>

#include <fstream>

#include <QTest>
#include <QVBoxLayout>

#include "Support/TempFolder.h"
#include "Tarnwick/UI/Agent/PaneCodexAnswer.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

constexpr int waitMs = 15000;
const std::string screens = std::string(TARNWICK_FIXTURES_DIR) + "/codex/screens/";
const std::string player = std::string(TARNWICK_FIXTURES_DIR) + "/codex/screen_player.py";

struct Played {
    // `steps` as the player takes them: keys, then the next screen's file.
    explicit Played(const std::string& first, const std::vector<std::string>& steps = {}) {
        auto* layout = new QVBoxLayout(&window);
        view = new SuggestingTerminalView(&window);
        layout->addWidget(view);
        window.resize(1400, 900);  // the captured screens are 100 columns wide
        window.show();
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("TERM=xterm-256color");
        env.push_back("PS1=tw$ ");
        EXPECT_TRUE(view->startProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, env).hasValue());
        answerPane = std::make_unique<ViewCodexAnswerPane>(*view);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screenHas("tw$"); }, waitMs));
        std::string command = "exec 2>/dev/null; python3 " + player + " " + log() + " " + screens + first;
        for (std::size_t i = 0; i < steps.size(); ++i) command += " '" + (i % 2 ? screens + steps[i] : steps[i]) + "'";
        command += "\r";
        answerPane->send(command);
        // The player runs as the terminal's foreground job, bracketed paste on.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return screenHas("Which color") && !view->isShellForeground() && answerPane->bracketedPaste() &&
                       answerPane->foregroundProcessGroup() != answerPane->shellPid();
            },
            waitMs));
    }
    ~Played() { view->terminate(); }

    std::string log() const { return folder.path() + "/keys"; }
    std::string received() const {
        std::ifstream in(log());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool screenHas(std::string_view text) {
        for (const auto& line : answerPane->screenLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::pair<bool, std::optional<std::string>> answer(const std::string& text) {
        std::optional<std::pair<bool, std::optional<std::string>>> result;
        CodexQuestionAnswer a{"r1", "t1", "Which color should the button be?", {"Red", "Green", "Blue"}, text};
        AgentInjector::answerCodexQuestion(
            a, answerPane.get(), [] { return true; },
            [&](bool ok, std::optional<std::string> m) { result.emplace(ok, m); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
        return result.value_or(std::pair{false, std::optional<std::string>("no answer")});
    }

    test::TempFolder folder;
    QWidget window;
    SuggestingTerminalView* view = nullptr;
    std::unique_ptr<ViewCodexAnswerPane> answerPane;
};

TEST(CodexAnswerView, DigitTypedAndTheComposerConfirmsIt) {
    Played screen("question-options.txt", {"\"3\"", "composer.txt"});
    const auto [accepted, message] = screen.answer("Blue");
    EXPECT_TRUE(accepted) << message.value_or("");
    EXPECT_EQ(screen.received(), "3");
    EXPECT_TRUE(screen.screenHas("Ask Codex to do anything"));
}

TEST(CodexAnswerView, AScreenThatDoesNotMoveStopsTheAnswer) {
    Played screen("question-options.txt");
    const auto [accepted, message] = screen.answer("Blue");
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(message.has_value());
    // One keystroke, then nothing more: it stops rather than guessing.
    EXPECT_EQ(screen.received(), "3");
}

// The mode a program set in its last write counts, though no later output
// has refreshed the pane's probe since.
TEST(CodexAnswerView, BracketedPasteIsReadFromTheTerminalNotAStaleProbe) {
    SuggestingTerminalView view;
    ViewCodexAnswerPane pane(view);
    EXPECT_FALSE(pane.bracketedPaste());
    view.withTerminalState([&] { view.getTerminal().feed(std::string_view("\x1b[?2004h")); });
    EXPECT_FALSE(view.ptySnapshot().bracketedPaste);
    EXPECT_TRUE(pane.bracketedPaste());
}

}  // namespace
}  // namespace tarnwick
