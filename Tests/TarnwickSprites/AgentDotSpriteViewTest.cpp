// The sprite view offscreen: rendering, the frame cache, applying states,
// the registry, the ticker under an injected media clock and reduce motion.
#include <chrono>
#include <memory>

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Suggest/LocalAgentNL.h"
#include "Tarnwick/UI/Sidebar/SidebarSprites.h"
#include "Tarnwick/UI/Sidebar/SidebarView.h"
#include "Tarnwick/UI/Sprites/AgentDotSpriteView.h"
#include "Tarnwick/UI/Sprites/AgentIconSprites.h"

namespace tarnwick {

// Hosts named as the real ones are, for the host tag.
class FakeSidebarRow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};
class PaneHeaderViewStub : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

namespace {

using Clock = std::chrono::system_clock;

class SpriteViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The offscreen default palette is light; most cases read dark.
        savedPalette = QApplication::palette();
        QPalette dark = savedPalette;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        QApplication::setPalette(dark);
        AgentSpriteSync::setMediaClock([this] { return media; });
        AgentSpriteSync::setReduceMotion(false);
        TWDebugLog::setCaptureForTesting([this](std::string_view line) {
            if (line.starts_with("sprite[")) logged.emplace_back(line);
        });
    }
    void TearDown() override {
        window.reset();
        TWDebugLog::setCaptureForTesting(nullptr);
        AgentSpriteSync::setReduceMotion(false);
        AgentSpriteSync::setMediaClock(nullptr);
        QApplication::setPalette(savedPalette);
    }
    // A view inside a shown window.
    AgentDotSpriteView* shown(std::optional<AgentKind> kind, AgentSpriteState state,
                              AgentDotSpriteView::Provider provider = {}) {
        if (!window) {
            window = std::make_unique<QWidget>();
            window->resize(200, 60);
            window->show();
        }
        auto* view = new AgentDotSpriteView(kind, 14, std::move(provider), state, window.get());
        view->show();
        return view;
    }

    QPalette savedPalette;
    double media = 1000.0;
    std::vector<std::string> logged;
    std::unique_ptr<QWidget> window;
};

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(AgentDotSpriteViewRulesTest, DisplayKey) {
    struct Case {
        const char* key;
        bool cloud;
        const char* expected;
    } cases[] = {
        {"idle", false, "logo"},         {"background", false, "logo"}, {"waiting", false, "logo"},
        {"inactive", false, "logo"},     {"ended", false, "logo"},      {"running", false, "running"},
        {"nonsense", false, "nonsense"}, {"idle", true, "idle"},        {"waiting", true, "waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.cloud ? " cloud" : ""));
        EXPECT_EQ(AgentDotSpriteView::displayKey(c.key, c.cloud), c.expected);
    }
    EXPECT_EQ(AgentDotSpriteView::cacheKey(AgentKind::claude, "running", 14, 2, false), "claude|running|14.0|2.0|D");
    EXPECT_EQ(AgentDotSpriteView::cacheKey(std::nullopt, "idle", 12.5, 1, true), "cloud|idle|12.5|1.0|L");
}

TEST(AgentDotSpriteViewRulesTest, RingHueAtPhaseZero) {
    struct Case {
        const char* name;
        int x, y;
        int rgb;
    } cases[] = {{"top", 3, 0, 0x7ab6ff},  {"right", 6, 3, 0xc986ea},  {"bottom", 3, 6, 0xffa726},
                 {"left", 0, 3, 0xffd633}, {"centre", 3, 3, 0xff7a96}, {"top-left corner", 0, 0, 0x4cd964}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hue = AgentDotSpriteView::ringHue(c.x, c.y, 0);
        EXPECT_EQ(std::lround(hue.red * 255), (c.rgb >> 16) & 0xFF);
        EXPECT_EQ(std::lround(hue.green * 255), (c.rgb >> 8) & 0xFF);
        EXPECT_EQ(std::lround(hue.blue * 255), c.rgb & 0xFF);
    }
    // The phase turns the ring; a negative phase wraps.
    const auto turned = AgentDotSpriteView::ringHue(3, 0, 1), back = AgentDotSpriteView::ringHue(3, 0, -6);
    EXPECT_EQ(std::lround(turned.red * 255), 0x9d);
    EXPECT_EQ(std::lround(back.red * 255), 0x9d);
}

TEST(AgentDotSpriteViewRulesTest, RenderGeometry) {
    // One lit dot at the top-left: where it starts and ends shows cell, gap
    // and dot size (scale 2, so a point is two pixels).
    const std::vector<std::string> corner = {"J......", ".......", ".......", ".......",
                                             ".......", ".......", "......."};
    struct Case {
        double side;
        int pixels, firstLit, lastLit;
    } cases[] = {
        {14, 28, 0, 3},  // cell 2, no gap, dot 2
        {35, 70, 1, 8},  // cell 5, gap 1, dot 4
        {42, 84, 2, 9},  // cell 6, gap 2, dot 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        const QImage image = AgentDotSpriteView::render(corner, AgentKind::claude, 0, c.side, 2, false);
        ASSERT_EQ(image.width(), c.pixels);
        ASSERT_EQ(image.height(), c.pixels);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        for (int x = 0; x <= c.lastLit + 1; ++x) {
            const bool lit = x >= c.firstLit && x <= c.lastLit;
            EXPECT_EQ(pixel(image, x, c.firstLit).alpha(), lit ? 255 : 0) << "x=" << x;
            EXPECT_EQ(pixel(image, c.firstLit, x).alpha(), lit ? 255 : 0) << "y=" << x;
        }
    }
    EXPECT_EQ(AgentDotSpriteView::render(corner, AgentKind::claude, 0, 14, 0.01, false).width(), 1);
    EXPECT_TRUE(AgentDotSpriteView::render(corner, AgentKind::claude, 0, std::nan(""), 2, false).isNull());
}

TEST(AgentDotSpriteViewRulesTest, RenderColours) {
    const auto& logo = AgentIconSprites::claude().at("logo").frames[0];
    const QImage dark = AgentDotSpriteView::render(logo, AgentKind::claude, 0, 14, 2, false);
    ASSERT_EQ(dark.size(), QSize(28, 28));
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            const QColor px = pixel(dark, c * 4 + 1, r * 4 + 1);
            if (logo[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '.') {
                EXPECT_EQ(px.alpha(), 0);
            } else {
                EXPECT_EQ(px, QColor(255, 138, 92));
            }
        }
    const QImage light = AgentDotSpriteView::render(logo, AgentKind::claude, 0, 14, 2, true);
    EXPECT_EQ(pixel(light, 1 * 4 + 1, 1 * 4 + 1), QColor(166, 90, 60));

    // A character outside the alphabet draws at full opacity, "A" at a
    // quarter; "o" is white on dark and (37, 50, 43) on light.
    const std::vector<std::string> marks = {"ZAo....", ".......", ".......", ".......",
                                            ".......", ".......", "......."};
    const QImage m = AgentDotSpriteView::render(marks, AgentKind::codex, 0, 14, 2, false);
    EXPECT_EQ(pixel(m, 1, 1), QColor(122, 182, 255));
    EXPECT_NEAR(pixel(m, 5, 1).alpha(), 64, 1);
    EXPECT_EQ(pixel(m, 9, 1), QColor(Qt::white));
    EXPECT_EQ(pixel(AgentDotSpriteView::render(marks, AgentKind::codex, 0, 14, 2, true), 9, 1), QColor(37, 50, 43));
    // The application's own sprite: its blue, its "o" at 0.92.
    const std::vector<std::string> own = {"#o.....", ".......", ".......", ".......", ".......", ".......", "......."};
    const QImage o = AgentDotSpriteView::render(own, std::nullopt, 0, 14, 2, false);
    EXPECT_EQ(pixel(o, 1, 1), QColor(74, 163, 255));
    EXPECT_NEAR(pixel(o, 5, 1).alpha(), 235, 1);
}

TEST_F(SpriteViewTest, FramesAreSharedPerKindStateSideScaleAndAppearance) {
    AgentDotSpriteView a(AgentKind::claude, 14, {}, AgentSpriteState("running"));
    AgentDotSpriteView b(AgentKind::claude, 14, {}, AgentSpriteState("running"));
    AgentDotSpriteView other(AgentKind::claude, 20, {}, AgentSpriteState("running"));
    ASSERT_EQ(a.frames().size(), 8u);
    EXPECT_EQ(a.framesKey(), "claude|running|14.0|2.0|D");
    for (std::size_t i = 0; i < a.frames().size(); ++i) EXPECT_EQ(a.frames()[i].cacheKey(), b.frames()[i].cacheKey());
    EXPECT_NE(a.frames()[0].cacheKey(), other.frames()[0].cacheKey());
    // A light palette is another appearance.
    QPalette palette = b.palette();
    palette.setColor(QPalette::Window, Qt::white);
    b.setPalette(palette);
    EXPECT_EQ(b.framesKey(), "claude|running|14.0|2.0|L");
    EXPECT_NE(a.frames()[0].cacheKey(), b.frames()[0].cacheKey());
}

TEST_F(SpriteViewTest, ApplyingStates) {
    AgentDotSpriteView view(AgentKind::claude, 14, {}, AgentSpriteState("running"));
    EXPECT_TRUE(logged.empty()) << "the first state logs nothing";
    const int rebuilds = view.rebuildCount();
    view.apply(AgentSpriteState("running"));
    EXPECT_EQ(view.rebuildCount(), rebuilds);

    view.apply(AgentSpriteState("done"));
    EXPECT_EQ(view.rebuildCount(), rebuilds + 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "sprite[claude] running \u2192 done value host=? win=false");

    // A new since restarts the one-shot: long done shows its last frame,
    // a fresh one its first.
    view.apply(AgentSpriteState("done", Clock::now() - std::chrono::seconds(10)));
    EXPECT_EQ(view.shownFrame(), 5);
    view.apply(AgentSpriteState("done", Clock::now()));
    EXPECT_EQ(view.shownFrame(), 0);
    EXPECT_EQ(logged.size(), 1u) << "same key, no line";

    // "idle" is the logo for an agent; an unknown key shows "running" but
    // keeps its name.
    view.debugLabel = "hdr:12345678";
    view.apply(AgentSpriteState("idle"));
    EXPECT_EQ(view.framesKey(), "claude|logo|14.0|2.0|D");
    view.apply(AgentSpriteState("juggling"));
    EXPECT_EQ(view.state().key, "juggling");
    ASSERT_NE(view.sprite(), nullptr);
    EXPECT_EQ(view.sprite()->frames, AgentIconSprites::claude().at("running").frames);
    EXPECT_EQ(view.framesKey(), "claude|juggling|14.0|2.0|D");
    EXPECT_EQ(logged.back(), "sprite[claude] idle \u2192 juggling value host=? win=false label=hdr:12345678");

    // Without a kind, "idle" is the application's own idle sprite.
    AgentDotSpriteView own(std::nullopt, 14, {}, AgentSpriteState("idle"));
    EXPECT_EQ(own.framesKey(), "cloud|idle|14.0|2.0|D");
    EXPECT_EQ(own.sprite()->frames, TarnwickSprite::table().at("idle").frames);
    // Neither initial state nor provider: the logo.
    AgentDotSpriteView bare(AgentKind::gemini, 14);
    EXPECT_EQ(bare.state().key, "logo");
}

TEST_F(SpriteViewTest, TickerRunsOnlyWhileAVisibleViewAnimates) {
    // Out of a window nothing animates.
    AgentDotSpriteView loose(AgentKind::claude, 14, {}, AgentSpriteState("running"));
    EXPECT_FALSE(loose.animating());
    EXPECT_FALSE(AgentSpriteSync::tickerActive());

    media = 12.3;
    AgentDotSpriteView* first = shown(AgentKind::claude, "running");
    EXPECT_TRUE(first->animating());
    EXPECT_TRUE(AgentSpriteSync::tickerActive());
    EXPECT_EQ(first->shownFrame(), 2);
    EXPECT_EQ(first->nextBoundary(media).value_or(0), 12.375);

    // A view made later shows the same frame at the same moment.
    media = 12.61;
    AgentDotSpriteView* second = shown(AgentKind::claude, "running");
    AgentSpriteSync::tick();
    EXPECT_EQ(first->shownFrame(), 4);
    EXPECT_EQ(second->shownFrame(), 4);

    // The logo never animates; a long-finished done shows its last frame.
    AgentDotSpriteView* logo = shown(AgentKind::codex, "logo");
    EXPECT_FALSE(logo->animating());
    EXPECT_FALSE(logo->debugInfo()["animating"].get<bool>());
    AgentDotSpriteView* done =
        shown(AgentKind::gemini, AgentSpriteState("done", Clock::now() - std::chrono::seconds(1)));
    EXPECT_FALSE(done->animating());
    EXPECT_EQ(done->shownFrame(), 5);

    // A fresh done plays, then stops by itself.
    delete first;
    delete second;
    AgentDotSpriteView* fresh = shown(AgentKind::gemini, AgentSpriteState("done", Clock::now()));
    EXPECT_TRUE(fresh->animating());
    EXPECT_TRUE(AgentSpriteSync::tickerActive());
    media += 0.3;
    AgentSpriteSync::tick();
    EXPECT_EQ(fresh->shownFrame(), 2);
    media += 1;
    AgentSpriteSync::tick();
    EXPECT_EQ(fresh->shownFrame(), 5);
    EXPECT_FALSE(fresh->animating());
    EXPECT_FALSE(AgentSpriteSync::tickerActive());

    // Hiding the window stops every animation and empties the registry.
    AgentDotSpriteView* again = shown(AgentKind::claude, "thinking");
    EXPECT_TRUE(AgentSpriteSync::tickerActive());
    EXPECT_EQ(AgentSpriteSync::debugSnapshot().size(), 4u);
    window->hide();
    EXPECT_FALSE(again->animating());
    EXPECT_FALSE(AgentSpriteSync::tickerActive());
    EXPECT_TRUE(AgentSpriteSync::debugSnapshot().empty());
    window->show();
    EXPECT_TRUE(again->animating());
    EXPECT_TRUE(AgentSpriteSync::tickerActive());
}

TEST_F(SpriteViewTest, ReduceMotionStillsEveryViewAtOnce) {
    AgentDotSpriteView* thinking = shown(AgentKind::claude, "thinking");
    AgentDotSpriteView* approval = shown(AgentKind::codex, "approval");
    ASSERT_TRUE(thinking->animating());
    const int before = thinking->rebuildCount(), otherBefore = approval->rebuildCount();
    // The portal's change of another key is ignored; enable-animations false
    // means reduce.
    AgentSpriteSync::portalSettingChanged("org.gnome.desktop.interface", "color-scheme", QVariant(false));
    EXPECT_FALSE(AgentSpriteSync::reduceMotion());
    AgentSpriteSync::portalSettingChanged("org.gnome.desktop.interface", "enable-animations",
                                          QVariant::fromValue(QDBusVariant(QVariant(false))));
    EXPECT_TRUE(AgentSpriteSync::reduceMotion());
    EXPECT_EQ(thinking->rebuildCount(), before + 1);
    EXPECT_EQ(approval->rebuildCount(), otherBefore + 1);
    EXPECT_EQ(thinking->shownFrame(), 3);
    EXPECT_EQ(approval->shownFrame(), 0);
    EXPECT_FALSE(thinking->animating());
    EXPECT_FALSE(AgentSpriteSync::tickerActive());
    AgentSpriteSync::portalSettingChanged("org.gnome.desktop.interface", "enable-animations", QVariant(true));
    EXPECT_TRUE(thinking->animating());
}

TEST_F(SpriteViewTest, RegistryFollowsWindowAndVisibility) {
    int asked = 0;
    std::string key = "running";
    AgentDotSpriteView* view = shown(AgentKind::claude, "logo", [&] {
        ++asked;
        return AgentSpriteState(key);
    });
    view->debugLabel = "row:abcdef12";
    // Entering the window it read its provider; offscreen the scale is 1.
    EXPECT_EQ(view->framesKey(), "claude|running|14.0|1.0|D");
    auto snapshot = AgentSpriteSync::debugSnapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0]["kind"], "claude");
    EXPECT_EQ(snapshot[0]["label"], "row:abcdef12");
    EXPECT_EQ(snapshot[0]["providerKey"], "running");
    EXPECT_TRUE(snapshot[0]["sinceAge"].is_null());
    EXPECT_EQ(snapshot[0]["live"], true);
    EXPECT_EQ(snapshot[0]["inWindow"], true);
    EXPECT_EQ(snapshot[0]["hidden"], false);
    EXPECT_EQ(snapshot[0]["side"], 14.0);

    key = "thinking";
    AgentSpriteSync::poke();
    EXPECT_EQ(view->state().key, "thinking");

    // A hidden view leaves the registry and is not poked.
    view->hide();
    EXPECT_TRUE(AgentSpriteSync::debugSnapshot().empty());
    EXPECT_FALSE(view->animating());
    const int calls = asked;
    key = "approval";
    AgentSpriteSync::poke();
    EXPECT_EQ(asked, calls);
    // Shown again it reads its provider.
    view->show();
    EXPECT_EQ(view->state().key, "approval");
    EXPECT_TRUE(view->animating());

    // Out of its window: gone from the registry, scale 2 without a window.
    view->setParent(nullptr);
    EXPECT_TRUE(AgentSpriteSync::debugSnapshot().empty());
    EXPECT_FALSE(view->animating());
    EXPECT_EQ(view->framesKey(), "claude|approval|14.0|2.0|D");
    key = "done";
    const int outside = asked;
    AgentSpriteSync::poke();
    EXPECT_EQ(asked, outside);
    delete view;
}

