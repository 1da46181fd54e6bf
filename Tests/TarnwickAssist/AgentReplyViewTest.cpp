// A waiting agent's reply suggestion on a real view, on a stepped clock:
// when the check runs after output and after a Stop hook, what a spinner
// changes, how an answer settles into a ghost or is dropped, the retries
// while an input method composes, and the held copy while the box is typed
// into.
#include <QApplication>
#include <QKeyEvent>

#include "AgentReplyHarness.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"
#include "Tarnwick/UI/Terminal/Features/Ghost/GhostFeature.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Debug lines reach the capture only with the log on, decided once per
// process: on before anything asks.
const bool debugLogOn = [] { return ::setenv("TARNWICK_DEBUG", "1", 1) == 0; }();

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Claude's screen: the message rows, a blank row, the input box holding
// `typed` (ASCII), the hint below it; the cursor after the typed text.
std::string claudeScreen(const std::vector<std::string>& message, const std::string& typed = "") {
    const std::string rule = repeat("\u2500", 60);
    std::string out;
    for (const std::string& line : message) out += line + "\r\n";
    out += "\r\n" + rule + "\r\n\u276f " + typed + "\r\n" + rule + "\r\n  ? for shortcuts";
    const int boxRow = static_cast<int>(message.size()) + 3;
    return out + "\x1b[" + std::to_string(boxRow) + ";" + std::to_string(3 + typed.size()) + "H";
}

const std::string question = "\u23fa I can also update the docs. Want me to do that?";
const std::string reply = "Yes, please update the docs";

TEST(AgentReplyViewTest, TheCheckWaitsForQuietOutputByAgentAndAfterAStopHook) {
    ASSERT_TRUE(debugLogOn && TWDebugLog::enabled());
    struct Case {
        const char* name;
        AgentKind kind;
        bool stopHook;  // 0.1 s after the output
        double firesAt;
    };
    for (const Case& c :
         {Case{"claude", AgentKind::claude, false, 0.8}, Case{"gemini", AgentKind::gemini, false, 0.8},
          Case{"codex", AgentKind::codex, false, 2.0}, Case{"Stop hook", AgentKind::claude, true, 0.4}}) {
        SCOPED_TRACE(c.name);
        AgentReplyHarness h(c.kind);
        h.show(claudeScreen({question}));
        if (c.stopHook) {
            h.advance(0.1);
            h.view->feature<AgentTurnFeature>().noteHookEvent("Stop", "claude", std::nullopt, std::nullopt,
                                                              std::nullopt, 0);
            h.advance(c.firesAt - 0.1 - 0.01);
        } else {
            h.advance(c.firesAt - 0.01);
        }
        EXPECT_TRUE(h.requests.empty());
        h.advance(0.01);
        ASSERT_EQ(h.requests.size(), 1u);
        EXPECT_EQ(h.requests[0], "\u23fa I can also update the docs. Want me to do that?\n\u276f\n? for shortcuts");
        // The outstanding timers find the same tail: it is asked once.
        h.advance(3);
        EXPECT_EQ(h.requests.size(), 1u);
    }
}

TEST(AgentReplyViewTest, NoiseKeepsTheFirstTimerButNewTextMovesIt) {
    // A spinner line whose glyph and clock change every 0.5 s, or a message
    // still growing: output at 0.5 s either way.
    struct Case {
        const char* name;
        std::vector<std::string> later;
        double firesAt;
    };
    const std::vector<std::string> first{"\u273b Worked for 12s", "", question};
    for (const Case& c : {Case{"spinner", {"\u2722 Worked for 13s", "", question}, 0.8},
                          Case{"braille", {"\u280b Worked for 13s", "", question}, 0.8},
                          Case{"text", {"\u273b Worked for 12s", "", question + " Or not?"}, 1.3}}) {
        SCOPED_TRACE(c.name);
        AgentReplyHarness h;
        h.show(claudeScreen(first));
        h.advance(0.5);
        h.show(claudeScreen(c.later));
        h.advance(c.firesAt - 0.5 - 0.01);
        EXPECT_TRUE(h.requests.empty());
        h.advance(0.02);
        EXPECT_EQ(h.requests.size(), 1u);
    }
}

TEST(AgentReplyViewTest, AnAnswerSettlesIntoTheGhostOrIsDropped) {
    struct Case {
        const char* name;
        std::function<void(AgentReplyHarness&)> duringRequest, duringSettle;
        std::optional<std::string> answer;
        std::string shown, log, counter;
    };
    auto change = [](AgentReplyHarness& h) { h.show(claudeScreen({question, "Or shall I stop here?"})); };
    auto nothing = [](AgentReplyHarness&) {};
    const std::vector<Case> cases{
        {"shown", nothing, nothing, reply, reply, "agentReply: " + reply, ""},
        {"screen advanced", change, nothing, reply, "", "agentReply: discard (screen advanced during generation)",
         "denied.agentReply.stale"},
        {"advanced while settling", nothing, change, reply, "", "agentReply: discard (settle window)", ""},
        {"declined", nothing, nothing, std::nullopt, "", "agentReply: none (model declined)", ""},
        {"two lines", nothing, nothing, "Yes\nNo", "", "agentReply: none (model declined)", ""},
        {"513 bytes", nothing, nothing, std::string(513, 'y'), "", "agentReply: none (model declined)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentReplyHarness h;
        h.show(claudeScreen({question}));
        h.advance(0.8);
        ASSERT_TRUE(h.answer);
        c.duringRequest(h);
        h.counted.clear();
        h.answer(c.answer);
        c.duringSettle(h);
        h.advance(0.11);
        EXPECT_EQ(h.ghost(), "") << "nothing shows before the settle window ends";
        h.advance(0.01);
        EXPECT_EQ(h.ghost(), c.shown);
        EXPECT_EQ(h.view->feature<GhostFeature>().ghostVisible(), !c.shown.empty());
        EXPECT_EQ(h.logged(c.log), 1) << c.log;
        EXPECT_EQ(h.counted, c.counter.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.counter});
    }
}

