/*
 * Follows a language choice from a code or the system's preferences to the text shown: codes are
 * parsed exactly, system preferences loosely, tables are built from section-and-key text, and Qt's
 * own translations are switched along. L10n::shared() and FrameworkLanguage are process-wide, so a
 * test that changes the language has to put it back. A change made away from the main thread is
 * announced through the event queue, so these tests need a QCoreApplication and have to process
 * events before they count signals.
 */
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/FrameworkLanguage.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "Tarnwick/Core/Strings/LocalizationTables.h"

namespace tarnwick {
namespace {

// Stored codes get no near matches: a wrong case such as JA, a bare zh or pt, or a region form
// such as en-US gives no value. Loose matching is left to systemDefaultLanguage.
TEST(AppLanguageTest, CodesParseExactly) {
    for (AppLanguage l : allLanguages) EXPECT_EQ(languageFromCode(languageCode(l)), l);
    for (const char* bad : {"JA", "zh", "pt", "zh-hans", "", "en-US"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(languageFromCode(bad).has_value());
    }
}

TEST(AppLanguageTest, SystemDefaultWalksPreferredLanguages) {
    struct Case {
        std::vector<std::string> preferred;
        AppLanguage expected;
    };
    // The first entry that maps to a supported language wins, so sv-SE is skipped and de-DE gives
    // de; English is left when nothing maps. For Chinese the script outranks the region:
    // zh-Hant-CN is traditional in spite of CN, and TW, HK and MO mean traditional when no script
    // is given. Case and an underscore separator make no difference, as EN-gb and ja_JP show.
    const Case cases[] = {
        {{"sv-SE", "de-DE"}, AppLanguage::de},
        {{"sv-SE"}, AppLanguage::en},
        {{}, AppLanguage::en},
        {{"zh-TW"}, AppLanguage::zhHant},
        {{"zh-HK"}, AppLanguage::zhHant},
        {{"zh-Hant-CN"}, AppLanguage::zhHant},
        {{"zh-MO"}, AppLanguage::zhHant},
        {{"zh-CN"}, AppLanguage::zhHans},
        {{"zh-Hans"}, AppLanguage::zhHans},
        {{"pt-PT"}, AppLanguage::ptBR},
        {{"es-419"}, AppLanguage::es},
        {{"EN-gb", "ja-JP"}, AppLanguage::en},
        {{"ja_JP"}, AppLanguage::ja},
    };
    for (const Case& c : cases) {
        // front() on an empty vector is undefined behaviour, so the empty list gets a fixed label.
        SCOPED_TRACE(c.preferred.empty() ? "(none)" : c.preferred.front());
        EXPECT_EQ(systemDefaultLanguage(c.preferred), c.expected);
    }
}

TEST(LocalizationTablesTest, ParseKeepsFirstOfDuplicatesAndReportsThem) {
    // A key is prefixed with its section, so newTab under [menu] becomes menu.newTab. A key with
    // nothing after the equals sign is still an entry with empty text, while a line without an
    // equals sign is only reported as malformed.
    const auto parsed = LocalizationTables::parse(
        "# comment\n[menu]\nnewTab = New Tab\nnewTab = Second\n\n[common]\nok = OK\nbroken line\nempty =\n");
    // Fatal on a wrong size, because the indexed reads below would run past a shorter vector.
    ASSERT_EQ(parsed.entries.size(), 3u);
    EXPECT_EQ(parsed.entries[0], (std::pair<std::string, std::string>{"menu.newTab", "New Tab"}));
    EXPECT_EQ(parsed.entries[1], (std::pair<std::string, std::string>{"common.ok", "OK"}));
    EXPECT_EQ(parsed.entries[2], (std::pair<std::string, std::string>{"common.empty", ""}));
    EXPECT_EQ(parsed.duplicates, std::vector<std::string>{"menu.newTab"});
    EXPECT_EQ(parsed.malformed, std::vector<std::string>{"broken line"});
}

TEST(LocalizationTablesTest, TablesAreBuiltOnceAndShared) {
    const auto& a = LocalizationTables::table(AppLanguage::ko);
    const auto& b = LocalizationTables::table(AppLanguage::ko);
    // Compares addresses, since two separately built tables with equal contents would pass a
    // comparison by value.
    EXPECT_EQ(&a, &b);
    EXPECT_FALSE(a.empty());
}

class L10nTest : public ::testing::Test {
protected:
    // The variable has to be set before the test body writes languageCode, so that settings kept
    // under the XDG directory stay out of the user's own.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
    }
    // The shared object outlives the fixture; without this the next test would start in whatever
    // language the last one chose.
    void TearDown() override { L10n::shared().apply(std::string("en"), false); }
    QTemporaryDir home_;
};

TEST_F(L10nTest, LookupFallsBackToEnglishThenKey) {
    EXPECT_EQ(L10n::lookup(AppLanguage::ja, "menu.newTab"), "新しいタブ");
    // A key found in no table comes back as itself, so a missing text is visible on screen instead
    // of blank.
    EXPECT_EQ(L10n::lookup(AppLanguage::ja, "no.such.key"), "no.such.key");
    EXPECT_EQ(L10n::lookup(AppLanguage::en, "menu.newTab"), "New Tab");
}

TEST_F(L10nTest, BootstrapReadsTheSettingAndUnknownCodesFollowTheSystem) {
    AppSettings::writeString("languageCode", "de");
    L10n::shared().bootstrap();
    EXPECT_EQ(L10n::shared().language(), AppLanguage::de);
    EXPECT_EQ(FrameworkLanguage::code(), std::optional<std::string>("de"));
    // Wrong case is not a code: the system's choice, and Qt keeps its own.
    AppSettings::writeString("languageCode", "JA");
    // Bootstrapping again must also clear what the first run set: the framework code was de and
    // has no value after the invalid setting.
    L10n::shared().bootstrap();
    EXPECT_EQ(L10n::shared().language(), systemDefaultLanguage());
    EXPECT_FALSE(FrameworkLanguage::code().has_value());
}

TEST_F(L10nTest, AnnouncesOnlyRealChangesOnTheMainThread) {
    L10n& l = L10n::shared();
    // Fixes the starting language before the spy connects, so this call cannot add to the count.
    l.apply(std::string("en"), false);
    QSignalSpy spy(&l, &L10n::languageDidChange);
    l.apply(std::string("en"), true);
    EXPECT_EQ(spy.count(), 0);
    l.apply(std::string("fr"), true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(l.string("menu.newTab"), "Nouvel onglet");

    // join() returns only after apply has finished, so a count still at 1 shows that the signal is
    // waiting in the main thread's queue, not that the other thread is slow.
    std::thread([&] { l.apply(std::string("it"), true); }).join();
    EXPECT_EQ(spy.count(), 1);  // not yet: queued to the main thread
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(l.language(), AppLanguage::it);
}

TEST_F(L10nTest, FormatUsesTheCurrentLanguage) {
    L10n::shared().apply(std::string("de"), false);
    EXPECT_EQ(L10n::shared().format("menu.tabN", {std::int64_t{4}}), "Tab 4");
    EXPECT_EQ(L10n::shared().format("agent.completedIn", {std::string("make"), std::int64_t{3}}).find("make") !=
                  std::string::npos,
              true);
}

// Qt names Chinese files by region where the app's codes use the script, so zh-Hans has to find
// zh_CN and zh-Hant zh_TW. The lookup reads the folder of the Qt installation in use, which must
// contain these files.
TEST(FrameworkLanguageTest, FindsQtTranslationsByCode) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    struct Case {
        const char* code;
        const char* file;
    };
    const Case cases[] = {
        {"de", "qtbase_de.qm"}, {"zh-Hans", "qtbase_zh_CN.qm"}, {"zh-Hant", "qtbase_zh_TW.qm"},
        {"pt-BR", "qtbase_pt_BR.qm"}, {"ja", "qtbase_ja.qm"}, {"tr", "qtbase_tr.qm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto file = FrameworkLanguage::translationFile(c.code, folder);
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(file->endsWith(QLatin1String(c.file)));
    }
    EXPECT_FALSE(FrameworkLanguage::translationFile("xx", folder).has_value());
}

// Each setCode replaces the translator before it, so Cancel goes from Abbrechen to Annuler. The
// closing nullopt brings back the source text and also keeps the process-wide translator from
// reaching other tests.
TEST(FrameworkLanguageTest, SwapsQtsTranslatorOnEachChange) {
    FrameworkLanguage::setCode(std::string("de"));
    EXPECT_TRUE(FrameworkLanguage::installed());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    FrameworkLanguage::setCode(std::string("fr"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    FrameworkLanguage::setCode(std::nullopt);
    EXPECT_FALSE(FrameworkLanguage::installed());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace tarnwick
