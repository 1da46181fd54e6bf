// A pane's drawing path and the driver's renderer commands offscreen, where
// the platform may have no OpenGL: the QPainter fallback, the key latency
// probe against a live shell, and a probe whose pane closes under it.
#include <algorithm>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "Ansiloom/View/GLTerminalSurface.h"
#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/Panes/RendererChoice.h"
#include "Tarnwick/Core/TestDriver/TestDriver.h"
#include "Tarnwick/Driver/KeyLatencyProbe.h"
#include "Tarnwick/Driver/TestDriverCommands.h"
#include "Tarnwick/UI/Panes/Pane.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalPaneBody.h"
#include "Tarnwick/UI/Panes/Terminal/TerminalShellStart.h"
#include "Tarnwick/UI/Splits/Session.h"
#include "Tarnwick/UI/Terminal/SuggestingTerminalView.h"
#include "Tarnwick/UI/Window/TerminalWindowController.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using Session = TerminalWindowController::Session;
using test::ScopedEnv;

// This is an upper limit, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int shellWaitMs = 10000;

// A terminal pane with a live shell in a shown window. Members are destroyed in reverse order, so
// the window outlives the session and the pane whose content it displays.
struct ShownPane {
    ShownPane() {
        session = std::make_shared<Session>(nullptr, std::nullopt, false);
        pane = Pane::make(session.get(), Pane::Content::terminal);
        session->adopt(pane);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(session->contentView());
        window.resize(700, 400);
        pane->terminal()->shell().startShell(std::nullopt);
        window.show();
    }
    ~ShownPane() {
        // A test may already have shut down and released the pane itself, hence the null check.
        if (pane) pane->shutdown();
        session.reset();
    }
    // Valid only while the pane is held; after pane.reset() there is nothing to dereference.
    SuggestingTerminalView& view() const { return *TerminalPaneBody::viewOf(*pane); }
    bool screenHas(const std::string& text) const {
        bool found = false;
        // The rows are read inside withTerminalState because the view may be drawing from a render
        // thread. Each row is searched by itself, so text wrapped over two rows is not found.
        view().withTerminalState([&] {
            auto& t = view().getTerminal();
            for (int row = 0; row < t.rows() && !found; ++row)
                if (auto* line = t.getLine(row)) found = line->translateToString(true).find(text) != std::string::npos;
        });
        return found;
    }
    // Naming the base class calls TerminalView's own send, even if the suggesting view overrides
    // it.
    void type(const std::string& text) const { view().TerminalView::send(text); }

    QWidget window;
    std::shared_ptr<Session> session;
    std::shared_ptr<Pane> pane;
};

// The probe returns a value when OpenGL cannot be used, so an empty result means it is available.
bool glAvailable() { return !ansiloom::view::probeOpenGL().has_value(); }

TEST(PaneRenderer, PanesFollowTheRendererSettingAndDrawWithoutGL) {
    struct Case {
        const char* renderer;
        bool wantsGL;
    };
    // "auto" asks the GL implementation once: offscreen there is none, on a
    // virtual X server it is software; either way QPainter.
    const bool autoWantsGL = panes::decideAutoRenderer(ansiloom::view::openGLRendererName()).gpu;
    for (const Case c : {Case{"gpu", true}, Case{"cpu", false}, Case{"auto", autoWantsGL}}) {
        SCOPED_TRACE(c.renderer);
        // The variable must be set before the pane is built. Being declared first, it is also
        // restored only after the pane is gone.
        ScopedEnv env("TARNWICK_RENDERER", c.renderer);
        ShownPane p;
        // Without a 3.3 core context the pane stays on QPainter.
        EXPECT_EQ(p.view().isUsingGLRenderer(), c.wantsGL && glAvailable());
        EXPECT_EQ(p.view().usesRenderThread(), c.wantsGL && glAvailable());
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.view().process().running(); }, shellWaitMs));
        // The shell echoes the typed line with the sum unsolved, so draw-42 can appear only in the
        // command's output. That proves the shell ran it and the pane received the result.
        p.type("echo draw-$((6*7))\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.screenHas("draw-42"); }, shellWaitMs));
        // Asking again changes nothing and never blanks the pane.
        const int before = p.view().framesDrawn();
        p.pane->terminal()->applyRendererSetting("settings");
        p.view().update();
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.view().framesDrawn() > before; }, shellWaitMs));
    }
}

// Sends the request as JSON text, so the driver's parsing is exercised as well.
json ask(TestDriver& driver, json request) { return driver.handle(request.dump()); }

