#include <gtest/gtest.h>

#include "Tarnwick/Core/Suggest/QuestionDetector.h"

namespace tarnwick {
namespace {

// The agent's message, then Claude Code's box.
ScreenLines aboveBox(ScreenLines message) {
    message.insert(message.end(), {"", "╭──────╮", "│ >    │", "╰──────╯"});
    return message;
}

TEST(QuestionDetector, EndsWithQuestion) {
    struct Case {
        std::string_view name;
        ScreenLines lines;
        AgentKind kind;
        bool expected;
    };
    const Case cases[] = {
        {"english question", aboveBox({"Shall I run the tests?"}), AgentKind::claude, true},
        {"statement", aboveBox({"Done."}), AgentKind::claude, false},
        {"full-width mark before a closing bracket", aboveBox({"「続けますか？」"}), AgentKind::claude, true},
        {"japanese polite question with a full stop", aboveBox({"これでよいですか。"}), AgentKind::claude,
         true},
        {"japanese statement", aboveBox({"完了しました。"}), AgentKind::claude, false},
        {"korean", aboveBox({"계속할까요"}), AgentKind::claude, true},
        {"korean formal", aboveBox({"진행하시겠습니까"}), AgentKind::claude, true},
        {"chinese", aboveBox({"要继续吗"}), AgentKind::claude, true},
        {"traditional chinese", aboveBox({"要繼續嗎。"}), AgentKind::claude, true},
        {"question in parentheses", aboveBox({"(should I?)"}), AgentKind::claude, true},
        {"question two lines up counts", aboveBox({"Want me to push?", "It is ready.", "Tests pass."}),
         AgentKind::claude, true},
        {"question four lines up does not", aboveBox({"Push?", "a.", "b.", "c."}), AgentKind::claude, false},
        {"question below the input line is not the message",
         {"Done.", "❯ ", "why?"},
         AgentKind::claude,
         false},
        {"codex composer",
         {"Run it now?", "", "› Ask Codex to do anything", "", "? for shortcuts"},
         AgentKind::codex,
         true},
        // Without an input line the last 4 rows are the status area.
        {"no input line: the last 4 lines are left out",
         {"Ready.", "a", "b", "c", "status?"},
         AgentKind::claude,
         false},
        {"no input line: the line above them counts",
         {"Ready?", "a", "b", "c", "d"},
         AgentKind::claude,
         true},
        {"borders only", {"──────", "╭─╮"}, AgentKind::claude, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionDetector::endsWithQuestion(c.lines, c.kind), c.expected);
    }
}

TEST(QuestionDetector, MessageTailIsTheLastThreeLinesAboveTheBox) {
    EXPECT_EQ(
        QuestionDetector::messageTail(aboveBox({"  one", "two", "", "three ", "four"}), AgentKind::claude),
        (ScreenLines{"two", "three", "four"}));
    EXPECT_EQ(QuestionDetector::messageTail({"❯ "}, AgentKind::claude), ScreenLines{});
    EXPECT_TRUE(QuestionDetector::isBorderOrEmpty("  ╰───╯ "));
    EXPECT_TRUE(QuestionDetector::isBorderOrEmpty(""));
    EXPECT_FALSE(QuestionDetector::isBorderOrEmpty("│ a │"));
}

}  // namespace
}  // namespace tarnwick
