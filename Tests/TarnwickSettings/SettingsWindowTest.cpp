// The settings window offscreen: the tab list and its chips' symbols, the window's size and its
// life across close and show, the sidebar and router, the pages' rows
// bound to the model, the webhook rows' visibility and test, the theme
// import, and a language change re-rendering the window.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "RecordingEffects.h"
#include "Support/FixtureFiles.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/UI/Controls/AppPalette.h"
#include "Tarnwick/UI/Controls/PillTheme.h"
#include "Tarnwick/UI/Settings/SettingsSidebar.h"
#include "Tarnwick/UI/Settings/SettingsSymbols.h"
#include "Tarnwick/UI/Settings/SettingsTabs.h"
#include "Tarnwick/UI/Settings/SettingsWindowController.h"

namespace tarnwick {
namespace {

// The folder comes first because env and the files below depend on it. XDG_CONFIG_HOME is the
// folder itself, so the settings file is tarnwick/tarnwick.conf directly inside it.
struct Fixture {
    test::TempFolder folder;
    test::ScopedEnv env{{{"XDG_CONFIG_HOME", folder.path()}, {"XDG_DATA_HOME", folder / "data"}}};
    std::shared_ptr<test::RecordingEffects> effects = std::make_shared<test::RecordingEffects>();
    SettingsModel model{effects};
};

// isVisibleTo() answers as if the page itself were shown, so pages can be checked without putting
// them on screen.
std::vector<SettingsRow*> visibleRows(QWidget* page) {
    std::vector<SettingsRow*> rows;
    for (SettingsRow* r : page->findChildren<SettingsRow*>())
        if (r->isVisibleTo(page)) rows.push_back(r);
    return rows;
}

// Also finds hidden rows, so a result says nothing about visibility. Null when the page has no
// such key, for example after switching to another tab.
SettingsRow* rowFor(QWidget* page, const QString& key) {
    for (SettingsRow* r : page->findChildren<SettingsRow*>())
        if (r->binding().key == key) return r;
    return nullptr;
}

TEST(SettingsTabTest, RawValuesTitlesAndOrder) {
    // Raw values are matched exactly, case included, and an unknown one gives no tab instead of a
    // default.
    EXPECT_FALSE(settingsTabFromRawValue("General"));
    EXPECT_FALSE(settingsTabFromRawValue(""));
    EXPECT_EQ(settingsTabFromRawValue("cheatsheet"), SettingsTab::cheatsheet);
    std::string order;
    for (const auto& info : settingsTabs) order += std::string(info.rawValue) + " ";
    EXPECT_EQ(order, "general appearance input keyboard editor suggest agents remote cheatsheet account about ");
    // Compares addresses: tabInfo() must return the table's own entry, not a copy of it.
    for (const auto& info : settingsTabs) EXPECT_EQ(&tabInfo(info.tab), &info);

    L10n::shared().apply("de", false);
    // "About" is the same word in German here, while its subtitle does change with the language.
    EXPECT_EQ(settingsTabTitle(SettingsTab::about), "About");
    EXPECT_EQ(settingsTabTitle(SettingsTab::general), L10n::lookup(AppLanguage::de, "settings.tab.general"));
    EXPECT_EQ(settingsTabSubtitle(SettingsTab::about), L10n::lookup(AppLanguage::de, "settings.tab.about.sub"));
    // The language is shared by the whole process, so English is restored for the tests that
    // follow.
    L10n::shared().apply("en", false);
}

// Every page's chip shows a symbol of its own, not a letter.
TEST(SettingsTabTest, EveryPageHasItsOwnSymbol) {
    std::vector<QImage> drawn;
    for (const SettingsTabInfo& info : settingsTabs) {
        SCOPED_TRACE(std::string(info.rawValue));
        const QIcon icon = settingsSymbol(info.icon, 14, Qt::white);
        ASSERT_FALSE(icon.isNull()) << info.icon;
        const QImage image = icon.pixmap(QSize(28, 28)).toImage().convertToFormat(QImage::Format_ARGB32);
        // Counts pixels that are more than half opaque. An icon can be non-null and still draw
        // nothing, which the null check above would miss.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20) << "something is drawn";
        // Each image is compared with all earlier ones, so two pages sharing a symbol fail
        // wherever they stand in the list.
        for (const QImage& other : drawn) EXPECT_NE(image, other) << "unlike the other pages'";
        drawn.push_back(image);
    }
    EXPECT_TRUE(settingsSymbol("no.such.symbol", 14, Qt::white).isNull());
}

TEST(SettingsWindowTest, OneWindowThatKeepsItsTabAcrossClose) {
    Fixture f;
    SettingsWindowController controller(f.model);
    // The router is shared and keeps its tab from one test to the next, so the starting tab is set
    // explicitly.
    SettingsRouter::shared().setSelectedTab(SettingsTab::general);
    EXPECT_EQ(controller.visibleWindow(), nullptr);
    controller.show();
    QWidget* window = controller.visibleWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(760, 520));
    EXPECT_EQ(window->minimumSize(), QSize(720, 480));
    // Smaller than the minimum in both directions, so the window must stop at 720 by 480.
    window->resize(600, 400);
    EXPECT_GE(window->width(), 720);
    EXPECT_GE(window->height(), 480);
    EXPECT_EQ(controller.sidebar()->width(), 220);