TEST(PaneRenderer, KeyLatencyCommandsAndProbe) {
    TestDriver driver;
    registerRendererCommands(driver);
    // Before any probe (the first probe of this program starts below).
    EXPECT_EQ(ask(driver, {{"cmd", "keyLatencyResult"}}), json({{"error", "not started"}}));
    EXPECT_EQ(ask(driver, {{"cmd", "keyLatency"}, {"id", "no-such-pane"}}), json({{"error", "pane not found"}}));
    EXPECT_EQ(ask(driver, {{"cmd", "setRenderer"}, {"value", "metal"}}),
              json({{"error", "value must be auto|gpu|cpu"}}));

    {
        SCOPED_TRACE("clamped counts; the first key goes out before the reply");
        // Every new probe replaces the current one. Holding them all here lets the test check the
        // earlier ones after their pane has closed.
        std::vector<std::shared_ptr<KeyLatencyProbe>> started;
        {
            ShownPane q;
            ASSERT_TRUE(QTest::qWaitFor([&] { return q.view().process().running(); }, shellWaitMs));
            struct Case {
                json count;
                int started;
            };
            // Counts are held between 1 and 200: 0 becomes 1 and 500 becomes 200. A missing count,
            // or one that is not a number such as the string "7", gives 30.
            for (const Case& c : {Case{0, 1}, Case{500, 200}, Case{nullptr, 30}, Case{"7", 30}}) {
                json request = {{"cmd", "keyLatency"}, {"id", q.pane->dragID()}};
                if (!c.count.is_null()) request["count"] = c.count;
                EXPECT_EQ(ask(driver, request), json({{"ok", true}, {"started", c.started}})) << c.count;
                started.push_back(KeyLatencyProbe::current());
                const json running = ask(driver, {{"cmd", "keyLatencyResult"}});
                EXPECT_EQ(running["done"], false);
                // The result is asked for straight after the reply, without waiting, so a progress
                // of 1 means the first key had already gone out.
                EXPECT_EQ(running["progress"], 1);
                EXPECT_EQ(running["count"], c.started);
            }
        }
        // The pane is gone: every probe still typing into it ends.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(started.begin(), started.end(), [](auto& p) { return p->done(); }); },
            shellWaitMs));
    }

    ShownPane p;
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.view().process().running(); }, shellWaitMs));
    const std::string id = p.pane->dragID();
    {
        SCOPED_TRACE("echoed keys fill key-to-model; without GL nothing is submitted or presented");
        // The earlier probes ended with their own pane, so this run has a fresh shell to itself
        // and each of its three keys should be echoed without a timeout.
        ASSERT_EQ(ask(driver, {{"cmd", "keyLatency"}, {"id", id}, {"count", 3}})["started"], 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return KeyLatencyProbe::current()->done(); }, shellWaitMs));
        const json r = ask(driver, {{"cmd", "keyLatencyResult"}});
        EXPECT_EQ(r["progress"], 3);
        EXPECT_EQ(r["timeouts"], 0);
        EXPECT_EQ(r["keyToModelMs"]["n"], 3);
        // Where OpenGL does work these figures depend on the machine, so they are checked only for
        // the QPainter path.
        if (!p.view().isUsingGLRenderer()) {
            EXPECT_EQ(r["keyToPresentMs"], json({{"n", 0}}));
            EXPECT_EQ(r["keyToSubmitMs"], json({{"n", 0}}));
            EXPECT_EQ(r["metal"], false);
            // The report is const, and reading a missing key from a const json object is not
            // allowed. The key must therefore be present, with null as its value.
            EXPECT_EQ(r["kicks"], nullptr);
        }
    }
    {
        SCOPED_TRACE("the pane closes mid-run: the probe ends and its report stays readable");
        ask(driver, {{"cmd", "keyLatency"}, {"id", id}, {"count", 50}});
        // The run of 50 keys is still under way here. Releasing the pane and the session as well
        // leaves the test holding neither, and the probe has to end by itself.
        p.pane->shutdown();
        p.pane.reset();
        p.session.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return KeyLatencyProbe::current()->done(); }, shellWaitMs));
        const json r = ask(driver, {{"cmd", "keyLatencyResult"}});
        EXPECT_EQ(r["done"], true);
        // Fewer than 50 keys sent shows that the probe stopped early and did not run to its end.
        EXPECT_LT(r["progress"].get<int>(), 50);
    }
}

}  // namespace
}  // namespace tarnwick
