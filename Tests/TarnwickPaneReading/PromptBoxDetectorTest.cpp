#include <gtest/gtest.h>

#include "Tarnwick/Core/Suggest/PromptBoxDetector.h"

namespace tarnwick {
namespace {

using Box = PromptBoxDetector::Box;

const std::string claudeTop = "╭──────────────────╮";
const std::string claudeBottom = "╰──────────────────╯";

TEST(PromptBoxDetector, ReadsTheInputLine) {
    struct Case {
        std::string_view name;
        ScreenLines lines;
        AgentKind kind;
        std::optional<std::string> content;
        std::optional<int> index;
    };
    const Case cases[] = {
        {"claude box with a word",
         {"hi", claudeTop, "│ > fix it         │", claudeBottom},
         AgentKind::claude,
         "fix it",
         2},
        {"claude box with spaces only",
         {claudeTop, "│ >                │", claudeBottom},
         AgentKind::claude,
         "",
         1},
        {"claude box with the new marker",
         {claudeTop, "│ ❯ go             │", claudeBottom},
         AgentKind::claude,
         "go",
         1},
        {"bare marker", {"answer", "", "❯ "}, AgentKind::claude, "", 2},
        {"bare marker with text",
         {"answer", "❯ run tests", "  ? for shortcuts"},
         AgentKind::claude,
         "run tests",
         1},
        {"gemini reads like claude", {"│ > hello │"}, AgentKind::gemini, "hello", 0},
        {"no input line", {"just output", "more"}, AgentKind::claude, std::nullopt, std::nullopt},
        {"input line above the last 8 lines",
         {"❯ old", "1", "2", "3", "4", "5", "6", "7", "8"},
         AgentKind::claude,
         std::nullopt,
         std::nullopt},
        {"codex placeholder", {"› Ask Codex to do anything", "", "? for shortcuts"}, AgentKind::codex, "", 0},
        {"codex typed text", {"› make it so", "", "? for shortcuts"}, AgentKind::codex, "make it so", 0},
        {"codex old marker", {"▌ explain"}, AgentKind::codex, "explain", 0},
        {"spinner in front of the codex marker", {"⠋› fix"}, AgentKind::codex, "fix", 0},
        {"codex ignores claude's marker", {"❯ text"}, AgentKind::codex, std::nullopt, std::nullopt},
        {"claude main agent panel is skipped",
         {"❯ typed", "", "⏺ main", "◯ helper"},
         AgentKind::claude,
         "typed",
         0},
        {"claude other agent panel stays and hides the input line",
         {"❯ typed", "⏺ worker", "◯ 1", "◯ 2", "◯ 3", "◯ 4", "◯ 5", "◯ 6", "◯ 7"},
         AgentKind::claude,
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PromptBoxDetector::content(c.lines, c.kind), c.content);
        EXPECT_EQ(PromptBoxDetector::inputLineIndex(c.lines, c.kind), c.index);
        const auto box = PromptBoxDetector::probe(c.lines, c.kind);
        if (c.content)
            EXPECT_EQ(box, Box{.isEmpty = c.content->empty()});
        else
            EXPECT_EQ(box, std::nullopt);
    }
}

TEST(PromptBoxDetector, DropsTheClaudeAgentPanelOnlyForMain) {
    struct Case {
        std::string_view name;
        ScreenLines lines;
        ScreenLines expected;
    };
    const Case cases[] = {
        {"main on top, blank rows above go too", {"a", "", "", "  ⏺ main", "  ○ scout"}, {"a"}},
        {"nothing but the panel", {"● main"}, {}},
        {"panel not at the bottom", {"⏺ main", "text"}, {"⏺ main", "text"}},
        {"top entry names another agent", {"a", "⏺ scout", "◯ main"}, {"a", "⏺ scout", "◯ main"}},
        {"no panel", {"a", "b"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PromptBoxDetector::droppingClaudeAgentPanel(c.lines), c.expected);
    }
}

TEST(PromptBoxDetector, StashAndExitHints) {
    EXPECT_TRUE(PromptBoxDetector::claudeStashVisible({"❯ ", "  Prompt stashed (restored after submit)"}));
    EXPECT_FALSE(PromptBoxDetector::claudeStashVisible({"stashed", "❯ "}));
    EXPECT_FALSE(PromptBoxDetector::claudeStashVisible({"no input", "stashed"}));

    const ScreenLines ctrlD = {"❯ ", "  Press Ctrl-D again to exit"};
    const ScreenLines ctrlC = {"❯ ", "  Press Ctrl-C again to exit"};
    EXPECT_TRUE(PromptBoxDetector::exitHintVisible(ctrlD));
    EXPECT_TRUE(PromptBoxDetector::exitHintVisible(ctrlC));
    EXPECT_TRUE(PromptBoxDetector::exitHintVisible(ctrlD, 'D'));
    EXPECT_FALSE(PromptBoxDetector::exitHintVisible(ctrlC, 'D'));
    EXPECT_TRUE(PromptBoxDetector::exitHintVisible({"Press Ctrl-C again to exit", "", "⏺ main"}));
    EXPECT_FALSE(PromptBoxDetector::exitHintVisible(
        {"Press Ctrl-C again to exit", "1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(PromptBoxDetector, CodexComposer) {
    struct Case {
        std::string_view name;
        ScreenLines lines;
        std::optional<bool> empty;
        bool visible;
    };
    const Case cases[] = {
        {"placeholder above the footer", {"› Ask Codex to do anything", "", "? for shortcuts"}, true, true},
        {"bare marker above a context footer",
         {"›", "", "", "  100% context left · ? for shortcuts"},
         true,
         true},
        {"working",
         {"⠙ Working (3s • esc to interrupt)", "› Ask Codex to do anything", "", "? for shortcuts"},
         false,
         true},
        {"typed text", {"› fix the bug", "", "? for shortcuts"}, false, true},
        {"composer is the last line", {"› Ask Codex to do anything"}, std::nullopt, true},
        {"no blank line below", {"› Ask Codex to do anything", "? for shortcuts"}, false, true},
        {"only blank lines below", {"› ", "", ""}, std::nullopt, true},
        {"something else below", {"›", "", "some output"}, false, true},
        {"no composer", {"output"}, std::nullopt, false},
        {"spinner glyphs are ignored", {"⠋ › Ask Codex to do anything", "", "? for shortcuts"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PromptBoxDetector::codexComposerEmpty(c.lines), c.empty);
        EXPECT_EQ(PromptBoxDetector::codexComposerVisible(c.lines), c.visible);
    }
}

TEST(PromptBoxDetector, CodexFooterAndSparkles) {
    EXPECT_TRUE(PromptBoxDetector::codexLooksFooter("? for shortcuts"));
    EXPECT_TRUE(PromptBoxDetector::codexLooksFooter("Press Ctrl-C again to quit"));
    EXPECT_TRUE(PromptBoxDetector::codexLooksFooter("⏎ send · ⇧⏎ newline"));
    EXPECT_TRUE(PromptBoxDetector::codexLooksFooter("esc again to edit previous message"));
    EXPECT_FALSE(PromptBoxDetector::codexLooksFooter("? for shortcuts now"));
    EXPECT_FALSE(PromptBoxDetector::codexLooksFooter("a·b"));

    EXPECT_EQ(PromptBoxDetector::stripCodexSparkles("⠀a⣿b⠋"), "ab");
    EXPECT_EQ(PromptBoxDetector::stripCodexSparkles("→ …"), "→ …");  // E2 86 92, E2 80 A6: not Braille
    EXPECT_EQ(PromptBoxDetector::stripCodexSparkles("\xe2"), "\xe2");
}

}  // namespace
}  // namespace tarnwick
