// The find bar of a browser pane on small pages, offscreen: typing searches
// at each key, Return and Shift+Return step with wrap-around, Escape closes
// leaving the match selected and the keyboard in the page, the chords and
// menu commands, seeding from a one-line selection, a search again after a
// tab switch or a navigation, and answers of an older page dropped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "BrowserTestWait.h"
#include "Support/TempFolder.h"
#include "Tarnwick/UI/Browser/BrowserFindBar.h"
#include "Tarnwick/UI/Browser/BrowserPaneFind.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"
#include "Tarnwick/UI/Controls/HoverIconButton.h"

namespace tarnwick {
namespace {

using Result = BrowserPaneView::PageResult;
using World = BrowserPaneView::ScriptWorld;
using test::waitFor;

constexpr auto command = Qt::ControlModifier | Qt::ShiftModifier;

class BrowserFindBarTest : public testing::Test {
protected:
    void SetUp() override {
        other->setGeometry(0, 0, 100, 30);
        pane->setGeometry(0, 40, 800, 600);
        window.resize(800, 640);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QUrl page(const std::string& body) {
        return QUrl::fromLocalFile(
            QString::fromStdString(dir.write("p" + std::to_string(++pages) + ".html",
                                             "<html><head><title>T</title></head><body>" + body + "</body></html>")));
    }
    bool load(const std::string& body) {
        std::optional<std::optional<QString>> answer;
        pane->gotoURL(page(body), [&](std::optional<QString> error) { answer = error; });
        return waitFor([&] { return answer.has_value(); }) && !answer->has_value();
    }
    Result js(const QString& script, World world = World::page) {
        std::optional<Result> result;
        pane->runJS(script, world, [&](const Result& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(Result{false, QStringLiteral("no answer")});
    }
    BrowserFindBar* bar() const { return pane->findBar(); }
    QLineEdit* field() const { return bar()->field(); }
    QString count() const { return bar()->countText(); }
    bool countBecomes(const QString& text) {
        return waitFor([&] { return count() == text; });
    }
    // Answers come back in the order the page got the requests: once this
    // one is back, every search sent before it has been answered.
    void settle() { EXPECT_TRUE(js(QStringLiteral("1"), World::client).ok); }
    bool webFocused() const {
        QWidget* focus = QApplication::focusWidget();
        return focus && pane->webView()->isAncestorOf(focus);
    }
    static std::string hits(int n) {
        std::string body;
        for (int i = 0; i < n; ++i) body += "<p style='margin:0 0 300px'>hit " + std::to_string(i) + "</p>";
        return body;
    }

    test::TempFolder dir;
    int pages = 0;
    QWidget window;
    BrowserPaneView* pane = new BrowserPaneView(true, &window);
    QLineEdit* other = new QLineEdit(&window);
};

TEST_F(BrowserFindBarTest, TypingSearchesReturnStepsAndEscapeLeavesTheMatchSelected) {
    ASSERT_TRUE(load(hits(12)));
    pane->webView()->setFocus();
    ASSERT_TRUE(waitFor([&] { return webFocused(); }));
    EXPECT_FALSE(bar()->shown());
    EXPECT_EQ(bar()->height(), 0);
    EXPECT_FALSE(pane->handlesKey(Qt::Key_G, command)) << "next belongs to the menu while the bar is hidden";

    ASSERT_TRUE(pane->runKey(Qt::Key_F, command));
    EXPECT_TRUE(bar()->shown());
    EXPECT_EQ(bar()->height(), BrowserFindBar::shownHeight);
    EXPECT_EQ(pane->findButton()->baseBackground(), QColor(10, 132, 255));
    ASSERT_TRUE(waitFor([&] { return field()->hasFocus(); }));

    QTest::keyClicks(field(), QStringLiteral("HIT"));
    ASSERT_TRUE(countBecomes(QStringLiteral("1 of 12"))) << count().toStdString();
    const struct {
        Qt::KeyboardModifiers mods;
        const char* expected;
    } steps[] = {
        {Qt::NoModifier, "2 of 12"},
        {Qt::ShiftModifier, "1 of 12"},
        {Qt::ShiftModifier, "12 of 12"},
        {Qt::NoModifier, "1 of 12"},
    };
    for (const auto& s : steps) {
        QTest::keyClick(field(), Qt::Key_Return, s.mods);
        EXPECT_TRUE(countBecomes(QString::fromUtf8(s.expected))) << s.expected << " got " << count().toStdString();
    }
    ASSERT_TRUE(pane->handlesKey(Qt::Key_G, command));
    pane->runKey(Qt::Key_G, command | Qt::AltModifier);
    EXPECT_TRUE(countBecomes(QStringLiteral("12 of 12"))) << count().toStdString();
    pane->runKey(Qt::Key_G, command);
    EXPECT_TRUE(countBecomes(QStringLiteral("1 of 12"))) << count().toStdString();

    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(bar()->shown());
    EXPECT_EQ(bar()->height(), 0);
    EXPECT_TRUE(count().isEmpty());
    EXPECT_FALSE(pane->findButton()->baseBackground().has_value());
    EXPECT_TRUE(waitFor([&] { return webFocused(); })) << "the keyboard goes back to the page";
    EXPECT_TRUE(waitFor([&] { return js(QStringLiteral("String(getSelection())")).text == QStringLiteral("hit"); }));
    EXPECT_EQ(field()->text(), QStringLiteral("HIT")) << "the query is kept for the next opening";

    // Find Next with the bar hidden opens it; the one-line selection "hit"
    // becomes the query.
    pane->performFindPanelAction(2);
    EXPECT_TRUE(bar()->shown());
    EXPECT_TRUE(waitFor([&] { return field()->text() == QStringLiteral("hit"); })) << field()->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return count().endsWith(QStringLiteral(" of 12")); })) << count().toStdString();

