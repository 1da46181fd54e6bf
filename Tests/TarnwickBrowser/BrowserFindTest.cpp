// The page side of find in page on small real pages, offscreen: what one
// query matches (blocks, skipped elements, hidden text, the 5000 cap),
// stepping with wrap-around, a search again when the page replaced the
// current match, every match marked in the page with the current one
// distinct, and clearing that restores the page's text and selects the match.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

#include "BrowserTestWait.h"
#include "Support/TempFolder.h"
#include "Tarnwick/UI/Browser/BrowserFindScript.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"

namespace tarnwick {
namespace {

using Result = BrowserPaneView::PageResult;
using World = BrowserPaneView::ScriptWorld;

using test::waitFor;

class BrowserFindTest : public testing::Test {
protected:
    void SetUp() override {
        pane.resize(800, 600);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    }
    bool load(const std::string& body) {
        const QUrl url = QUrl::fromLocalFile(
            QString::fromStdString(dir.write("p" + std::to_string(++pages) + ".html",
                                             "<html><head><title>T</title></head><body>" + body + "</body></html>")));
        std::optional<std::optional<QString>> answer;
        pane.gotoURL(url, [&](std::optional<QString> error) { answer = error; });
        return waitFor([&] { return answer.has_value(); }) && !answer->has_value();
    }
    Result run(const QString& script, World world = World::client) {
        std::optional<Result> result;
        pane.runJS(script, world, [&](const Result& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(Result{false, QStringLiteral("no answer")});
    }
    // {count, active} of an answer; {-2, -2} when it is not one.
    std::pair<int, int> counts(const Result& r) {
        const QJsonObject o = QJsonDocument::fromJson(r.text.toUtf8()).object();
        if (!r.ok || !o.contains(QStringLiteral("count"))) return {-2, -2};
        return {o.value(QStringLiteral("count")).toInt(), o.value(QStringLiteral("active")).toInt()};
    }
    std::pair<int, int> find(const QString& query) { return counts(run(*browserfind::findRequest(query))); }
    std::pair<int, int> step(int dir) { return counts(run(browserfind::stepRequest(dir))); }

    test::TempFolder dir;
    BrowserPaneView pane{true};
    int pages = 0;
};

TEST_F(BrowserFindTest, MatchesStayInsideOneBlockAndSkipHiddenAndForeignText) {
    const struct {
        const char* body;
        const char* query;
        int count;
    } cases[] = {
        {"<p>Foo   Bar</p>", "foo bar", 1},
        {"<p>foo\nbar</p>", "foo bar", 1},
        {"<p><a href='#'>foo</a> <b>bar</b></p>", "foo bar", 1},
        {"<p>foo<br>bar</p>", "foo bar", 0},
        {"<ul><li>foo</li><li>bar</li></ul>", "foo bar", 0},
        {"<p>foo</p>", "   ", 0},
        {"<p>a.b a+b</p>", "a.b", 1},
        {"<script>var x='needle'</script><style>/*needle*/</style><p>needle</p>", "needle", 1},
        {"<textarea>needle</textarea><select><option>needle</option></select><p>needle</p>", "needle", 1},
        {"<svg><text>needle</text></svg><math><mi>needle</mi></math><p>needle</p>", "needle", 1},
        {"<div id='__tw_x'><b>needle</b></div><p>needle</p>", "needle", 1},
        {"<div style='display:none'>needle</div><p>needle</p>", "needle", 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(load(c.body));
        EXPECT_EQ(find(QString::fromUtf8(c.query)).first, c.count) << c.body << " / " << c.query;
    }
    std::string many;
    for (int i = 0; i < 5100; ++i) many += "x ";
    ASSERT_TRUE(load("<p>" + many + "</p>"));
    EXPECT_EQ(find(QStringLiteral("x")).first, 5000);
}

TEST_F(BrowserFindTest, StepsWrapAndTheFirstCurrentMatchIsBelowTheViewportTop) {
    std::string body;
    for (int i = 0; i < 12; ++i) body += "<p style='margin:0 0 400px'>hit " + std::to_string(i) + "</p>";
    ASSERT_TRUE(load(body));
    EXPECT_EQ(find(QStringLiteral("HIT")), std::make_pair(12, 0));
    EXPECT_EQ(step(-1), std::make_pair(12, 11)) << "previous on the first goes to the last";
    EXPECT_GT(run(QStringLiteral("window.scrollY"), World::page).text.toDouble(), 0) << "the match is revealed";
    EXPECT_EQ(step(1), std::make_pair(12, 0)) << "next on the last goes to the first";
    EXPECT_EQ(step(1), std::make_pair(12, 1));
    run(QStringLiteral("window.scrollTo(0, 5 * 418)"), World::page);
    EXPECT_EQ(find(QStringLiteral("hit")).second, 5);

    // The page replaces the current match's element: the step searches again.
    run(QStringLiteral("document.body.innerHTML = '<p>hit once</p>'"), World::page);
    EXPECT_EQ(step(1), std::make_pair(1, 0));
    ASSERT_TRUE(load("<p>nothing</p>"));
    EXPECT_EQ(step(1), std::make_pair(0, -1)) << "a fresh document has no matches";
}

TEST_F(BrowserFindTest, ClearingSelectsTheCurrentMatchAndSelectionIsOneTrimmedLine) {
    ASSERT_TRUE(load("<p>alpha beta alpha</p>"));
    EXPECT_EQ(find(QStringLiteral("alpha")), std::make_pair(2, 0));
    EXPECT_EQ(step(1).second, 1);
    run(browserfind::clearRequest(true));
    EXPECT_EQ(run(QStringLiteral("String(getSelection())"), World::page).text, QStringLiteral("alpha"));
    EXPECT_EQ(run(browserfind::selectionRequest()).text, QStringLiteral("alpha"));
    EXPECT_EQ(step(1), std::make_pair(0, -1)) << "cleared";
    run(QStringLiteral("getSelection().selectAllChildren(document.body)"), World::page);
    EXPECT_EQ(run(browserfind::selectionRequest()).text, QStringLiteral("alpha beta alpha"));
}

TEST_F(BrowserFindTest, EveryMatchIsMarkedTheCurrentOneDistinctAndThePageIsWholeAfter) {
    std::string body = "<p>The cat and <a href='#'>th</a>e dog</p>";
    for (int i = 0; i < 10; ++i) body += "<p>the line " + std::to_string(i) + "</p>";
    body += "<p>pear</p><textarea>the</textarea>";
    ASSERT_TRUE(load(body));
    const QString before = run(QStringLiteral("document.body.innerHTML"), World::page).text;
    const QString nodes = QStringLiteral(
        "(function(){ const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT); let n = 0;"
        " while (w.nextNode()) ++n; return String(n); })()");
    const QString textNodes = run(nodes, World::page).text;
    // {matches marked, of them current, text of the current one}.
    // {marking spans, text of the current match}.
    const auto marks = [&] {
        const QString all = run(QStringLiteral("String(document.querySelectorAll('span.tw-find, "
                                               "span.tw-find-active').length)"),
                                World::page)
                                .text;
        const QString current = run(QStringLiteral("[...document.querySelectorAll('span.tw-find-active')]"
                                                   ".map(s => s.textContent).join('')"),
                                    World::page)
                                    .text;
        return std::make_pair(all, current);
    };
    EXPECT_EQ(find(QStringLiteral("the")), std::make_pair(12, 0));
    // "th" + "e" across a link is one match in two spans.
    EXPECT_EQ(marks(), std::make_pair(QStringLiteral("13"), QStringLiteral("The")));
    EXPECT_EQ(run(QStringLiteral("getComputedStyle(document.querySelector('span.tw-find-active')).backgroundColor"),
                  World::page)
                  .text,
              QStringLiteral("rgb(255, 154, 46)"));
    EXPECT_EQ(
        run(QStringLiteral("getComputedStyle(document.querySelector('span.tw-find')).backgroundColor"), World::page)
            .text,
        QStringLiteral("rgb(255, 232, 107)"));
    EXPECT_EQ(step(1).second, 1);
    EXPECT_EQ(marks(), std::make_pair(QStringLiteral("13"), QStringLiteral("the")));
    EXPECT_EQ(run(QStringLiteral("document.querySelectorAll('span.tw-find-active').length"), World::page).text,
              QStringLiteral("2"))
        << "both pieces of the split match are current";

    // A new search takes the old marks away before it marks its own.
    EXPECT_EQ(find(QStringLiteral("line 3")), std::make_pair(1, 0));
    EXPECT_EQ(marks(), std::make_pair(QStringLiteral("1"), QStringLiteral("line 3")));
    EXPECT_EQ(find(QStringLiteral("nothing here")).first, 0);
    EXPECT_EQ(marks().first, QStringLiteral("0"));

    // Closing leaves the page's own nodes as they were, the match selected.
    EXPECT_EQ(find(QStringLiteral("the")).first, 12);
    EXPECT_EQ(step(-1).second, 11);
    run(browserfind::clearRequest(true));
    EXPECT_EQ(marks().first, QStringLiteral("0"));
    EXPECT_EQ(run(QStringLiteral("document.body.innerHTML"), World::page).text, before);
    EXPECT_EQ(run(nodes, World::page).text, textNodes) << "split text nodes are joined again";
    EXPECT_EQ(run(QStringLiteral("String(getSelection())"), World::page).text, QStringLiteral("the"));
    EXPECT_EQ(run(QStringLiteral("getSelection().anchorNode.parentNode.textContent"), World::page).text,
              QStringLiteral("the line 9"));
    EXPECT_EQ(find(QStringLiteral("the")).first, 12) << "the joined page is found again the same";
}

}  // namespace
}  // namespace tarnwick
