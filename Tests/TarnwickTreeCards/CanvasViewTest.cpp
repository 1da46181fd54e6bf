// The canvas as a widget (offscreen): zoom scales the frame and never the
// reported size, clicks map back through the zoom, the main card's log and
// send bar, arrivals by owner, the task panel and the main card's chip.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Tarnwick/Core/AgentTree/AgentTreeJson.h"
#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/UI/AgentTree/AgentTreeCanvasView.h"
#include "Tarnwick/UI/AgentTree/TreePopovers.h"
#include "Tarnwick/UI/AgentTree/TreeSendBar.h"
#include "Tarnwick/UI/AgentTree/TreeStyle.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A pane with nothing to detect (a refresh keeps what the state set) and
// an agent in the foreground unless the test hands it to the shell.
class CanvasPane : public TreeSourcePane {
public:
    std::optional<pid_t> group = 4242;
    std::optional<std::string> refusal;
    std::vector<std::string> injected;
    std::set<std::string> dismissed;
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>> cohab;

    std::string displayTitle() const override { return "claude"; }
    std::optional<AgentInfo> agentInfo() const override { return std::nullopt; }
    std::string agentPresentationActivity() const override { return "running"; }
    std::optional<std::string> agentPresentationSprite() const override { return std::nullopt; }
    double agentPresentationObservedAt() const override { return 0; }
    std::optional<pid_t> agentPresentationPID() const override { return std::nullopt; }
    std::optional<pid_t> foregroundProcessGroup() const override { return group; }
    pid_t shellPid() const override { return 100; }
    std::optional<std::string> cwd() const override { return std::nullopt; }
    std::set<std::string>& treeDismissedCards() override { return dismissed; }
    void clearTreeCohabSessions() override {}
    std::map<std::string, AgentTreeRecords::CohabSession, std::less<>>& treeCohabSessions() override { return cohab; }
    std::optional<std::string> injectLine(const std::string& line) override {
        if (refusal) return refusal;
        injected.push_back(line);
        return std::nullopt;
    }
};

json baseState() {
    return {{"agentLabel", "Claude Code"},   {"activity", "running"},          {"subagents", json::array()},
            {"procs", json::array()},        {"todos", json::array()},         {"logRows", json::array()},
            {"peerSessions", json::array()}, {"externalCalls", json::array()}, {"returnPulses", json::object()}};
}

struct Canvas {
    CanvasPane pane;
    std::unique_ptr<AgentTreeModel> model;
    std::unique_ptr<AgentTreeCanvasView> view;
    std::vector<QSizeF> sizes;

    explicit Canvas(const json& state) {
        ThemeStore::shared().setTheme(themes::velmDark());
        model = std::make_unique<AgentTreeModel>(&pane);
        model->shutdown();
        auto loaded = loadAgentTreeJson(*model, state, AgentKind::claude);
        EXPECT_TRUE(loaded) << loaded.error().detail;
        view = std::make_unique<AgentTreeCanvasView>(*model, [this](QSizeF s) { sizes.push_back(s); });
        view->show();
        settle();
    }
    ~Canvas() {
        view.reset();
        model->shutdown();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    void click(const std::string& key) {
        auto at = view->cardCentre(key);
        ASSERT_TRUE(at) << key;
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, *at);
        settle();
    }
    void type(const std::string& text) {
        TreeSendBar* bar = view->sendBar();
        ASSERT_NE(bar, nullptr);
        bar->field()->selectAll();
        QTest::keyClicks(bar->field(), QString::fromStdString(text));
        QTest::keyClick(bar->field(), Qt::Key_Return);
        settle();
    }
};

class CanvasViewTest : public testing::Test {
protected:
    void TearDown() override { TreeSettings::agent().setZoom(TreeSettings::defaultZoom); }
};

TEST_F(CanvasViewTest, ZoomScalesTheFrameNotTheReportedSize) {
    TreeSettings::agent().setZoom(2);
    Canvas c(baseState());
    ASSERT_EQ(c.sizes.size(), 1u);
    const QSizeF base = c.view->baseSize();
    EXPECT_EQ(c.sizes[0], base);
    EXPECT_EQ(c.view->size(), QSize(int(std::ceil(base.width() * 2)), int(std::ceil(base.height() * 2))));
    const json r = c.view->report();
    EXPECT_EQ(r["zoom"], 2.0);
    EXPECT_TRUE(r["empty"].get<bool>());
    ASSERT_EQ(r["cards"].size(), 1u);
    EXPECT_EQ(r["cards"][0]["key"], "main");
    EXPECT_TRUE(r["edges"].empty());

    TreeSettings::agent().setZoom(1);
    Canvas::settle();
    EXPECT_EQ(c.sizes.size(), 1u);
    EXPECT_EQ(c.view->size(), QSize(int(std::ceil(base.width())), int(std::ceil(base.height()))));
}

TEST_F(CanvasViewTest, ClicksMapThroughTheZoom) {
    json state = baseState();
    state["externalCalls"] =
        json::array({{{"id", "e1"}, {"agent", "codex"}, {"title", "Review"}, {"prompt", "p"}, {"via", "mcp"}}});
    state["subagents"] = json::array({{{"id", "a1"}, {"name", "reviewer"}, {"desc", ""}, {"running", true}}});
    TreeSettings::agent().setZoom(2);
    Canvas c(state);
    c.click("ext-e1");
    EXPECT_EQ(c.view->cards().selectedExternal(), "e1");
    ASSERT_NE(c.view->cardPopover(), nullptr);
    EXPECT_EQ(c.view->cardPopover()->key(), "ext-e1");

    // The main card toggles the main log; a sub-agent's log moves to it.
    c.model->setLogTarget("a1");
    c.click("main");
    EXPECT_EQ(c.model->logTarget(), "main");
    EXPECT_EQ(c.view->report()["popover"]["key"], "main");
    ASSERT_NE(c.view->sendBar(), nullptr);
    c.click("main");
    EXPECT_EQ(c.model->logTarget(), std::nullopt);
    EXPECT_EQ(c.view->sendBar(), nullptr);
}

