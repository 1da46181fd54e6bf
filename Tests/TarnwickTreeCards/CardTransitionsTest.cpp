// The cards' insert and remove transitions on a stepped clock, and on the
// canvas: a card that joins fades in, one that leaves fades out from where
// it was, and the ticker rests once nothing moves.
#include <string>

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCanvasView.h"
#include "Tarnwick/UI/AgentTree/CardTransitions.h"
#include "Tarnwick/UI/AgentTree/TreeAnimations.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"

namespace tarnwick {
namespace {

using nlohmann::json;
// Halfway through a transition, where a card's appearance is 0.5. The tests also step by one whole
// unit and expect the transition to be over, so they hold only while the duration is at most 1.
constexpr double half = CardTransitions::duration / 2;

// Each call passes its own time, so nothing here waits. The times must keep rising, and the card
// set left by one block is the starting point of the next.
TEST(CardTransitions, JoiningAndLeavingOnASteppedClock) {
    CardTransitions t;
    t.setCards({"a"}, 10);
    EXPECT_FALSE(t.moving()) << "the first cards show at once";
    EXPECT_EQ(t.appearance("a"), 1);

    t.setCards({"a", "b"}, 11);
    // Unlike the first set, a later joiner starts at 0 and moves only when the clock is stepped.
    EXPECT_EQ(t.appearance("b"), 0);
    t.step(11 + half);
    EXPECT_NEAR(t.appearance("b"), 0.5, 1e-9);
    EXPECT_TRUE(t.moving());
    t.step(12);
    EXPECT_EQ(t.appearance("b"), 1);
    EXPECT_FALSE(t.moving());

    // Leaving, then back before it is gone: it turns round where it is.
    t.setCards({"b"}, 20);
    EXPECT_TRUE(t.leaving("a"));
    EXPECT_EQ(t.leavers(), std::vector<std::string>{"a"});
    // By now "a" has faded from 1 to 0.5. Coming back keeps that 0.5 and climbs from there, so the
    // card doesn't jump to 0 or 1.
    t.setCards({"a", "b"}, 20 + half);
    EXPECT_FALSE(t.leaving("a"));
    EXPECT_NEAR(t.appearance("a"), 0.5, 1e-9);
    t.step(21);
    EXPECT_FALSE(t.moving());

    // Both cards leave at once. One step past the duration must empty the list of leavers, or the
    // canvas would go on drawing cards that are gone.
    t.setCards({}, 30);
    t.step(31);
    EXPECT_FALSE(t.moving()) << "gone leavers are forgotten";
    EXPECT_TRUE(t.leavers().empty());
}

TEST(CardTransitions, OpacityAndScaleEnds) {
    struct Case {
        double appearance, opacity, scale;
    };
    // Opacity equals the appearance and scale runs from 0.92 to 1, so 0.5 gives 0.92 + 0.08 * 0.5
    // = 0.96. Values outside 0 to 1 are clamped: -1 reads as 0 and 2 as 1.
    for (const Case c : {Case{0, 0, 0.92}, Case{0.5, 0.5, 0.96}, Case{1, 1, 1}, Case{-1, 0, 0.92}, Case{2, 1, 1}}) {
        SCOPED_TRACE(c.appearance);
        EXPECT_DOUBLE_EQ(CardTransitions::opacity(c.appearance), c.opacity);
        EXPECT_DOUBLE_EQ(CardTransitions::scale(c.appearance), c.scale);
    }
}

// A pane that reports no agent, process group or directory, so the cards come from the loaded
// JSON. The two containers are members because the interface hands out references to them, which
// must outlive each call.
class QuietPane : public TreeSourcePane {
public:
    std::set<std::string> dismissed;
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>> cohab;
    std::string displayTitle() const override { return "claude"; }
    std::optional<AgentInfo> agentInfo() const override { return std::nullopt; }
    std::string agentPresentationActivity() const override { return "input"; }
    std::optional<std::string> agentPresentationSprite() const override { return std::nullopt; }
    double agentPresentationObservedAt() const override { return 0; }
    std::optional<pid_t> agentPresentationPID() const override { return std::nullopt; }
    std::optional<pid_t> foregroundProcessGroup() const override { return std::nullopt; }
    pid_t shellPid() const override { return 100; }
    std::optional<std::string> cwd() const override { return std::nullopt; }
    std::set<std::string>& treeDismissedCards() override { return dismissed; }
    void clearTreeCohabSessions() override {}
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() override { return cohab; }
    std::optional<std::string> injectLine(const std::string&) override { return std::nullopt; }
};

// The two variants differ only in the sub-agent "a", which the canvas lists under the key "sub-a".
// Any card that fades between two loads is therefore that one.
json quietState(bool withWorker) {
    json subagents = json::array();
    if (withWorker)
        subagents.push_back(
            {{"id", "a"}, {"name", "worker"}, {"desc", ""}, {"running", true}, {"startedAt", 1765000000}});
    return {{"agentLabel", "Claude Code"},   {"activity", "input"},
            {"subagents", subagents},        {"procs", json::array()},
            {"todos", json::array()},        {"logRows", json::array()},
            {"peerSessions", json::array()}, {"externalCalls", json::array()},
            {"returnPulses", json::object()}};
}

// The pane is declared before the model and the model before the view, so they are destroyed in
// the reverse order and no reference outlives its target.
TEST(CardTransitions, TheCanvasFadesACardInAndOutThenRests) {
    ThemeStore::shared().setTheme(themes::velmDark());
    QuietPane pane;
    AgentTreeModel model(&pane);
    model.shutdown();
    ASSERT_TRUE(loadAgentTreeJson(model, quietState(false), AgentKind::claude));
    AgentTreeCanvasView view(model, [](QSizeF) {});
    view.show();
    QCoreApplication::processEvents();
    // The report lists appearances only for cards in transition, and the cards of the first load
    // show at once.
    EXPECT_TRUE(view.report()["appearances"].empty());

    // Seen part way in (or out), then at rest, with the ticker stopped.
    auto listed = [&] {
        // The report is held in a local so that the array the loop walks stays alive.
        const json report = view.report();
        for (const auto& card : report["cards"])
            if (card["key"] == "sub-a") return true;
        return false;
    };
    // Call this straight after a load. It polls while events run, and a fade that ended before the
    // first poll would never be seen part way.
    auto passesThrough = [&](bool cardAfter) {
        bool between = false;
        const bool rested = QTest::qWaitFor(
            [&] {
                const json a = view.report()["appearances"];
                if (a.contains("sub-a")) {
                    const double opacity = a["sub-a"]["opacity"], scale = a["sub-a"]["scale"];
                    // Once seen, this stays true for later polls. The bounds are strict, so a card
                    // at either end, such as opacity 0 with scale 0.92, doesn't count as fading.
                    between = between || (opacity > 0 && opacity < 1 && scale > 0.92 && scale < 1);
                }
                // A running card keeps its edge flowing; once it is gone
                // and nothing moves, nothing ticks.
                return listed() == cardAfter && a.empty() && (cardAfter || !TreeTicker::shared().rate(&view));
            },
            10000);
        // The first check fails if the canvas hasn't settled within ten seconds, the second if the
        // card jumped to its end state.
        EXPECT_TRUE(rested);
        EXPECT_TRUE(between);
    };
    ASSERT_TRUE(loadAgentTreeJson(model, quietState(true), AgentKind::claude));
    passesThrough(true);
    ASSERT_TRUE(loadAgentTreeJson(model, quietState(false), AgentKind::claude));
    passesThrough(false);
    model.shutdown();
}

}  // namespace
}  // namespace tarnwick
