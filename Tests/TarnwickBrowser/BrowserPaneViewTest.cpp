#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <functional>

#include "Support/TempFolder.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Panes/SavedLayoutJSON.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Browser/BrowserDragSuspension.h"
#include "Tarnwick/UI/Browser/BrowserPaneContent.h"
#include "Tarnwick/UI/Browser/BrowserPaneView.h"
#include "Tarnwick/UI/Browser/BrowserTabStrip.h"
#include "Tarnwick/UI/Browser/BrowserWebView.h"

namespace tarnwick {
namespace {

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QTest::qWait(20);
    return done();
}

class BrowserPaneViewTest : public testing::Test {
protected:
    void SetUp() override {
        pane.resize(800, 700);
        pane.show();
    }
    QString page(const std::string& name, const std::string& title) {
        return QString::fromStdString("file://" +
                                      dir.write(name, "<html><head><title>" + title + "</title></head><body>x</body>"));
    }
    test::TempFolder dir;
    BrowserPaneView pane{true};
};

TEST_F(BrowserPaneViewTest, TabsStopAtTwelveAndClosingKeepsOne) {
    EXPECT_EQ(pane.tabs().size(), 1u);
    EXPECT_EQ(pane.tabTitle(0), QStringLiteral("Browser"));
    for (int i = 0; i < 14; ++i) pane.openBlankTab();
    EXPECT_EQ(pane.tabs().size(), 12u);
    EXPECT_EQ(pane.activeIndex(), 11);
    pane.selectTab(5);
    BrowserWebView* next = pane.tabs()[6];
    pane.closeTab(5);
    EXPECT_EQ(pane.webView(), next);
    pane.closeTab(99);
    EXPECT_EQ(pane.tabs().size(), 11u);
    EXPECT_TRUE(pane.handlesKey(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));
    while (pane.tabs().size() > 1) pane.closeTab(0);
    EXPECT_FALSE(pane.handlesKey(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(pane.handlesKey(Qt::Key_W, Qt::ControlModifier));
    EXPECT_TRUE(pane.handlesKey(Qt::Key_Left, Qt::AltModifier));
}

TEST_F(BrowserPaneViewTest, RestoresTwelveAtMostDroppingRefusedAddresses) {
    QStringList urls;
    for (int i = 0; i < 15; ++i) urls << page("p" + std::to_string(i) + ".html", "Page " + std::to_string(i));
    urls[3] = QStringLiteral("https://user:secret@example.com/");
    pane.restoreTabs(urls, 20, std::vector<double>(15, 1.25));
    ASSERT_EQ(pane.tabs().size(), 11u);
    EXPECT_EQ(pane.activeIndex(), 10);
    EXPECT_EQ(pane.paneZoom(), 1.25);
    EXPECT_EQ(pane.zoomTitle(), QStringLiteral("125%"));
    for (BrowserWebView* view : pane.tabs()) EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.25);
    ASSERT_TRUE(waitFor([&] { return pane.tabTitle(10) == QStringLiteral("Page 11"); }))
        << pane.tabTitle(10).toStdString();
    EXPECT_TRUE(waitFor([&] { return pane.tabStrip()->titles().size() == 11; }));
    // Nothing usable: the tabs stay as they are.
    pane.restoreTabs({QStringLiteral("ftp://x")}, 0, std::nullopt);
    EXPECT_EQ(pane.tabs().size(), 11u);
}

TEST_F(BrowserPaneViewTest, ZoomKeysAndDeviceScale) {
    pane.runKey(Qt::Key_Minus, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pane.zoomTitle(), QStringLiteral("91%"));
    pane.setPaneZoom(1.25);
    const auto phone = cliproto::BrowserDeviceCatalog::parse(std::string("iphone-14-landscape"));
    ASSERT_TRUE(phone);
    pane.setDevice(phone->preset, phone->landscape, false);
    ASSERT_TRUE(waitFor([&] { return pane.pageArea()->width() > 0; }));
    const double width = pane.pageArea()->width();
    EXPECT_NEAR(width / pane.webView()->zoomFactor(), 844 / 1.25, 2.0);
    EXPECT_TRUE(pane.landscape());
    pane.setDevice(cliproto::BrowserDeviceCatalog::pc(), true, false);
    EXPECT_FALSE(pane.landscape());
    EXPECT_EQ(pane.pageArea()->size(), pane.clipArea()->size());
}

// The zoom pull-down keeps room for its arrow beside its title: the arrow
// drew over the "%".
TEST_F(BrowserPaneViewTest, ZoomPullDownLeavesItsArrowRoom) {
    QToolButton* zoom = nullptr;
    for (QToolButton* b : pane.findChildren<QToolButton*>())
        if (b->text() == pane.zoomTitle() && b->menu()) zoom = b;
    ASSERT_NE(zoom, nullptr);
    pane.retheme();  // the themed look, a style sheet of its own
    const int text = QFontMetrics(zoom->font()).horizontalAdvance(zoom->text());
    // The title with the button's own margins (5 each side) and the arrow (8).
    EXPECT_GE(zoom->width(), text + 18) << "title " << text;
}

TEST_F(BrowserPaneViewTest, NavigationAnswersOnceAndOnClose) {
    std::vector<std::optional<QString>> answers;
    pane.gotoURL(QUrl(page("a.html", "A")), [&](std::optional<QString> e) { answers.push_back(e); });
    pane.gotoURL(QUrl(page("b.html", "B")), [&](std::optional<QString> e) { answers.push_back(e); });
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0], QStringLiteral("superseded by a newer navigation"));
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(pane.pageTitle(), QStringLiteral("B"));
    pane.gotoURL(QUrl(QStringLiteral("http://127.0.0.1:9/never")),
                 [&](std::optional<QString> e) { answers.push_back(e); });
    pane.shutdown();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], QStringLiteral("pane closed"));
}