    // A click on a row selects its tab; the page follows.
    SidebarRow* input = controller.sidebar()->rows()[2];
    QTest::mouseClick(input, Qt::LeftButton);
    EXPECT_EQ(SettingsRouter::shared().selectedTab(), SettingsTab::input);
    EXPECT_TRUE(input->isSelected());
    EXPECT_FALSE(controller.sidebar()->rows()[0]->isSelected());
    EXPECT_EQ(controller.page()->objectName(), "input");

    window->close();
    EXPECT_EQ(controller.visibleWindow(), nullptr);
    // Chosen elsewhere while closed: highlighted without a click.
    SettingsRouter::shared().setSelectedTab(SettingsTab::account);
    controller.show();
    // The same pointer as before: closing only hides the window, and showing it again reuses it.
    EXPECT_EQ(controller.visibleWindow(), window);
    EXPECT_EQ(controller.page()->objectName(), "account");
    EXPECT_TRUE(controller.sidebar()->rows()[9]->isSelected());
    SettingsRouter::shared().setSelectedTab(SettingsTab::general);
    // Esc closes it.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(controller.visibleWindow(), nullptr);
}

TEST(SettingsWindowTest, AnotherTabOpensAtItsTop) {
    Fixture f;
    SettingsWindowController controller(f.model);
    SettingsRouter::shared().setSelectedTab(SettingsTab::general);
    controller.show();
    auto* scroll = controller.window()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    // The scroll range is known only after the page has been laid out, so this waits for it.
    // Without a real distance to scroll, the check for 0 below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 200; })) << "the general page is long";
    bar->setValue(bar->maximum());
    SettingsRouter::shared().setSelectedTab(SettingsTab::agents);
    // Runs the event loop once, so a scroll position set or restored late by the layout is
    // included.
    QTest::qWait(0);
    EXPECT_EQ(bar->value(), 0) << "the new page's title is not scrolled away";
    controller.window()->close();
    // Leaves the shared router at the first tab for the next test.
    SettingsRouter::shared().setSelectedTab(SettingsTab::general);
}

TEST(SettingsWindowTest, ShowReadsTheFileAndWritesNothing) {
    Fixture f;
    // Each value is one the page can't show as it stands: too small, too small, too large, and a
    // fraction where whole points are offered.
    AppSettings::writeString("scrollback", "50");
    AppSettings::writeString("backgroundOpacity", "0.3");
    AppSettings::writeString("terminalPadding", "30");
    AppSettings::writeString("fontSize", "14.9");
    const std::string before = f.folder.read("tarnwick/tarnwick.conf");
    SettingsWindowController controller(f.model);
    SettingsRouter::shared().setSelectedTab(SettingsTab::appearance);
    controller.show();
    // Opening the page must not write the corrected values back; the file stays the same to the
    // byte until the user changes something.
    EXPECT_EQ(f.folder.read("tarnwick/tarnwick.conf"), before);
    QWidget* page = controller.page();
    // Asks the controller for the page on each call, because switching tabs further down replaces
    // it. The page pointer above is used only before that switch.
    auto dropdownText = [&](const char* key) {
        return qobject_cast<QSDropdown*>(rowFor(controller.page(), QString::fromLatin1(key))->control())->title();
    };
    // The display is brought into range: 30 shows as 24 px, 14.9 as 14 pt and 0.3 as 50%.
    EXPECT_EQ(dropdownText("terminalPadding"), "24 px");
    EXPECT_EQ(dropdownText("fontSize"), "14 pt");
    EXPECT_EQ(rowFor(page, "backgroundOpacity")->control()->findChild<QLabel*>()->text(), "50%");
    // The slider writes the model at once.
    rowFor(page, "backgroundOpacity")->control()->findChild<QSlider*>()->setValue(17);
    // One slider step is 5%, so position 17 is stored as 17 × 0.05 = 0.85 and shown as 85%.
    EXPECT_EQ(AppSettings::readString("backgroundOpacity"), "0.85");
    EXPECT_EQ(rowFor(page, "backgroundOpacity")->control()->findChild<QLabel*>()->text(), "85%");

    SettingsRouter::shared().setSelectedTab(SettingsTab::general);
    EXPECT_EQ(dropdownText("scrollback").toStdString(), "");  // 100 after the write: no choice
    controller.window()->close();
}

TEST(SettingsWindowTest, WebhookRowsFollowTheSwitchAndFormat) {
    Fixture f;
    GeneralTab tab(f.model);
    // Counts only the webhook rows that are visible; the others exist all along and are just
    // hidden.
    auto webhookRows = [&] {
        int n = 0;
        for (SettingsRow* r : visibleRows(&tab))
            if (r->binding().key.startsWith(QLatin1String("webhook"))) ++n;
        return n;
    };
    // Only the switch itself shows at first. Turning it on brings the count to 6, and the telegram
    // format adds the chat ID row as the seventh.
    EXPECT_EQ(webhookRows(), 1);
    QTest::mouseClick(rowFor(&tab, "webhookEnabled")->control(), Qt::LeftButton);
    EXPECT_TRUE(f.model.values().webhookEnabled);
    EXPECT_EQ(webhookRows(), 6);
    auto* format = qobject_cast<QSDropdown*>(rowFor(&tab, "webhookFormat")->control());
    format->choose(2);  // telegram
    EXPECT_EQ(webhookRows(), 7);
    QTest::keyClicks(rowFor(&tab, "webhookChatID")->control(), "42");
    EXPECT_EQ(AppSettings::readString("webhookChatID"), "42");
    format->choose(0);
    EXPECT_EQ(webhookRows(), 6);
    // Leaving telegram hides the chat ID row but keeps the stored number, so switching back
    // doesn't lose it.
    EXPECT_EQ(AppSettings::readString("webhookChatID"), "42");

    // The URL is empty: the answer comes at once.
    SettingsRow* test = rowFor(&tab, "webhookTest");
    EXPECT_FALSE(test->subtitle());
    qobject_cast<QPushButton*>(test->control())->click();
    EXPECT_EQ(test->subtitle(), QStringLiteral("URL is not set"));
}

TEST(SettingsWindowTest, DropdownsAreSharedPillsWhoseMenuChecksAndSetsTheValue) {
    Fixture f;
    GeneralTab tab(f.model);
    // The row is hidden while webhooks are off, but rowFor() finds it anyway and its dropdown
    // works.
    auto* format = qobject_cast<QSDropdown*>(rowFor(&tab, "webhookFormat")->control());
    ASSERT_NE(format, nullptr);
    const auto checkedItems = [&] {
        // The menu has no parent, so the caller owns it. A new one is asked for on each call, so
        // the check marks show the current value and not an earlier one.
        std::unique_ptr<QMenu> menu(format->menu(nullptr));
        std::vector<int> checked;
        for (int i = 0; i < menu->actions().size(); ++i)
            if (menu->actions()[i]->isChecked()) checked.push_back(i);
        return checked;
    };
    EXPECT_EQ(checkedItems(), std::vector<int>{0});
    {
        std::unique_ptr<QMenu> menu(format->menu(nullptr));
        // Triggers the entry directly, without opening the popup, which would wait for input.
        menu->actions()[2]->trigger();
    }
    EXPECT_EQ(f.model.value("webhookFormat"), QVariant(QStringLiteral("telegram")));
    EXPECT_EQ(checkedItems(), std::vector<int>{2});
    // A value no option holds: an empty label and nothing checked.
    format->setSelection(QStringLiteral("carrier-pigeon"));
    EXPECT_EQ(format->title(), QString());
    EXPECT_TRUE(checkedItems().empty());
    // Colours follow the pill's own palette, as every pill's do.
    QPalette dark = format->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    format->setPalette(dark);
    EXPECT_EQ(format->fillColor(), PillTheme::field(dark));
}

TEST(SettingsWindowTest, PagesBindTheirSwitchesBothWays) {
    Fixture f;
    EditorTab editor(f.model);
    const auto rows = visibleRows(&editor);
    // Fatal on a wrong count, because rows[0] and rows[1] are used below.
    ASSERT_EQ(rows.size(), 3u);
    for (SettingsRow* r : rows) EXPECT_TRUE(qobject_cast<SwitchToggle*>(r->control())->isChecked());
    EXPECT_EQ(rows[0]->title(), rows[1]->title());

    InputTab input(f.model);
    auto* autoCopy = qobject_cast<SwitchToggle*>(rowFor(&input, "autoCopy")->control());
    QTest::mouseClick(autoCopy, Qt::LeftButton);
    EXPECT_EQ(AppSettings::readString("autoCopy"), "false");
    // Turning auto copy off has an effect beyond the stored value, and it must happen exactly once
    // per click.
    EXPECT_EQ(f.effects->count("codex off"), 1u);
    // The model changed elsewhere (a reload): the switch follows.
    AppSettings::writeString("autoCopy", "true");
    f.model.reload();
    EXPECT_TRUE(autoCopy->isChecked());
}

TEST(SettingsWindowTest, ThemeImportSelectsTheThemeOrBeeps) {
    Fixture f;
    AppearanceTab tab(f.model);
    tab.importThemeFile(QString::fromStdString(test::fixturePath("themes/My Theme.itermcolors").string()));
    // The file name "My Theme" becomes the id user.my-theme, while the dropdown goes on showing
    // the readable name.
    EXPECT_EQ(f.model.values().themeName, "user.my-theme");
    EXPECT_EQ(AppSettings::readString("theme"), "user.my-theme");
    EXPECT_EQ(qobject_cast<QSDropdown*>(rowFor(&tab, "themeName")->control())->title(), "My Theme");

    // A well-formed list without any colours. The import must fail as a whole and leave the
    // current theme selected.
    f.folder.write("broken.itermcolors", "<plist><dict></dict></plist>");
    tab.importThemeFile(QString::fromStdString(f.folder / "broken.itermcolors"));
    EXPECT_EQ(f.model.values().themeName, "user.my-theme");
}

TEST(SettingsWindowTest, ALanguageChangeReRendersTheWindow) {
    Fixture f;
    SettingsWindowController controller(f.model);
    SettingsRouter::shared().setSelectedTab(SettingsTab::general);
    controller.show();
    auto* language = qobject_cast<QSDropdown*>(rowFor(controller.page(), "languageCode")->control());
    // The effect the application installs: the interface switches.
    f.effects->trace.clear();
    language->choose(6);  // Deutsch
    EXPECT_EQ(f.effects->trace, (std::vector<std::string>{"language de"}));
    // The recording effects only note the request and switch nothing, so the test applies the
    // language itself.
    L10n::shared().apply("de", true);
    QApplication::processEvents();
    const QString german = QString::fromStdString(L10n::lookup(AppLanguage::de, "settings.tab.general"));
    // The sidebar and the page are fetched from the controller again, since re-rendering may have
    // replaced the widgets seen before.
    EXPECT_EQ(controller.sidebar()->rows()[0]->text(), german);
    EXPECT_EQ(rowFor(controller.page(), "languageCode")->title(),
              QString::fromStdString(L10n::lookup(AppLanguage::de, "settings.language")));
    L10n::shared().apply("en", true);
    QApplication::processEvents();
    controller.window()->close();
}

// Under a light theme the window is light, its rows' texts dark, and it
// turns dark again with a dark theme: every part, the sidebar and the texts
// made before the change too.
TEST(SettingsWindowTest, FollowsTheThemeLightOrDark) {
    Fixture f;
    // Theme and application palette are global; both are saved here and put back at the end so
    // later tests don't inherit this one's colours.
    const TerminalTheme before = ThemeStore::shared().theme();
    const QPalette appBefore = QApplication::palette();
    SettingsWindowController controller(f.model);
    SettingsRouter::shared().setSelectedTab(SettingsTab::general);
    controller.show();
    followThemeWithApplicationPalette();
    // Renders the widget and reads a real pixel, so it catches a part that has the right palette
    // but paints something else. Lightness runs from 0 for black to 255 for white.
    const auto drawn = [&](QWidget* w, QPoint at) { return QColor(w->grab().toImage().pixel(at)).lightness(); };
    // Light, dark, light again covers a change in each direction on one and the same window.
    for (const bool light : {true, false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        ThemeStore::shared().setTheme(light ? themes::velmLight() : themes::velmDark());
        QApplication::processEvents();
        // The second round handles events that were posted while the first one was being
        // processed.
        QApplication::processEvents();
        QWidget* window = controller.window();
        // The limits leave a wide gap between 70 and 200, so a part that ends up mid-grey fails
        // under both themes.
        const auto lightish = [&](int lightness) { return light ? lightness > 200 : lightness < 70; };
        EXPECT_TRUE(lightish(QToolTip::palette().color(QPalette::ToolTipBase).lightness()));
        // Close to the bottom right corner, and in the sidebar close to its left edge, to hit
        // background and not text.
        EXPECT_TRUE(lightish(drawn(window, QPoint(window->width() - 8, window->height() - 8))));
        EXPECT_TRUE(lightish(drawn(controller.sidebar(), QPoint(4, controller.sidebar()->height() / 2))));
        SettingsRow* row = rowFor(controller.page(), "restoreTabs");
        ASSERT_NE(row, nullptr);
        // Texts stand out from the window: dark on light, light on dark.
        for (QLabel* label : row->findChildren<QLabel*>()) {
            // An empty label shows no text, so its colour doesn't matter.
            if (label->text().isEmpty()) continue;
            const int text = label->palette().color(QPalette::WindowText).lightness();
            EXPECT_TRUE(light ? text < 140 : text > 150) << label->text().toStdString() << " " << text;
        }
    }
    ThemeStore::shared().setTheme(before);
    QApplication::setPalette(appBefore);
    QApplication::processEvents();
    controller.window()->close();
}

}  // namespace
}  // namespace tarnwick