    // The toolbar button closes it.
    pane->findButton()->click();
    EXPECT_FALSE(bar()->shown());
}

TEST_F(BrowserFindBarTest, BlankQueriesNoMatchesAndAMultiLineSelection) {
    ASSERT_TRUE(load("<p>alpha beta</p><p>gamma</p>"));
    pane->performFindPanelAction(1);
    ASSERT_TRUE(bar()->shown());
    const struct {
        const char* typed;
        const char* count;
    } cases[] = {
        {"   ", "No matches"},  // sent, and the page finds no word
        {"zzz", "No matches"},
        {"beta", "1 of 1"},
        {"", ""},  // emptied without asking the page
    };
    for (const auto& c : cases) {
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
        QTest::keyClicks(field(), QString::fromUtf8(c.typed));
        settle();
        EXPECT_EQ(count(), QString::fromUtf8(c.count)) << "'" << c.typed << "'";
    }
    QTest::keyClicks(field(), QStringLiteral("beta"));
    ASSERT_TRUE(countBecomes(QStringLiteral("1 of 1")));

    // Closed from outside the pane: the keyboard stays where it was.
    other->setFocus();
    ASSERT_TRUE(waitFor([&] { return other->hasFocus(); }));
    bar()->closeButton()->click();
    EXPECT_FALSE(bar()->shown());
    EXPECT_TRUE(other->hasFocus());

    // A selection over two blocks is not a query: the old one is searched again.
    js(QStringLiteral("getSelection().selectAllChildren(document.body)"));
    pane->performFindPanelAction(1);
    EXPECT_TRUE(countBecomes(QStringLiteral("1 of 1"))) << count().toStdString();
    EXPECT_EQ(field()->text(), QStringLiteral("beta"));
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(field()->selectedText(), QStringLiteral("beta")) << "reopening selects the query";
}

TEST_F(BrowserFindBarTest, TabSwitchAndNavigationSearchAgainAndOlderAnswersAreDropped) {
    ASSERT_TRUE(load("<p>hit hit hit</p>"));
    pane->performFindPanelAction(1);
    QTest::keyClicks(field(), QStringLiteral("hit"));
    ASSERT_TRUE(countBecomes(QStringLiteral("1 of 3")));

    pane->openLinkInNewTab(page("<p>hit hit</p>"), true);
    EXPECT_TRUE(countBecomes(QStringLiteral("1 of 2"))) << count().toStdString();
    pane->selectTab(0);
    EXPECT_TRUE(countBecomes(QStringLiteral("1 of 3"))) << count().toStdString();

    ASSERT_TRUE(load(hits(5)));
    EXPECT_TRUE(countBecomes(QStringLiteral("1 of 5"))) << count().toStdString();

    // The page generation moves while a search is in flight: its answer is
    // void. A later script's answer shows the page has answered by then.
    field()->setText(QStringLiteral("zzz"));
    pane->setDevice(pane->device(), false, false);
    settle();
    EXPECT_EQ(count(), QStringLiteral("1 of 5"));
}

TEST_F(BrowserFindBarTest, CountLabelReadsOnlyWellFormedAnswers) {
    pane->performFindPanelAction(1);
    const struct {
        Result answer;
        const char* label;
    } cases[] = {
        {{true, R"({"count":12,"active":2})"}, "3 of 12"},
        {{true, R"({"count":12})"}, "0 of 12"},
        {{true, R"({"count":0,"active":-1})"}, "No matches"},
        {{true, R"({"count":"12","active":2})"}, ""},
        {{true, R"({"count":1.5})"}, ""},
        {{true, R"([12, 2])"}, ""},
        {{false, R"({"count":12,"active":2})"}, ""},
        {{true, "script timed out (10s)"}, ""},
    };
    for (const auto& c : cases) {
        bar()->setCount(QStringLiteral("before"));
        pane->paneFind().applyFindResult(c.answer);
        EXPECT_EQ(count(), QString::fromUtf8(c.label)) << c.answer.text.toStdString();
    }
}

}  // namespace
}  // namespace tarnwick
