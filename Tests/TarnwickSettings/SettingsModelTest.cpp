// The settings model without widgets: what `reload` reads from each stored
// value, what a change writes (clamps, removals, the flags written only
// when they differ), and what it tells the application.
#include "Tarnwick/Core/Settings/SettingsModel.h"

#include <memory>

#include <QFile>

#include <gtest/gtest.h>

#include "RecordingEffects.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

// The order of the members matters: the folder must exist before the environment points to it, and
// the environment must be set before the model is built. Destruction runs the other way round.
struct Home {
    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder.path()};
    std::shared_ptr<test::RecordingEffects> effects = std::make_shared<test::RecordingEffects>(folder / "claude");
    SettingsModel model{effects};

    // The raw text of the settings file, used to show that nothing was written.
    std::string conf() const { return folder.read("tarnwick/tarnwick.conf"); }
    // Asks the store directly and not the model; empty when the key is absent.
    std::optional<std::string> stored(const char* key) const { return AppSettings::readString(key); }
};

TEST(SettingsModelTest, EmptyStoreReloadsToTheDefaultsAndWritesNothing) {
    Home h;
    h.model.set(&SettingsValues::scrollback, 777);  // something for reload to undo
    h.effects->trace.clear();
    // With the file gone, the model still holds 777 while the store is empty, so the reload has to
    // put back the default for a missing key and not just skip it.
    QFile::remove(QString::fromStdString(h.folder / "tarnwick/tarnwick.conf"));
    h.model.reload();
    EXPECT_EQ(h.model.values(), SettingsValues{});
    // Adding or removing a property changes this number and the count of notifications in the last
    // test.
    EXPECT_EQ(SettingsModel::properties().size(), 46u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(h.folder / "tarnwick/tarnwick.conf")));
    EXPECT_TRUE(h.effects->trace.empty());
}

