// An agent's activity on a real view, on a stepped clock: what its output
// makes of it once the pane is restored after a restart.
#include "AgentReplyHarness.h"
#include "Tarnwick/Core/AgentState/PaneAgentPresentation.h"
#include "Tarnwick/UI/Terminal/Features/AgentTurn/AgentTurnFeature.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Gemini CLI idle at its prompt asks for the background colour once a
// minute and writes nothing else; its title ("◇  Ready (work)", padded) is
// ignored until it has shown a busy glyph, so only its output can tell.
TEST(AgentActivityViewTest, ARestoredIdleGeminiAskingForItsColoursNeverRuns) {
    AgentReplyHarness h(AgentKind::gemini);
    auto& turn = h.view->feature<AgentTurnFeature>();
    // The harness typed on the system's clock: its keys' echo guard, and its
    // own screen, are long past.
    h.now = std::max(h.now, std::chrono::steady_clock::now()) + std::chrono::seconds(30);
    h.advance(0);
    WallTime wall = std::chrono::system_clock::now();
    PaneAgentPresentation presentation(wall);
    const auto step = [&] {
        h.advance(0.5);
        wall += std::chrono::milliseconds(500);
        turn.refreshAgentStateEvidence(wall);
        const AgentPresentationKeys keys = turn.agentPresentationKeys();
        return std::pair(keys, presentation.refresh({AgentKind::gemini, keys, 500}, wall));
    };

    // The pane is back, with none of its signals, and its agent found again.
    turn.resetAgentSignals(false);
    turn.noteAgentSessionStarted(false);
    turn.noteAgentTitle("\u25c7  Ready (work)" + std::string(70, ' '), AgentKind::gemini);
    int queries = 0;
    for (int i = 0; i < 10 * 60 * 2; ++i) {
        if (i % 120 == 60) {
            h.feed("\x1b]11;?\x1b\\");
            ++queries;
        }
        const auto [keys, outcome] = step();
        ASSERT_NE(keys.activity, "running") << "at " << i / 2.0 << " s: " << keys.reason;
        ASSERT_FALSE(outcome.turnCheckpoint) << "at " << i / 2.0 << " s";
    }
    EXPECT_EQ(queries, 10);
    EXPECT_EQ(presentation.activity(), "logo");

    // What it draws still counts.
    h.feed("\u2726 Thinking\r\n");
    const AgentPresentationKeys drawn = step().first;
    EXPECT_EQ(drawn.activity, "running");
    EXPECT_EQ(drawn.reason, "pty.recent-output");
}

}  // namespace
}  // namespace tarnwick
