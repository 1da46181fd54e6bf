// The page side of find in page on small real pages, offscreen: what one
// query matches (blocks, skipped elements, hidden text, the 5000 cap),
// stepping with wrap-around, a search again when the page replaced the
// current match, the current match shown as the selection, and clearing that
// leaves the match selected.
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

TEST_F(BrowserFindTest, TheCurrentMatchIsTheSelectionUntilTheMatchesGo) {
    ASSERT_TRUE(load("<p>one <b>Two</b> three two</p>"));
    const auto selection = [&] { return run(QStringLiteral("String(getSelection())"), World::page).text; };
    EXPECT_EQ(find(QStringLiteral("two")), std::make_pair(2, 0));
    EXPECT_EQ(selection(), QStringLiteral("Two"));
    EXPECT_EQ(run(browserfind::selectionRequest()).text, QString()) << "the script's own selection is no query";
    EXPECT_EQ(step(1).second, 1);
    EXPECT_EQ(run(QStringLiteral("getSelection().anchorNode.parentNode.tagName"), World::page).text,
              QStringLiteral("P"))
        << "the second match is selected";
    EXPECT_EQ(find(QStringLiteral("none")).first, 0);
    EXPECT_EQ(selection(), QString()) << "no match: the script's selection goes";

    // A selection the person made is left alone.
    EXPECT_EQ(find(QStringLiteral("three")).first, 1);
    run(QStringLiteral("getSelection().selectAllChildren(document.querySelector('b'))"), World::page);
    run(browserfind::clearRequest(false));
    EXPECT_EQ(selection(), QStringLiteral("Two"));
}

}  // namespace
}  // namespace tarnwick