// The prompt bar's sprite reads the local agent's presentation; without the
// registry following its changes it kept the state it read when shown.
TEST_F(SpriteViewTest, PresentationChangesReachProvidedViews) {
    LocalAgentNL& agent = LocalAgentNL::shared();
    AgentDotSpriteView* view = shown(std::nullopt, "logo", [&] {
        const std::string state = agent.presentationState();
        return AgentSpriteState(state.empty() ? "logo" : state);
    });
    const std::int64_t run = agent.beginPresentation("running");
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->state().key == "running"; }, 10000));
    // A new phase of the same run is announced too.
    agent.notePhase("thinking", run);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->state().key == "thinking"; }, 10000));
    agent.endPresentation(run);
}

TEST_F(SpriteViewTest, SidebarAgentRowsCarryASprite) {
    SidebarListView list;
    list.resize(240, 300);
    sidebar::RowView agentRow;
    agentRow.icon = sidebar::Icon::agent;
    agentRow.spriteKind = AgentKind::codex;
    agentRow.spritePane = "no-such-pane";
    agentRow.spriteLabel = "tab:no-such-";
    agentRow.iconSide = 15;
    sidebar::RowView plain;
    plain.icon = sidebar::Icon::terminal;
    list.sidebarModel()->reset({plain, agentRow});
    list.show();
    auto* sprites = list.findChild<SidebarSprites*>();
    ASSERT_NE(sprites, nullptr);
    sprites->sync();
    EXPECT_EQ(sprites->sprite(0), nullptr);
    AgentDotSpriteView* view = sprites->sprite(1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kind(), AgentKind::codex);
    EXPECT_EQ(view->side(), 15);
    // A pane that is gone shows the logo; the row sits in the second row.
    EXPECT_EQ(view->state().key, "logo");
    EXPECT_EQ(AgentDotSpriteView::hostTag(view), "sidebar");
    EXPECT_TRUE(list.visualRect(list.sidebarModel()->index(1)).contains(view->geometry().center()));
    auto snapshot = AgentSpriteSync::debugSnapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0]["label"], "tab:no-such-");

    // The row loses its agent: the sprite goes.
    list.sidebarModel()->reset({plain, plain});
    sprites->sync();
    EXPECT_EQ(sprites->sprite(1), nullptr);
    EXPECT_TRUE(AgentSpriteSync::debugSnapshot().empty());
}

TEST_F(SpriteViewTest, HostTagFromAncestors) {
    QWidget top;
    auto* row = new FakeSidebarRow(&top);
    auto* inner = new QWidget(row);
    AgentDotSpriteView inRow(AgentKind::claude, 14, {}, AgentSpriteState("logo"), inner);
    EXPECT_EQ(AgentDotSpriteView::hostTag(&inRow), "sidebar");
    auto* header = new PaneHeaderViewStub(&top);
    AgentDotSpriteView inHeader(AgentKind::claude, 14, {}, AgentSpriteState("logo"), header);
    EXPECT_EQ(AgentDotSpriteView::hostTag(&inHeader), "header");
    EXPECT_EQ(AgentDotSpriteView::hostTag(&top), "?");
    inRow.setParent(nullptr);
    inHeader.setParent(nullptr);
}

}  // namespace
}  // namespace tarnwick

#include "AgentDotSpriteViewTest.moc"