TEST_F(BrowserPaneViewTest, SecretFilesNeverLoad) {
    dir.write("site/.env", "TOKEN=1");
    const QString index = QString::fromStdString(
        "file://" +
        dir.write("site/index.html",
                  "<title>I</title><script>fetch('.env').then(r=>r.text()).then(t=>document.title='read:'+t)"
                  ".catch(()=>document.title='refused')</script>"));
    std::optional<QString> answer;
    pane.gotoURL(QUrl(index), [&](std::optional<QString> e) { answer = e.value_or(QStringLiteral("ok")); });
    ASSERT_TRUE(
        waitFor([&] { return pane.pageTitle() == QStringLiteral("refused") || pane.pageTitle().startsWith("read:"); }));
    EXPECT_EQ(pane.pageTitle(), QStringLiteral("refused"));
}

TEST(BrowserDragSuspension, TwoSuspendsThenOneResumeRestoreEveryView) {
    QWidget a, b;
    QWidget* inner = new QWidget(&a);
    a.setAcceptDrops(true);
    inner->setAcceptDrops(true);
    b.setAcceptDrops(false);
    BrowserDragSuspension::suspend({&a, &b});
    BrowserDragSuspension::suspend({&a, &b});
    EXPECT_FALSE(a.acceptDrops());
    EXPECT_FALSE(inner->acceptDrops());
    {
        auto* gone = new QWidget;
        gone->setAcceptDrops(true);
        BrowserDragSuspension::suspend({&a, gone});
        delete gone;
    }
    BrowserDragSuspension::resume();
    EXPECT_TRUE(a.acceptDrops());
    EXPECT_TRUE(inner->acceptDrops());
    EXPECT_FALSE(b.acceptDrops());
    EXPECT_FALSE(BrowserDragSuspension::suspended());
    BrowserDragSuspension::resume();
    EXPECT_TRUE(a.acceptDrops());
}