TEST(SettingsModelTest, ReloadAppliesEachReadRule) {
    struct Case {
        const char* key;
        std::string stored;
        const char* property;
        QVariant expected;
    };
    // Zero counts as unset for opacity, scrollback and font size and gives the default, not the
    // lower bound. Other opacity and padding values are clamped: 0.3 becomes 0.5 and 30 becomes
    // 24. Scrollback has no upper limit on reading, so 5000000 stays. A font size loses its
    // fraction, and the trigger keeps its first character, or "#" when empty. Key and property
    // names can differ, as with riNarrow and narrowFlags.
    const Case cases[] = {
        {"backgroundOpacity", "0", "backgroundOpacity", 1.0},
        {"backgroundOpacity", "0.3", "backgroundOpacity", 0.5},
        {"backgroundOpacity", "1.7", "backgroundOpacity", 1.0},
        {"backgroundOpacity", "0.85", "backgroundOpacity", 0.85},
        {"terminalPadding", "30", "terminalPadding", 24},
        {"terminalPadding", "-5", "terminalPadding", 0},
        {"scrollback", "0", "scrollback", 10000},
        {"scrollback", "-3", "scrollback", 10000},
        {"scrollback", "50", "scrollback", 50},
        {"scrollback", "5000000", "scrollback", 5000000},
        {"fontSize", "0", "fontSize", 13},
        {"fontSize", "14.9", "fontSize", 14},
        {"fontSize", "nan", "fontSize", 13},
        {"aiInvokeTrigger", "", "aiInvokeTrigger", QStringLiteral("#")},
        {"aiInvokeTrigger", "!x", "aiInvokeTrigger", QStringLiteral("!")},
        {"riNarrow", "true", "narrowFlags", true},
        {"sidebarGlass", "false", "sidebarGlass", false},
        {"quotaPanel", "garbage", "quotaPanel", true},
        {"ghostEnabled", "false", "ghost", false},
        {"languageCode", "de", "languageCode", QStringLiteral("de")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        // A new folder and model for each case, so no value stored by an earlier one takes part.
        Home h;
        AppSettings::writeString(c.key, c.stored);
        // Reading must not repair the file: even where the model shows a corrected value, the
        // stored text stays as it was until the next change.
        const std::string before = h.conf();
        h.model.reload();
        EXPECT_EQ(h.model.value(c.property), c.expected);
        EXPECT_EQ(h.conf(), before);
    }
}

TEST(SettingsModelTest, AChangeRewritesEveryKeyWithItsClamp) {
    Home h;
    AppSettings::writeString("scrollback", "50");
    AppSettings::writeString("backgroundOpacity", "0.3");
    AppSettings::writeString("terminalPadding", "30");
    AppSettings::writeString("fontSize", "14.9");
    h.model.reload();
    // One unrelated change writes the other settings as well. Scrollback was read as 50 and goes
    // out as 100, because its limits apply on writing; opacity, padding and font size had already
    // been corrected by the reload.
    h.model.set(&SettingsValues::confirmPaste, false);
    EXPECT_EQ(h.stored("confirmPaste"), "false");
    EXPECT_EQ(h.stored("scrollback"), "100");
    EXPECT_EQ(h.stored("backgroundOpacity"), "0.5");
    EXPECT_EQ(h.stored("terminalPadding"), "24");
    EXPECT_EQ(h.stored("fontSize"), "14");
    // Never set in this test, yet stored with its default by the same write.
    EXPECT_EQ(h.stored("restoreTabs"), "true");
    // Written by their own hooks only.
    EXPECT_FALSE(h.stored("languageCode"));

    struct Case {
        const char* property;
        QVariant value;
        const char* key;
        std::optional<std::string> stored;
    };
    // The cases share one store and run in order, so the empty font name, coming after a real one,
    // shows that the key is removed. An unknown renderer is stored as "cpu". The trigger is
    // trimmed before its first character is taken, so "  ab" gives "a" and blanks alone give "#".
    const Case cases[] = {
        {"scrollback", 5000000, "scrollback", "1000000"},
        {"backgroundOpacity", 0.3, "backgroundOpacity", "0.5"},
        {"fontSize", 40, "fontSize", "40"},  // the appearance refresh clamps it later
        {"renderer", QStringLiteral("metal"), "renderer", "cpu"},
        {"renderer", QStringLiteral("gpu"), "renderer", "gpu"},
        {"renderer", QStringLiteral("auto"), "renderer", "auto"},
        {"aiInvokeTrigger", QStringLiteral("  ab"), "aiInvokeTrigger", "a"},
        {"aiInvokeTrigger", QStringLiteral(""), "aiInvokeTrigger", "#"},
        {"aiInvokeTrigger", QStringLiteral("   "), "aiInvokeTrigger", "#"},
        {"fontName", QStringLiteral("DejaVu Sans Mono"), "fontName", "DejaVu Sans Mono"},
        {"fontName", QStringLiteral(""), "fontName", std::nullopt},
        {"narrowFlags", true, "riNarrow", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        ASSERT_TRUE(h.model.setValue(c.property, c.value));
        EXPECT_EQ(h.stored(c.key), c.stored);
    }
    // An unknown name and a value that does not fit the property are both reported with false.
    EXPECT_FALSE(h.model.setValue("noSuchProperty", 1));
    EXPECT_FALSE(h.model.setValue("cursorBlink", QStringLiteral("yes")));
}

TEST(SettingsModelTest, EveryChangeTellsTheApplicationInOrder) {
    Home h;
    h.model.set(&SettingsValues::bellSound, false);
    EXPECT_EQ(h.effects->trace, (std::vector<std::string>{"appearance", "cloud", "install", "agentCLI", "guidance"}));
    h.effects->trace.clear();
    // With this setting off, "install" alone drops out; the other four calls keep their order.
    h.model.set(&SettingsValues::agentPaneCLI, false);
    EXPECT_EQ(h.effects->trace, (std::vector<std::string>{"appearance", "cloud", "agentCLI", "guidance"}));
}

TEST(SettingsModelTest, AutoCopyAndImprovementAreWrittenOnlyWhenTheyDiffer) {
    Home h;
    // A change elsewhere must not create these two keys, although it writes the ordinary settings,
    // and must not start a sync.
    h.model.set(&SettingsValues::bellSound, false);
    EXPECT_FALSE(h.stored("autoCopy"));
    EXPECT_FALSE(h.stored("improveDataSharing"));
    EXPECT_EQ(h.effects->count("codex off") + h.effects->count("codex on"), 0u);

    h.model.set(&SettingsValues::autoCopy, false);
    EXPECT_EQ(h.stored("autoCopy"), "false");
    EXPECT_EQ(h.effects->count("codex off"), 1u);
    // The flag already matches what is stored, so this change does not sync a second time.
    h.model.set(&SettingsValues::bellSound, true);
    EXPECT_EQ(h.effects->count("codex off"), 1u);

    h.model.set(&SettingsValues::improveDataSharing, false);
    // Setting false again finds no difference, so the queue is cleared once and not twice.
    h.model.set(&SettingsValues::improveDataSharing, false);
    EXPECT_EQ(h.stored("improveDataSharing"), "false");
    EXPECT_EQ(h.effects->count("clearQueue"), 1u);
    // Switching sharing back on must leave the queue alone; clearing belongs to switching it off.
    h.model.set(&SettingsValues::improveDataSharing, true);
    EXPECT_EQ(h.effects->count("clearQueue"), 1u);
}

TEST(SettingsModelTest, LanguageIsStoredOrRemovedByItsOwnHook) {
    Home h;
    h.model.set(&SettingsValues::languageCode, std::string("de"));
    EXPECT_EQ(h.stored("languageCode"), "de");
    // An empty code means the system language: the key is removed, not stored as an empty string,
    // and the effect receives no code, which the trace shows as "system". The full trace below
    // also proves that the general effects did not run.
    h.model.set(&SettingsValues::languageCode, std::string());
    EXPECT_FALSE(h.stored("languageCode"));
    EXPECT_EQ(h.effects->trace, (std::vector<std::string>{"language de", "language system"}));
    // Not a settings write: nothing else was stored.
    EXPECT_FALSE(h.stored("scrollback"));
}

TEST(SettingsModelTest, ClaudeInboundFollowsWhatTheFileHolds) {
    Home h;
    // The file is valid but lacks the inbound key, which the model has to show as "default".
    h.folder.write("claude/settings.json", R"({"model": "x"})");
    h.model.reload();
    EXPECT_EQ(h.model.values().claudeInbound, "default");

    h.model.set(&SettingsValues::claudeInbound, std::string("hold"));
    EXPECT_NE(h.folder.read("claude/settings.json").find("\"crossSessionInbound\": \"hold\""), std::string::npos);

    // A value that is not one of the four leaves the file alone.
    const std::string held = h.folder.read("claude/settings.json");
    // The model does not keep the refused value but returns to "hold", which is what the file
    // still says.
    h.model.set(&SettingsValues::claudeInbound, std::string("sometimes"));
    EXPECT_EQ(h.model.values().claudeInbound, "hold");
    EXPECT_EQ(h.folder.read("claude/settings.json"), held);

    // An unparsable file is never written; the model shows the file's view.
    h.folder.write("claude/settings.json", "{ not json");
    h.model.reload();
    EXPECT_EQ(h.model.values().claudeInbound, "default");
    // The write is refused, so the model falls back to "default" and does not claim a value that
    // was never saved.
    h.model.set(&SettingsValues::claudeInbound, std::string("hold"));
    EXPECT_EQ(h.model.values().claudeInbound, "default");
    EXPECT_EQ(h.folder.read("claude/settings.json"), "{ not json");
    // No settings key was touched by it.
    EXPECT_FALSE(h.stored("scrollback"));
}

TEST(SettingsModelTest, ReloadNotifiesButRunsNoHook) {
    Home h;
    AppSettings::writeString("scrollback", "2000");
    std::vector<QString> notified;
    QObject::connect(&h.model, &SettingsModel::propertyChanged, [&](const QString& n) { notified.push_back(n); });
    h.model.reload();
    // One signal for each property, although only scrollback has a stored value: a reload
    // announces them all without comparing old and new.
    EXPECT_EQ(notified.size(), 46u);
    EXPECT_TRUE(h.effects->trace.empty());
    EXPECT_EQ(h.stored("scrollback"), "2000");
}

}  // namespace
}  // namespace tarnwick
