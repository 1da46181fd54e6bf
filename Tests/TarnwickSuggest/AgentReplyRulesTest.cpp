#include "Tarnwick/Core/Suggest/AgentReplyRules.h"

#include <gtest/gtest.h>

namespace tarnwick::agentreply {
namespace {

const std::string top = "╭──────────────────╮";
const std::string bottom = "╰──────────────────╯";

ScreenLines claudeScreen(std::vector<std::string> message, const std::string& input = "│ >                │") {
    message.insert(message.end(), {"", top, input, bottom});
    return message;
}

CheckFacts waiting(ScreenLines lines) {
    return CheckFacts{.kind = AgentKind::claude, .activity = SessionActivity::input, .lines = std::move(lines)};
}

TEST(AgentReplyRules, TheCheckRefusesInOrder) {
    const ScreenLines question = claudeScreen({"I changed the parser.", "Shall I update the docs too?"});
    // (Claude's "❯ 1. Yes" reads as typed into its box, refused one step earlier.)
    const ScreenLines menu = {"Do you want to proceed?", "  1. Yes", "  2. No"};
    struct Case {
        std::string name;
        CheckFacts facts;
        std::string log;
        std::optional<std::string> counter;
    };
    auto with = [&](auto change) {
        CheckFacts f = waiting(question);
        change(f);
        return f;
    };
    const std::vector<Case> cases = {
        {"shell in front: silent", with([](CheckFacts& f) { f.shellForeground = true; }), "", std::nullopt},
        {"composing: silent", with([](CheckFacts& f) { f.markedText = true; }), "", std::nullopt},
        {"no agent", with([](CheckFacts& f) {
             f.kind.reset();
             f.process = "vim";
         }),
         "agentReply: skip (no agent kind, proc=vim)", "denied.agentReply.noKind"},
        {"codex without a signal", with([](CheckFacts& f) { f.kind = AgentKind::codex; }),
         "agentReply: skip (no proven input for codex)", "denied.agentReply.noProof"},
        {"claude without a box nor a signal", with([](CheckFacts& f) { f.lines = {"Shall I?"}; }),
         "agentReply: skip (no proven input for claude)", "denied.agentReply.noProof"},
        {"typed into the box", with([](CheckFacts& f) {
             f.lines = claudeScreen({"Shall I?"}, "│ > no wait       │");
             f.explicitInputProof = true;
         }),
         "agentReply: skip (box not empty)", "denied.agentReply.boxTyped"},
        {"still thinking", with([](CheckFacts& f) { f.activity = SessionActivity::thinking; }),
         "agentReply: skip (activity=thinking)", "denied.agentReply.activity"},
        {"a menu on screen", with([&](CheckFacts& f) {
             f.lines = menu;
             f.kind = AgentKind::codex;
             f.explicitInputProof = true;
         }),
         "agentReply: skip (options on screen — chips の担当)", "denied.agentReply.options"},
        {"a statement", with([](CheckFacts& f) { f.lines = claudeScreen({"All tests pass."}); }),
         "agentReply: skip (not a question) 末尾=\"All tests pass.\"", "denied.agentReply.notQuestion"},
        {"the same tail again", with([&](CheckFacts& f) { f.lastSuggestTail = suggestTail(question); }),
         "agentReply: skip (tail unchanged)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckVerdict v = checkAgentReply(c.facts);
        EXPECT_EQ(v.tail, std::nullopt);
        EXPECT_EQ(v.log, c.log);
        EXPECT_EQ(v.counter, c.counter);
    }
    const CheckVerdict go = checkAgentReply(waiting(question));
    ASSERT_TRUE(go.tail);
    EXPECT_EQ(*go.tail, "I changed the parser.\nShall I update the docs too?\n>");
    EXPECT_EQ(go.log, "agentReply: try (claude tail=" + std::to_string(go.tail->size()) + "ch)");
    EXPECT_EQ(go.counter, std::nullopt);
}

TEST(AgentReplyRules, AnimationNoiseDoesNotChangeTheStabilityTail) {
    const struct {
        const char* a;
        const char* b;
    } same[] = {
        {"✳ Thinking… (12s)", "✻ Thinking… (13s)"},
        {"⠋ Working 1m 02s", "⠙ Working 1m 03s"},
        {"│ > █", "│ > ▌"},
        {"⏺ step ²", "· step ³"},
    };
    for (const auto& c : same) EXPECT_EQ(stripCaretNoise(c.a), stripCaretNoise(c.b)) << c.a;
    EXPECT_NE(stripCaretNoise("Shall I push?"), stripCaretNoise("Shall I pull?"));
}

TEST(AgentReplyRules, TheSentTailDropsBoxesAndBlankLinesAndKeepsTheLast1200Characters) {
    EXPECT_EQ(suggestTail({"╭────╮", "│ hi │", "", "  ok  ", "╰────╯"}), "hi\nok");
    ScreenLines many;
    for (int i = 0; i < 20; ++i) many.push_back("line " + std::to_string(i));
    EXPECT_EQ(suggestTail(many).substr(0, 7), "line 6\n");
    const std::string wide(500, 'x');
    const std::string tail = suggestTail({wide + "a", wide + "b", wide + "c"});
    EXPECT_EQ(tail.size(), maxSuggestCharacters);
    EXPECT_EQ(tail.back(), 'c');
}

TEST(AgentReplyRules, RepliesMustBeOneCleanLine) {
    EXPECT_TRUE(replyAcceptable("Yes, please update the docs"));
    EXPECT_TRUE(replyAcceptable(std::string(512, 'y')));
    EXPECT_FALSE(replyAcceptable(std::string(513, 'y')));
    EXPECT_FALSE(replyAcceptable("yes\nand more"));
    EXPECT_FALSE(replyAcceptable(std::nullopt));
}

TEST(AgentReplyRules, ChipTitlesCutLabelsAt38Characters) {
    EXPECT_EQ(chipTitle(0, "Yes"), "Ctrl+1  Yes");
    EXPECT_EQ(chipTitle(2, std::string(38, 'a')), "Ctrl+3  " + std::string(38, 'a'));
    EXPECT_EQ(chipTitle(1, std::string(39, 'a')), "Ctrl+2  " + std::string(38, 'a') + "…");
    // Characters, not bytes.
    const std::string japanese = "ありがとうございますありがとうございますありがとうございますありがとうござい";
    EXPECT_EQ(chipTitle(0, japanese + "ま"), "Ctrl+1  " + japanese + "…");
}

TEST(AgentReplyRules, ChipAnswersMoveTheAgentsSelection) {
    auto menu = [](int marked) {
        std::vector<ApprovalOption> options;
        for (int i = 1; i <= 4; ++i)
            options.push_back({.label = "o" + std::to_string(i), .number = i, .selected = i == marked});
        return options;
    };
    const std::vector<ApprovalOption> yesNo = {{.label = "y"}, {.label = "n"}};
    struct Case {
        std::vector<ApprovalOption> options;
        int index;
        std::optional<std::string> bytes;
        bool counted;
    };
    const Case cases[] = {
        {menu(2), 0, "\x1b[A\r", true},       {menu(2), 2, "\x1b[B\r", true}, {menu(2), 1, "\r", true},
        {menu(0), 2, "\x1b[B\x1b[B\r", true}, {yesNo, 0, "y\r", false},       {yesNo, 2, std::nullopt, false},
        {menu(1), -1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto answer = chipAnswer(c.options, c.index);
        ASSERT_EQ(answer.has_value(), c.bytes.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->bytes, *c.bytes);
        EXPECT_EQ(answer->counted, c.counted);
    }
}

}  // namespace
}  // namespace tarnwick::agentreply
