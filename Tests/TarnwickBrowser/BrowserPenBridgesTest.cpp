// The pen bridges on small real pages, offscreen: scroll offsets reported
// by the page reach the pane through "twPenScroll" and re-probe a resting
// pointer in comment mode; the cursor kind reaches every frame, and a page
// or frame that starts later asks "twPenCursor" for it; the scrollbar
// overlay hides the page's bars and draws a thumb that fades.
#include <gtest/gtest.h>

#include <QTest>

#include "BrowserTestWait.h"
#include "Support/TempFolder.h"
#include "Tarnwick/UI/Browser/BrowserPanePointing.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"

namespace tarnwick {
namespace {

using Result = BrowserPaneView::PageResult;
using World = BrowserPaneView::ScriptWorld;
using test::waitFor;

const std::string tallPage = "<div style='height:3000px'>tall</div>";
// A same-origin frame, so the page's own world can read its cursor.
const std::string framedPage = "<p>top</p><iframe srcdoc='<p>inner</p>'></iframe>";

class BrowserPenBridgesTest : public testing::Test {
protected:
    void SetUp() override {
        pane.resize(800, 600);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        pane.pointing().uptime = [this] { return clock; };
    }
    bool load(const std::string& body) {
        const QUrl url = QUrl::fromLocalFile(
            QString::fromStdString(dir.write("p" + std::to_string(++pages) + ".html",
                                             "<html><head><title>T</title></head><body>" + body + "</body></html>")));
        std::optional<std::optional<QString>> answer;
        pane.gotoURL(url, [&](std::optional<QString> error) { answer = error; });
        return waitFor([&] { return answer.has_value(); }) && !answer->has_value();
    }
    QString run(const QString& script, World world = World::page) {
        std::optional<Result> result;
        pane.runJS(script, world, [&](const Result& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result && result->ok ? result->text : QStringLiteral("error: ") + result.value_or(Result{}).text;
    }
    QString cursor(const QString& window = QStringLiteral("window")) {
        return run(QStringLiteral("(w => w.getComputedStyle(w.document.body).cursor)(%1)").arg(window));
    }
    bool cursorBecomes(const QString& kind, const QString& window = QStringLiteral("window")) {
        return waitFor([&] { return cursor(window) == kind; }, 5000);
    }

    test::TempFolder dir;
    BrowserPaneView pane{true};
    double clock = 100;
    int pages = 0;
};

TEST(BrowserPenCursorScript, KindsBecomeStringLiterals) {
    const struct {
        QString kind, script;
    } cases[] = {
        {QStringLiteral("crosshair"),
         QStringLiteral("window.__twPenCursor ? (__twPenCursor.set(\"crosshair\"), 'ok') : 'none'")},
        {QString(), QStringLiteral("window.__twPenCursor ? (__twPenCursor.set(\"\"), 'ok') : 'none'")},
        // Quotes and line ends stay inside the literal.
        {QStringLiteral("a\"),x(\n"),
         QStringLiteral("window.__twPenCursor ? (__twPenCursor.set(\"a\\\"),x(\\n\"), 'ok') : 'none'")},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserPaneView::penCursorScript(c.kind), c.script) << c.kind.toStdString();
}

TEST_F(BrowserPenBridgesTest, ScrollOffsetsReachThePaneAndANewPageStartsAtZero) {
    ASSERT_TRUE(load(tallPage));
    EXPECT_FALSE(pane.penScrollSeen());
    run(QStringLiteral("window.scrollTo(0, 640); 0"));
    ASSERT_TRUE(waitFor([&] { return pane.penScroll() == QPointF(0, 640); })) << pane.penScroll().y();
    EXPECT_TRUE(pane.penScrollSeen());
    const int epoch = pane.penEpoch();
    ASSERT_TRUE(load(tallPage));
    EXPECT_GT(pane.penEpoch(), epoch);
    EXPECT_EQ(pane.penScroll(), QPointF(0, 0));
}

TEST_F(BrowserPenBridgesTest, ChangedOffsetsReprobeTheRestingPointerOnlyInCommentMode) {
    ASSERT_TRUE(load(tallPage));
    BrowserPanePointing& pointing = pane.pointing();
    // Outside comment mode the offsets are only recorded.
    pointing.inspectLastHover = QPointF(40, 40);
    pane.penScrollChanged({0, 10});
    EXPECT_EQ(pane.penScroll(), QPointF(0, 10));
    EXPECT_EQ(pointing.inspectSeq, 0);

    pointing.setCommentMode(true);
    pointing.inspectHover(QPointF(40, 40));
    ASSERT_EQ(pointing.inspectSeq, 1);
    // Within the probe interval, yet a changed offset probes at once.
    clock += 0.005;
    pane.penScrollChanged({0, 20});
    EXPECT_EQ(pointing.inspectSeq, 2);
    clock += 0.005;
    pane.penScrollChanged({0, 20});
    EXPECT_EQ(pointing.inspectSeq, 2) << "the same offsets probe again";
    pointing.setCommentMode(false);
}

TEST_F(BrowserPenBridgesTest, CursorReachesEveryFrameAndPagesThatStartLater) {
    ASSERT_TRUE(load(framedPage));
    ASSERT_TRUE(waitFor([&] {
        return run(QStringLiteral("frames.length && frames[0].document.body ? 1 : 0")) == QStringLiteral("1");
    }));
    EXPECT_EQ(cursor(), QStringLiteral("auto"));
    // Counts the page's calls: the same kind twice runs the script once.
    run(QStringLiteral("(() => { const s = __twPenCursor.set; window.__calls = 0;"
                       " __twPenCursor.set = (k) => { __calls++; return s(k); }; return 0; })()"),
        World::client);
    pane.pointing().setCommentMode(true);
    pane.setPenCursorCSS(QStringLiteral("crosshair"));
    EXPECT_TRUE(cursorBecomes(QStringLiteral("crosshair")));
    EXPECT_TRUE(cursorBecomes(QStringLiteral("crosshair"), QStringLiteral("frames[0]")));
    EXPECT_EQ(run(QStringLiteral("window.__calls"), World::client), QStringLiteral("1"));

    // A frame added now asks for the kind as it starts.
    run(
        QStringLiteral("(() => { const f = document.createElement('iframe'); f.srcdoc = '<p>late</p>';"
                       " document.body.appendChild(f); return 0; })()"));
    EXPECT_TRUE(cursorBecomes(QStringLiteral("crosshair"), QStringLiteral("frames[1]")));
    // A kind outside the list, posted by the page, turns the frame's off.
    run(QStringLiteral("frames[0].postMessage({__twPenCursor: 'wait'}, '*'); 0"));
    EXPECT_TRUE(cursorBecomes(QStringLiteral("auto"), QStringLiteral("frames[0]")));

    // The next page asks too.
    ASSERT_TRUE(load(tallPage));
    EXPECT_TRUE(cursorBecomes(QStringLiteral("crosshair")));
    pane.pointing().setCommentMode(false);
    EXPECT_EQ(pane.penCursorCSS(), QString());
    EXPECT_TRUE(cursorBecomes(QStringLiteral("auto")));
}

TEST_F(BrowserPenBridgesTest, ScrollbarOverlayDrawsAFadingThumbOnlyForWhatScrolls) {
    ASSERT_TRUE(load(tallPage));
    // No bar of the page's own takes width.
    EXPECT_EQ(run(QStringLiteral("window.innerWidth - document.documentElement.clientWidth")), QStringLiteral("0"));
    EXPECT_EQ(run(QStringLiteral("document.getElementById('__tw_scroll_thumb') ? 1 : 0")), QStringLiteral("0"));
    const QString thumb = QStringLiteral(
        "(t => t ? [t.style.opacity, parseFloat(t.style.top), parseFloat(t.style.height), innerHeight].join() : 'none')"
        "(document.getElementById('__tw_scroll_thumb'))");
    run(QStringLiteral("window.scrollTo(0, 1e6); 0"));
    ASSERT_TRUE(waitFor([&] { return run(thumb).startsWith(QStringLiteral("1,")); })) << run(thumb).toStdString();
    // At the end of the page the thumb ends 2 pixels above the window's bottom.
    const QStringList at = run(thumb).split(QLatin1Char(','));
    ASSERT_EQ(at.size(), 4);
    EXPECT_GE(at[2].toDouble(), 24);
    EXPECT_NEAR(at[1].toDouble() + at[2].toDouble(), at[3].toDouble() - 2, 0.5);
    EXPECT_TRUE(waitFor([&] { return run(thumb).startsWith(QStringLiteral("0,")); }, 3000)) << "the thumb fades";

    // A page that does not scroll never shows one, even for a scroll event.
    ASSERT_TRUE(load("<p>short</p>"));
    run(QStringLiteral("document.dispatchEvent(new Event('scroll')); 0"));
    EXPECT_EQ(run(thumb), QStringLiteral("none"));
}

}  // namespace
}  // namespace tarnwick