TEST(AgentReplyViewTest, AnInputMethodComposingDefersTheAnswerForEightSeconds) {
    for (const double composingFor : {1.2, 9.0}) {
        SCOPED_TRACE(composingFor);
        AgentReplyHarness h;
        h.show(claudeScreen({question}));
        h.advance(0.8);
        ASSERT_TRUE(h.answer);
        h.compose("ni");
        h.answer(reply);
        h.advance(composingFor);
        h.compose("");
        h.advance(1.0);
        const bool inTime = composingFor < 8.0;
        EXPECT_EQ(h.ghost(), inTime ? reply : "");
        EXPECT_EQ(h.logged("agentReply: discard (foreground/ime not settled in 8s)"), inTime ? 0 : 1);
    }
    // The 16th retry, 8 s after the answer, is the last.
    AgentReplyHarness h;
    h.show(claudeScreen({question}));
    h.advance(0.8);
    h.compose("ni");
    h.answer(reply);
    h.advance(7.99);
    EXPECT_EQ(h.logged("not settled in 8s"), 0);
    h.advance(0.02);
    EXPECT_EQ(h.logged("not settled in 8s"), 1);
    EXPECT_TRUE(h.timers.empty());
}

TEST(AgentReplyViewTest, ABoxTypedIntoHoldsTheReplyUntilItIsEmptyAgain) {
    // Digits typed into the box leave the stability tail as it was: the
    // answer is still current, but the box is not empty.
    AgentReplyHarness h;
    h.show(claudeScreen({question}));
    h.advance(0.8);
    h.show(claudeScreen({question}, "42"));
    h.answer(reply);
    h.advance(0.12);
    EXPECT_EQ(h.ghost(), "");
    EXPECT_EQ(h.view->feature<AgentReplyController>().heldAgentReply(), reply);
    EXPECT_EQ(h.logged("agentReply: hold (box not empty)"), 1);

    // More typing: still held. The box emptied: restored 0.3 s later.
    h.show(claudeScreen({question}, "421"));
    h.advance(1);
    EXPECT_EQ(h.ghost(), "");
    h.show(claudeScreen({question}));
    h.advance(0.29);
    EXPECT_EQ(h.ghost(), "");
    h.advance(0.01);
    EXPECT_EQ(h.ghost(), reply);
    EXPECT_FALSE(h.view->feature<AgentReplyController>().heldAgentReply());
    EXPECT_EQ(h.logged("agentReply: restored (input box empty again)"), 1);
}

TEST(AgentReplyViewTest, TypingOverTheGhostHoldsItAndEnterDropsIt) {
    struct Case {
        const char* name;
        bool enter;
    };
    for (const Case& c : {Case{"deleted", false}, Case{"submitted", true}}) {
        SCOPED_TRACE(c.name);
        AgentReplyHarness h;
        h.show(claudeScreen({question}));
        h.advance(0.8);
        h.answer(reply);
        h.advance(0.12);
        ASSERT_EQ(h.ghost(), reply);

        h.key(Qt::Key_N, "n");
        EXPECT_EQ(h.ghost(), "");
        EXPECT_FALSE(h.view->feature<GhostFeature>().ghostVisible());
        EXPECT_EQ(h.view->feature<AgentReplyController>().heldAgentReply(), reply);
        EXPECT_EQ(h.logged("agentReply: held (typing)"), 1);
        h.show(claudeScreen({question}, "n"));  // the agent echoes it
        if (c.enter) {
            h.enter();
            EXPECT_EQ(h.logged("agentReply: drop held (submitted)"), 1);
        }
        h.show(claudeScreen({question}));
        h.advance(0.3);
        EXPECT_EQ(h.ghost(), c.enter ? "" : reply);
    }
}

TEST(AgentReplyViewTest, EitherSettingOffAsksNothingAndSaysSoOnce) {
    for (const char* key : {"agentReply", "cloudSuggest"}) {
        SCOPED_TRACE(key);
        AgentReplyHarness h;
        AppSettings::writeBool(key, false);
        for (const char* typed : {"", "a", ""}) {
            h.show(claudeScreen({question}, typed));
            h.advance(1);
        }
        h.view->feature<AgentTurnFeature>().noteHookEvent("Stop", "claude", std::nullopt, std::nullopt, std::nullopt,
                                                          0);
        h.advance(1);
        EXPECT_TRUE(h.requests.empty());
        const std::string off = std::string("agentReply: off (settings=") +
                                (key == std::string("agentReply") ? "false cloud=true)" : "true cloud=false)");
        EXPECT_EQ(h.logged(off), 1);
    }
}

// Output asks thousands of times a second in a burst; the switch found off
// is not read again for a second, but it is read then.
TEST(AgentReplyViewTest, ASettingTurnedOnCountsFromTheFirstOutputASecondLater) {
    AgentReplyHarness h;
    AppSettings::writeBool("cloudSuggest", false);
    h.show(claudeScreen({question}));
    AppSettings::writeBool("cloudSuggest", true);
    h.show(claudeScreen({question}));
    h.advance(1.5);
    EXPECT_TRUE(h.requests.empty());
    h.show(claudeScreen({question}));
    h.advance(1);
    EXPECT_EQ(h.requests.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
