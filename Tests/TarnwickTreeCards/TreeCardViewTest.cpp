// A painted card's sprite and animations: the sprite view kept across state
// changes and replaced for a new kind, listed by the sprite registry with
// its label, a live icon following its provider, and the ticker asked only
// for what the card animates.
#include <QTest>

#include <gtest/gtest.h>

#include "Tarnwick/UI/AgentTree/TreeAgentIcon.h"
#include "Tarnwick/UI/AgentTree/TreeCardView.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TreeCard agentCard(AgentKind kind, const char* key, ChipKind chipKind = ChipKind::check) {
    TreeCard card{.kind = TreeCard::Kind::subagent, .id = "a", .key = "sub-a", .ring = true};
    card.face.icon = CardIcon::agent(kind, AgentSpriteState(key));
    card.face.title = "t";
    card.face.chip = {"Done", TreeStyle::green(), TreeStyle::green(), chipKind};
    return card;
}

TEST(TreeCardViewTest, SpriteKeptForStatesReplacedForKinds) {
    QWidget window;
    auto* view = new TreeCardView(&window);
    view->setCard(agentCard(AgentKind::claude, "running"));
    window.show();
    QTest::qWait(20);
    TreeAgentIcon* icon = view->agentIcon();
    ASSERT_NE(icon, nullptr);
    AgentDotSpriteView* sprite = icon->sprite();
    EXPECT_EQ(sprite->side(), 26);
    EXPECT_EQ(QRectF(icon->geometry()).center(), view->layout().iconCentre);
    view->setCard(agentCard(AgentKind::claude, "done"));
    EXPECT_EQ(view->agentIcon()->sprite(), sprite);
    EXPECT_EQ(sprite->state().key, "done");
    view->setCard(agentCard(AgentKind::codex, "done"));
    ASSERT_NE(view->agentIcon(), nullptr);
    EXPECT_EQ(view->agentIcon()->kind(), AgentKind::codex);
    TreeCard glyph = agentCard(AgentKind::codex, "done");
    glyph.face.icon = CardIcon::glyphIcon(LucideIcon::Glyph::plug, Qt::cyan);
    view->setCard(glyph);
    EXPECT_EQ(view->agentIcon(), nullptr);
}

TEST(TreeCardViewTest, IconsAreListedAndFollowTheirSource) {
    QWidget window;
    std::string key = "running";
    auto* live = new TreeAgentIcon(AgentKind::gemini, 20,
                                   TreeAgentIcon::Source::following([&key] { return AgentSpriteState(key); }),
                                   "tree:live", &window);
    auto* fixed = new TreeAgentIcon(AgentKind::claude, 20, TreeAgentIcon::Source::fixed(AgentSpriteState("logo")),
                                    "tree:fixed", &window);
    fixed->move(30, 0);
    window.show();
    QTest::qWait(20);
    std::vector<std::string> labels;
    for (const auto& v : AgentSpriteSync::debugSnapshot())
        if (v["label"].is_string()) labels.push_back(v["label"]);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "tree:live"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "tree:fixed"), labels.end());
    EXPECT_EQ(live->sprite()->state().key, "running");
    key = "done";
    AgentSpriteSync::poke();
    EXPECT_EQ(live->sprite()->state().key, "done");
    // A fixed icon takes the state it is handed; the live one re-reads its own.
    fixed->apply(TreeAgentIcon::Source::fixed(AgentSpriteState("thinking")));
    EXPECT_EQ(fixed->sprite()->state().key, "thinking");
    key = "failed";
    live->apply(TreeAgentIcon::Source::fixed(AgentSpriteState("logo")));
    EXPECT_EQ(live->sprite()->state().key, "failed");
    // The canvas zoom makes the sprite larger, in the same state.
    fixed->setZoom(2);
    EXPECT_EQ(fixed->sprite()->side(), 40);
    EXPECT_EQ(fixed->sprite()->state().key, "thinking");
}

TEST(TreeCardViewTest, TickerOnlyForWhatAnimates) {
    QWidget window;
    auto* view = new TreeCardView(&window);
    window.show();
    // A done chip without arrivals is still.
    view->setCard(agentCard(AgentKind::claude, "done", ChipKind::check));
    EXPECT_FALSE(TreeTicker::shared().rate(view));
    // A pulsing dot repaints at most 12 times a second.
    view->setCard(agentCard(AgentKind::claude, "running", ChipKind::dot));
    EXPECT_EQ(TreeTicker::shared().rate(view), PulsingDot::maxFps);
    // An arrival to come runs the ring at up to 30; once faded, back to the dot.
    const auto now = std::chrono::system_clock::now();
    view->setCard(agentCard(AgentKind::claude, "running", ChipKind::dot), {now + 200ms});
    EXPECT_EQ(TreeTicker::shared().rate(view), ReceiveRing::maxFps);
    view->setCard(agentCard(AgentKind::claude, "running", ChipKind::dot), {now - 2s});
    EXPECT_EQ(TreeTicker::shared().rate(view), PulsingDot::maxFps);
    delete view;
    EXPECT_FALSE(TreeTicker::shared().rate(view));
}

}  // namespace
}  // namespace tarnwick
