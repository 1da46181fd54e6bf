// Agent automation on a real page offscreen: the snapshot's references,
// trusted clicks and keys, scripts with their failures and time-out, the
// capture of console lines from the page's first moment, screenshots, and
// the keyboard focus staying in the pane when the page's input widget is
// replaced.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <functional>

#include "BrowserTestWait.h"
#include "Support/TempFolder.h"
#include "Tarnwick/UI/Browser/BrowserPageScripts.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"

namespace tarnwick {
namespace {

using Result = BrowserPaneView::PageResult;
using World = BrowserPaneView::ScriptWorld;

using test::waitFor;

// The head script runs before the body is parsed, so its console line comes earlier than any
// element. The arrays sit on window, where only scripts in the page's world find them. The overlay
// fills the viewport but starts with pointer-events none, so clicks pass through it until a test
// switches it on.
constexpr const char* formPage = R"HTML(<html><head><title>Form</title><script>
console.log('early', 1);
window.keys = []; window.clicks = [];
document.addEventListener('keydown', e => keys.push(e.key + (e.shiftKey ? '+shift' : '')));
</script></head><body>
<h1>Sign in</h1>
<input type="text" id="name" placeholder="Name">
<button onclick="clicks.push(event.isTrusted)">Send  now</button>
<div style="display:none"><button>Hidden</button></div>
<button id="covered">Covered</button>
<div style="position:fixed;left:0;top:0;width:100%;height:100%;pointer-events:none"></div>
</body></html>)HTML";

// Shows one window with a browser pane and a line edit, and turns the pane's callbacks into return
// values by waiting for each answer. The line edit stands for the rest of the window: tests look
// at whether it gains or loses the keyboard focus.
class BrowserAutomationTest : public testing::Test {
protected:
    void SetUp() override {
        other->setGeometry(0, 0, 100, 30);
        pane->setGeometry(0, 40, 800, 600);
        window.resize(800, 640);
        window.show();
        window.activateWindow();
        // Typing and screenshots are refused for a pane that is not visible, so the tests cannot
        // start before the window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QUrl page(const std::string& name, const std::string& html) {
        return QUrl::fromLocalFile(QString::fromStdString(dir.write(name, html)));
    }
    bool load(const QUrl& url) {
        // The outer optional says whether an answer came, the inner one carries the error text. A
        // page counts as loaded when there is an answer without an error.
        std::optional<std::optional<QString>> answer;
        pane->gotoURL(url, [&](std::optional<QString> error) { answer = error; });
        return waitFor([&] { return answer.has_value(); }) && !answer->has_value();
    }
    Result run(const std::function<void(BrowserPaneView::PageCompletion)>& op) {
        std::optional<Result> result;
        op([&](const Result& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        // A missing answer becomes a failed result, so callers can compare the text without first
        // asking whether there is one.
        return result.value_or(Result{false, QStringLiteral("no answer")});
    }
    // The two worlds share the document but not their globals. A script that reads keys, clicks or
    // __twCap has to name World::page, while one that only touches elements can run in either.
    Result js(const QString& script, World world = World::client) {
        return run([&](auto done) { pane->runJS(script, world, done); });
    }
    // Declared before window and so destroyed after it: the files outlive the pane that shows
    // them.
    test::TempFolder dir;
    QWidget window;
    // Owned by window as its parent, as is the line edit, so neither is deleted here.
    BrowserPaneView* pane = new BrowserPaneView(true, &window);
    QLineEdit* other = new QLineEdit(&window);
};

TEST_F(BrowserAutomationTest, SnapshotNumbersVisibleElementsAndClicksThemTrusted) {
    ASSERT_TRUE(load(page("form.html", formPage)));
    // References count from e0 over the visible controls in page order: the input is e0, Send now
    // is e1 and Covered is e2. The heading is listed without a number, and the button under
    // display:none is left out and uses none up.
    const Result snap = js(browserscripts::snapshot());
    ASSERT_TRUE(snap.ok) << snap.text.toStdString();
    EXPECT_TRUE(snap.text.startsWith(QStringLiteral("url: file://"))) << snap.text.toStdString();
    EXPECT_TRUE(snap.text.contains(QStringLiteral("\ntitle: Form\n---\n"))) << snap.text.toStdString();
    EXPECT_TRUE(snap.text.contains(QStringLiteral("  h1 \"Sign in\""))) << snap.text.toStdString();
    EXPECT_TRUE(snap.text.contains(QStringLiteral("  [e0] input:text \"Name\""))) << snap.text.toStdString();
    // The markup has two spaces between the words, the snapshot one.
    EXPECT_TRUE(snap.text.contains(QStringLiteral("  [e1] button \"Send now\""))) << snap.text.toStdString();
    EXPECT_FALSE(snap.text.contains(QStringLiteral("Hidden")));

    // Puts the focus outside the pane first, or the check after the click could not tell whether
    // the click moved it.
    other->setFocus();
    ASSERT_TRUE(waitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(run([&](auto done) { pane->clickRef(QStringLiteral("e1"), done); }).text, QStringLiteral("clicked e1"));
    // isTrusted is false for events that a script dispatches, so [true] means exactly one click,
    // delivered as real input. The array is polled because the page may handle the click after
    // clickRef has answered.
    EXPECT_TRUE(waitFor([&] { return js(QStringLiteral("JSON.stringify(clicks)"), World::page).text == "[true]"; }));
    EXPECT_TRUE(other->hasFocus()) << "the click leaves the focus where the user had it";

    // Covered by an overlay, then removed from the page.
    js(QStringLiteral("document.querySelector('div[style*=fixed]').style.pointerEvents='auto'"));
    // With pointer-events set to auto the overlay takes the hit at the button's place, and the
    // click is refused instead of landing on the wrong element.
    EXPECT_EQ(run([&](auto done) { pane->clickRef(QStringLiteral("e2"), done); }).text,
              QStringLiteral("element is covered by another element — take a fresh browser.snapshot"));
    js(QStringLiteral("document.getElementById('covered').remove()"));
    // A number that was given out but whose element is gone gets a different answer from one never
    // given out, such as e7 below.
    EXPECT_EQ(run([&](auto done) { pane->clickRef(QStringLiteral("e2"), done); }).text,
              QStringLiteral("element left the DOM — take a fresh browser.snapshot"));
    EXPECT_EQ(run([&](auto done) { pane->clickRef(QStringLiteral("e7"), done); }).text,
              QStringLiteral("ref not found — take a fresh browser.snapshot"));

    // A new page has no references.
    ASSERT_TRUE(load(page("next.html", "<title>Next</title><button>x</button>")));
    EXPECT_EQ(run([&](auto done) { pane->clickRef(QStringLiteral("e1"), done); }).text,
              QStringLiteral("ref not found — take a fresh browser.snapshot"));
}

TEST_F(BrowserAutomationTest, BadReferencesAreRefusedAtOnce) {
    // The form is one small e and a short number, so five digits or a capital E fail too. No page
    // is loaded and nothing is waited for: the callback must have run by the time clickRef
    // returns.
    for (const char* ref : {"e", "e-1", "e10000", "E3", "x3"}) {
        std::optional<Result> result;
        pane->clickRef(QString::fromLatin1(ref), [&](const Result& r) { result = r; });
        ASSERT_TRUE(result) << ref;
        EXPECT_EQ(result->text, QStringLiteral("bad ref (use e0, e1, … from browser.snapshot)")) << ref;
    }
}

TEST_F(BrowserAutomationTest, TypedTextAndNamedKeysReachThePageAsKeyEvents) {
    ASSERT_TRUE(load(page("form.html", formPage)));
    ASSERT_TRUE(js(browserscripts::snapshot()).ok);
    // Clicking the input puts the caret there. typeText takes no reference, so the text goes to
    // whatever has the focus in the page.
    ASSERT_TRUE(run([&](auto done) { pane->clickRef(QStringLiteral("e0"), done); }).ok);
    EXPECT_EQ(run([&](auto done) { pane->typeText(QStringLiteral("Ab1!"), done); }).text,
              QStringLiteral("typed 4 chars"));
    EXPECT_TRUE(waitFor([&] { return js(QStringLiteral("document.getElementById('name').value")).text == "Ab1!"; }))
        << js(QStringLiteral("document.getElementById('name').value")).text.toStdString();
    // Four characters give four keydown events. A and ! carry the shift flag, and no separate
    // event for the Shift key itself shows up.
    EXPECT_EQ(js(QStringLiteral("keys.join(' ')"), World::page).text, QStringLiteral("A+shift b 1 !+shift"));

    EXPECT_EQ(run([&](auto done) { pane->pressKey(QStringLiteral("Enter"), done); }).text,
              QStringLiteral("pressed Enter"));
    EXPECT_TRUE(waitFor([&] { return js(QStringLiteral("keys[keys.length-1]"), World::page).text == "Enter"; }));
    // The list is in lower case, yet Enter was accepted above, so names match without regard to
    // case.
    EXPECT_EQ(
        run([&](auto done) { pane->pressKey(QStringLiteral("F5"), done); }).text,
        QStringLiteral("unknown key F5 (known: arrowdown, arrowleft, arrowright, arrowup, backspace, delete, end, "
                       "enter, esc, escape, home, pagedown, pageup, return, space, tab)"));

    pane->hide();
    EXPECT_EQ(run([&](auto done) { pane->typeText(QStringLiteral("x"), done); }).text,
              QStringLiteral("pane is not visible"));
}

TEST_F(BrowserAutomationTest, ScriptsAnswerTextFailuresAndTimeOuts) {
    ASSERT_TRUE(load(page("plain.html", "<title>Plain</title><p>hello</p>")));
    const struct {
        const char* script;
        bool ok;
        const char* text;
        World world = World::client;
    } cases[] = {
        {"'a' + 'b'", true, "ab"},
        {"({n: 1, s: 'x'})", true, "{\"n\":1,\"s\":\"x\"}"},
        {"'\\u0000ERR:boom'", false, "boom"},
        {"document.body.innerText", true, "hello"},
        // A script that does not parse names its syntax error, in either world.
        {"(while (true) {})", false, "SyntaxError: Unexpected token 'while'"},
        {"1 +", false, "SyntaxError: Unexpected token '}'", World::page},
        // It parses and runs, yet gives nothing back.
        {"void 0", false, "script failed (no result)"},
        {"(() => { throw new Error('x') })()", false, "script failed (no result)"},
    };
    for (const auto& c : cases) {
        // For "1 +" the message names a closing brace that the script does not contain: it belongs
        // to the code the script is wrapped in.
        const Result r = js(QString::fromUtf8(c.script), c.world);
        EXPECT_EQ(r.ok, c.ok) << c.script;
        EXPECT_EQ(r.text, QString::fromUtf8(c.text)) << c.script;
    }
    // The capture object lives in the page's world only.
    EXPECT_EQ(js(QStringLiteral("typeof window.__twCap")).text, QStringLiteral("undefined"));
    EXPECT_EQ(js(QStringLiteral("typeof window.__twCap"), World::page).text, QStringLiteral("object"));

    // A script still busy past the time-out answers once, with the time-out.
    pane->scriptTimeout = std::chrono::milliseconds(100);
    // The script keeps the page busy for 3000 ms against a time-out of 100 ms. The time-out
    // answers first, and the result that arrives later must not call back a second time.
    int answers = 0;
    QString first;
    pane->runJS(QStringLiteral("(function(){const e=Date.now()+3000; while(Date.now()<e){} return 'late'})()"),
                World::client, [&](const Result& r) {
                    if (answers++ == 0) first = r.text;
                });
    // Raised before the next script, which waits behind the busy one for nearly three seconds and
    // would otherwise time out itself.
    pane->scriptTimeout = std::chrono::milliseconds(60000);
    // The page runs scripts in order: the next answer comes after the late one.
    EXPECT_EQ(js(QStringLiteral("'after'")).text, QStringLiteral("after"));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(first, QStringLiteral("script timed out (10s)"));
}

TEST_F(BrowserAutomationTest, ConsoleIsCapturedFromThePagesFirstMoment) {
    ASSERT_TRUE(load(page("form.html", formPage)));
    js(QStringLiteral("for (let i = 0; i < 600; i++) console.warn('w' + i, 'x'.repeat(2100))"), World::page);
    const QString dump = js(QStringLiteral("__twCap.dumpConsole(null)"), World::page).text;
    const QStringList lines = dump.split(QLatin1Char('\n'));
    // The page's own early line and the 600 warnings make 601. The newest 500 are kept, which
    // leaves w100 to w599.
    EXPECT_EQ(lines.size(), 500);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("[warn] w100 "))) << lines.first().left(80).toStdString();
    // The filter is a pattern matched against the message alone: ^w599 finds its line although the
    // dump puts the time and level in front. jsStringLiteral gives an optional, hence the star,
    // and quotes the pattern for use inside the script.
    const QString filtered =
        js(QStringLiteral("__twCap.dumpConsole(%1)").arg(*BrowserPaneView::jsStringLiteral(QStringLiteral("^w599 "))),
           World::page)
            .text;
    EXPECT_EQ(filtered.count(QLatin1Char('\n')), 0);
    // The message is "w599 " and 2100 x, 2105 characters, cut to 2000. The other 20 are the
    // prefix: 12 for the time, 6 for [warn] and two spaces.
    EXPECT_LE(filtered.size(), 2000 + 20);

    // A second run of the capture script keeps the same object.
    js(browserscripts::capture(), World::page);
    EXPECT_TRUE(js(QStringLiteral("__twCap.dumpConsole('w599').length > 0"), World::page).text == "true");

    ASSERT_TRUE(load(page("early.html", "<script>console.log('before the load', 2)</script>")));
    // Anchored at both ends, so the dump has to be this line alone, with nothing left over from
    // the page before.
    EXPECT_TRUE(js(QStringLiteral("__twCap.dumpConsole(null)"), World::page)
                    .text.contains(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[log\\] "
                                                                     "before the load 2$"))));
}