TEST_F(CanvasViewTest, SendBarSendsTrimmedLinesAndKeepsTheFailure) {
    Canvas c(baseState());
    c.click("main");
    c.type("  word  ");
    EXPECT_EQ(c.pane.injected, std::vector<std::string>{"word"});
    EXPECT_EQ(c.view->sendDraft(), "");
    EXPECT_FALSE(c.view->sendFailed());

    c.type("   ");
    EXPECT_EQ(c.pane.injected.size(), 1u);
    EXPECT_FALSE(c.view->sendFailed());

    c.pane.refusal = "busy";
    c.type("ls");
    EXPECT_TRUE(c.view->sendFailed());
    EXPECT_EQ(c.view->sendDraft(), "ls");
    EXPECT_TRUE(c.view->sendBar()->failureShown());
    EXPECT_EQ(c.view->sendBar()->failureText().toStdString(),
              "Cannot send now (waiting for approval, typing, or secret input)");
    // Editing or an empty submit leaves the failure text.
    c.type(" ");
    EXPECT_TRUE(c.view->sendBar()->failureShown());

    // With the shell in the foreground the line would run as a command.
    c.pane.refusal.reset();
    c.pane.group = 100;
    c.type("rm -rf build");
    EXPECT_EQ(c.pane.injected.size(), 1u);
    EXPECT_TRUE(c.view->sendFailed());

    c.pane.group = 4242;
    c.type("ok");
    EXPECT_EQ(c.pane.injected.back(), "ok");
    EXPECT_FALSE(c.view->sendFailed());
    EXPECT_FALSE(c.view->sendBar()->failureShown());
}

TEST_F(CanvasViewTest, ArrivalsLandAtTheOwningCard) {
    json state = baseState();
    state["subagents"] =
        json::array({{{"id", "a"}, {"name", "worker"}, {"desc", ""}, {"running", true}, {"startedAt", 1765000000}}});
    state["procs"] = json::array({{{"id", "9"},
                                   {"kind", "shell"},
                                   {"title", "make"},
                                   {"command", "make"},
                                   {"owner", "a"},
                                   {"startedAt", 1765000001}}});
    state["returnPulses"] = {{"sub-a", 1765000100}, {"proc-9", 1765000200}};
    Canvas c(state);
    using Time = AgentTreeRecords::Time;
    EXPECT_EQ(c.view->arrivals("main"), std::vector<Time>{Time(std::chrono::seconds(1765000101))});
    EXPECT_EQ(c.view->arrivals("sub-a"), std::vector<Time>{Time(std::chrono::seconds(1765000201))});
    const json r = c.view->report();
    // The process hangs in the first process column, its edge from its owner.
    for (const auto& card : r["cards"])
        if (card["key"] == "proc-9") EXPECT_EQ(card["column"], 2);
    for (const auto& e : r["edges"]) {
        if (e["key"] != "proc-9") continue;
        EXPECT_EQ(e["label"], "BASH");
        EXPECT_EQ(e["flow"], "running");
    }
}

TEST(MainCardTest, ChipAndTasks) {
    ThemeStore::shared().setTheme(themes::velmDark());
    const QColor grey = TreeStyle::ink(0.55, 0.62);
    struct Case {
        const char* activity;
        bool ended;
        const char* text;
        ChipKind kind;
    } cases[] = {
        {"inactive", false, "Waiting", ChipKind::plain}, {"background", false, "Waiting", ChipKind::plain},
        {"thinking", false, "Thinking", ChipKind::dot},  {"running", true, "Ended", ChipKind::plain},
        {"done", false, "Done", ChipKind::check},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activity);
        const ChipValues chip = activityChip(c.activity, c.ended);
        EXPECT_EQ(chip.text, c.text);
        EXPECT_EQ(chip.kind, c.kind);
        if (std::string(c.text) == "Waiting") {
            EXPECT_EQ(chip.color, grey);
        }
    }

    std::vector<AgentTreeModel::Todo> todos{{"1", "Write tests", std::nullopt, "completed"},
                                            {"2", "Fix build", "Fixing the build", "in_progress"},
                                            {"3", "Ship", std::nullopt, "pending"}};
    EXPECT_EQ(todoCounter(todos), "1/3");
    auto panel = todoPanelLayout(todos);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->counter.lines, QStringList{"1/3"});
    ASSERT_EQ(panel->rows.size(), 3u);
    EXPECT_EQ(panel->rows[1].text.lines.join(' '), "Fixing the build");
    EXPECT_EQ(panel->rows[1].text.font.weight(), QFont::DemiBold);
    EXPECT_EQ(panel->rows[2].text.font.weight(), QFont::Normal);
    EXPECT_FALSE(todoPanelLayout({}));

    // The task dots: a green disc, a blue ring, a grey ring.
    QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        paintTodoDot(p, "completed", QPointF(10, 10), 0);
        paintTodoDot(p, "in_progress", QPointF(30, 10), 0);
        paintTodoDot(p, "whatever", QPointF(50, 10), 0);
    }
    EXPECT_EQ(image.pixelColor(4, 10).green(), TreeStyle::green().green());
    const QColor blue = image.pixelColor(23, 10);
    EXPECT_GT(blue.blue(), 200);
    EXPECT_GT(blue.blue(), blue.red() + 100);
    const QColor ring = image.pixelColor(43, 10);
    EXPECT_EQ(ring.red(), ring.blue());
    EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::black));
}

}  // namespace
}  // namespace tarnwick