TEST(BrowserPaneLeaf, SavedFieldsComeBack) {
    test::TempFolder dir;
    panes::SavedLayout::Pane leaf;
    leaf.browser = true;
    leaf.browserTabs = {"file://" + dir.write("one.html", "<title>1</title>"),
                        "file://" + dir.write("two.html", "<title>2</title>")};
    leaf.browserActive = 1;
    leaf.browserZooms = std::vector<double>{1.5, 1.5};
    leaf.browserDevice = "iphone-14-landscape";
    auto body = makeBrowserPaneBody(leaf);
    ASSERT_TRUE(body);
    panes::SavedLayout::Pane saved;
    body->saveLeaf(saved);
    EXPECT_EQ(saved.browser, true);
    EXPECT_EQ(saved.browserTabs, leaf.browserTabs);
    EXPECT_EQ(saved.browserActive, 1);
    EXPECT_EQ(saved.browserZooms, leaf.browserZooms);
    EXPECT_EQ(saved.browserDevice, leaf.browserDevice);
    EXPECT_EQ(saved.browserURL, leaf.browserTabs->back());
    body->shutdown();
}

// The tab list and the device are written whenever the pane has a view: the
// tab list empty when no address may be kept, the device "pc" unemulated.
TEST(BrowserPaneLeaf, TabsAndDeviceAreWrittenWheneverThereIsAView) {
    test::TempFolder dir;
    const std::string secretPage =
        "file://" + dir.write("ghp_" + std::string("aB3dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5") + ".html", "<p>x</p>");
    struct Case {
        const char* name;
        std::optional<std::string> url;
        bool agentOwned;
        std::vector<std::string> tabs;
    } cases[] = {
        {"a fresh pane", std::nullopt, false, {"about:blank"}},
        {"an agent's page whose address keeps nothing", secretPage, true, {}},
        {"the user's same page", secretPage, false, {secretPage}},
    };
    for (const auto& c : cases) {
        panes::SavedLayout::Pane leaf;
        leaf.browser = true;
        leaf.browserURL = c.url;
        auto body = makeBrowserPaneBody(leaf);
        ASSERT_TRUE(body) << c.name;
        auto* view = qobject_cast<BrowserPaneView*>(body->widget());
        ASSERT_TRUE(view) << c.name;
        view->isAgentOwned = [agent = c.agentOwned] { return agent; };
        panes::SavedLayout::Pane saved;
        body->saveLeaf(saved);
        EXPECT_EQ(saved.browserTabs, c.tabs) << c.name;
        EXPECT_EQ(saved.browserDevice, "pc") << c.name;
        EXPECT_EQ(saved.browserZooms, std::vector<double>{1.0}) << c.name;
        // Written that way, the leaf decodes and passes the loader's check.
        const auto again = panes::layoutFromJSON(panes::toJSON(panes::SavedLayout::leaf(saved)));
        ASSERT_TRUE(again) << c.name;
        EXPECT_TRUE(again->isStructurallyValid()) << c.name;
        EXPECT_EQ(*again->pane(), saved) << c.name;
        body->shutdown();
    }
}

TEST_F(BrowserPaneViewTest, AThemeChangeReachesTheToolbar) {
    auto* toolbar = pane.findChild<QWidget*>(QStringLiteral("browserToolbar"));
    ASSERT_NE(toolbar, nullptr);
    ThemeStore::shared().setTheme(themes::velmLight());
    EXPECT_TRUE(toolbar->styleSheet().contains(QStringLiteral("background: white")))
        << toolbar->styleSheet().toStdString();
    ThemeStore::shared().setTheme(themes::velmDark());
    EXPECT_FALSE(toolbar->styleSheet().contains(QStringLiteral("white"))) << toolbar->styleSheet().toStdString();
}

TEST_F(BrowserPaneViewTest, ATypedSecretFileSaysWhyAndLoadsNothing) {
    dir.write(".env", "TOKEN=1");
    pane.referenceRoots = {QString::fromStdString(dir.path())};
    const auto before = pane.currentURLString();
    pane.urlField()->setText(QStringLiteral(".env"));
    QTest::keyClick(pane.urlField(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), L10n::shared().text("browser.secretRefused"));
    QTest::qWait(200);
    EXPECT_EQ(pane.currentURLString(), before) << "neither a search nor the file";
    EXPECT_EQ(pane.urlField()->text(), QStringLiteral(".env")) << "what was typed stays to be mended";
    QToolTip::hideText();
}

}  // namespace
}  // namespace tarnwick