TEST_F(BrowserAutomationTest, ScreenshotsOnlyOfAVisiblePage) {
    ASSERT_TRUE(load(page("red.html", "<body style='background:rgb(255,0,0)'></body>")));
    std::optional<std::optional<QByteArray>> png;
    pane->screenshotPNG([&](std::optional<QByteArray> data) { png = std::move(data); });
    // Nothing is waited for, so the callback must run before screenshotPNG returns. The first test
    // is for an answer, the second for an image in it.
    ASSERT_TRUE(png && *png);
    const QImage image = QImage::fromData(**png, "PNG");
    EXPECT_FALSE(image.isNull());
    pane->hide();
    // Cleared so that the first answer cannot pass for the second, which must come but hold no
    // image.
    png.reset();
    pane->screenshotPNG([&](std::optional<QByteArray> data) { png = std::move(data); });
    ASSERT_TRUE(png);
    EXPECT_FALSE(*png);
}

TEST_F(BrowserAutomationTest, AgentOpenSelectsATabAlreadyShowingThePage) {
    const QUrl a = page("a.html", "<title>A</title>");
    const QUrl b = page("b.html", "<title>B</title>");
    std::optional<std::optional<QString>> answer;
    pane->agentOpen(a, [&](auto error) { answer = error; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(pane->tabs().size(), 1u) << "a blank tab is used";
    answer.reset();
    pane->agentOpen(b, [&](auto error) { answer = error; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(pane->tabs().size(), 2u);
    answer.reset();
    // Differs from the first page only in its fragment, which does not make it another page: the
    // first tab is selected again and no third one opens.
    QUrl again = a;
    again.setFragment(QStringLiteral("top"));
    pane->agentOpen(again, [&](auto error) { answer = error; });
    ASSERT_TRUE(answer.has_value()) << "answered at once";
    EXPECT_EQ(pane->activeIndex(), 0);
    EXPECT_EQ(pane->tabs().size(), 2u);
}

// Another site gets another render process and so a new input widget; the
// old one is hidden while focused and Qt hands the focus to the next widget.
TEST_F(BrowserAutomationTest, FocusStaysInThePaneWhenANavigationReplacesThePageWidget) {
    ASSERT_TRUE(load(page("a.html", "<title>A</title><body>a</body>")));
    pane->webView()->setFocus();
    ASSERT_TRUE(waitFor([&] { return pane->isAncestorOf(QApplication::focusWidget()); }));
    // The web view hands its focus to the page's input widget as its proxy, so a changed proxy is
    // how the test sees the swap. The pointer is only compared, never followed, since the old
    // widget may be gone by then.
    QWidget* before = pane->webView()->focusProxy();
    // Refused: the error page has nothing to focus and the engine passes
    // the focus on as well.
    bool answered = false;
    pane->gotoURL(QUrl(QStringLiteral("http://127.0.0.1:1/")), [&](auto) { answered = true; });
    // Waits for the answer and the new widget together, as either may come first.
    ASSERT_TRUE(waitFor([&] { return answered && pane->webView()->focusProxy() != before; })) << "no new widget";
    // Polled because the focus may pass through another widget before the pane takes it back.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == pane->webView()->focusProxy(); }))
        << "focus went to " << (QApplication::focusWidget() ? "another widget" : "no widget");
    EXPECT_FALSE(other->hasFocus());

    // A hidden pane (its window tab left) does not pull the focus back.
    pane->hide();
    QCoreApplication::processEvents();  // the queued focus check runs
    EXPECT_FALSE(pane->isAncestorOf(QApplication::focusWidget()));
}

}  // namespace
}  // namespace tarnwick
