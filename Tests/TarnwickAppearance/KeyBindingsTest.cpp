/*
 * Checks how key chords are read from JSON and shown as text, and how KeyBindings lays overrides
 * over the menu's built-in chords. The fixture plays the menu: it registers its items, and a
 * change made through KeyBindings comes back through the change handler, which registers them
 * again and so refreshes the applied chords the tests read. KeyBindings is used through static
 * calls, so its state is shared between tests and is reset before each one that uses the fixture.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "Tarnwick/Core/Keys/KeyBindings.h"
#include "Tarnwick/Core/Keys/KeyTable.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

constexpr std::uint32_t cmd = KeyChord::command;

TEST(KeyChordTest, DecodesOnlyCompleteChords) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<KeyChord> expected;
    };
    // In the second row 393472 is 393216 plus 256, and the extra bit is dropped without failing
    // the chord. An empty key still decodes to a chord, which is how a command is unbound; nullopt
    // means the text could not be used.
    const Case cases[] = {
        {"complete", R"({"key":"w","mods":393216,"v":1})", KeyChord{"w", cmd, 1}},
        {"foreign bits dropped", R"({"key":"w","mods":393472,"v":1})", KeyChord{"w", cmd, 1}},
        {"empty key unbinds", R"({"key":"","mods":0,"v":1})", KeyChord{"", 0, 1}},
        {"missing v", R"({"key":"w","mods":393216})", std::nullopt},
        {"mods as text", R"({"key":"w","mods":"393216","v":1})", std::nullopt},
        {"negative mods", R"({"key":"w","mods":-1,"v":1})", std::nullopt},
        {"not JSON", "{key: w}", std::nullopt},
        {"not an object", "[1,2,3]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyChord::fromJSON(c.json), c.expected);
    }
    const KeyChord d{"d", cmd | KeyChord::alt, 1};
    EXPECT_EQ(KeyChord::fromJSON(d.toJSON()), d);
}

TEST(KeyChordTest, DisplaysLinuxNames) {
    struct Case {
        KeyChord chord;
        const char* expected;
    };
    // The F keys are consecutive, so f1 + 11 is F12. Without a key the modifiers are not shown
    // either.
    const Case cases[] = {
        {{"d", cmd | KeyChord::alt, 1}, "Ctrl+Alt+Shift+D"},
        {{"t", cmd, 1}, "Ctrl+Shift+T"},
        {{"+", cmd, 1}, "Ctrl+Shift+Plus"},
        {{"\r", cmd, 1}, "Ctrl+Shift+Return"},
        {{KeyChord::fromScalar(KeyChord::leftArrow), cmd, 1}, "Ctrl+Shift+Left"},
        {{KeyChord::fromScalar(KeyChord::pageUp), cmd, 1}, "Ctrl+Shift+PgUp"},
        {{KeyChord::fromScalar(KeyChord::f1 + 11), KeyChord::super, 1}, "Super+F12"},
        {{" ", cmd, 1}, "Ctrl+Shift+Space"},
        {{"", cmd, 1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.chord.display(), c.expected);
    }
}

class KeyBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // Points the settings at the temporary directory before KeyBindings is touched, so that
        // overrides set by a test stay out of the user's own settings.
        qputenv("XDG_CONFIG_HOME", home_.path().toUtf8());
        KeyBindings::resetForTesting();
        // Tests read applied right after setOverride without calling apply, so they rely on this
        // handler having run by then.
        KeyBindings::setChangeHandler([this] { apply(false); });
        apply(true);
    }
    // The handler holds this, so it must not stay registered once the fixture is destroyed.
    void TearDown() override { KeyBindings::setChangeHandler(nullptr); }

    // What a menu does: hands its items over and shows the chords it gets.
    void apply(bool fresh) {
        if (fresh) {
            items_.clear();
            for (const auto& c : mainMenuTable()) {
                if (c.kind != MenuCommand::Kind::item) continue;
                KeyBindings::Item item;
                item.selector = c.selector;
                item.tag = c.tag;
                item.title = c.titleKey.empty() ? c.fixedTitle : c.titleKey;
                item.path = {c.menu};
                item.built = c.chord;
                items_.push_back(item);
            }
        } else {
            for (auto& item : items_) item.built = item.applied;  // the menu as it stands now
        }
        // With fresh, built holds the menu's own chords. Otherwise it holds the last applied ones,
        // which may be overrides and must not be taken for defaults.
        KeyBindings::registerAndApply(items_, fresh);
    }
    // The reference points into items_, so it does not survive apply(true), which clears them. A
    // missing item throws and fails the test.
    const KeyBindings::Item& item(const std::string& selector, int tag = 0) {
        for (const auto& i : items_)
            if (i.selector == selector && i.tag == tag) return i;
        throw std::runtime_error("no item " + selector);
    }

    QTemporaryDir home_;
    std::vector<KeyBindings::Item> items_;
};

TEST_F(KeyBindingsTest, DefaultTableHasNoConflictsAndExpectedEntries) {
    EXPECT_TRUE(KeyBindings::conflictIDs().empty());
    std::set<std::string> ids;
    for (const auto& e : KeyBindings::entries()) ids.insert(e.id);
    // A tag other than 0 is added to the ID after a #; with tag 0, as for newTab:, the ID is the
    // bare selector.
    for (const char* id : {"performFindPanelAction:#1", "performFindPanelAction:#2", "performFindPanelAction:#3"})
        EXPECT_TRUE(ids.contains(id)) << id;
    for (const auto& id : ids) {
        EXPECT_FALSE(id.starts_with("selectTabByNumber:")) << id;
        EXPECT_FALSE(id.starts_with("terminate:")) << id;
    }
    EXPECT_EQ(KeyBindings::effective("splitDown:", 0)->display(), "Ctrl+Alt+Shift+D");
    EXPECT_EQ(KeyBindings::effective("jumpToNextPrompt:", 0)->display(), "Ctrl+Shift+PgDown");
    EXPECT_EQ(defaultChord("performFindPanelAction:", 3)->display(), "Ctrl+Alt+Shift+G");
}

TEST(MainMenuTableTest, TheDebugViewItemComesOnlyWithTheDebugLog) {
    const auto debugItems = [](bool withDebugView) {
        std::vector<MenuCommand> found;
        for (const auto& c : mainMenuCommands(withDebugView))
            if (c.selector == "showDebugView:") found.push_back(c);
        return found;
    };
    EXPECT_TRUE(debugItems(false).empty());
    const auto items = debugItems(true);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].menu, "View");
    EXPECT_EQ(items[0].titleKey, "menu.debugView");
    EXPECT_TRUE(items[0].chord.key.empty()) << "no chord to collide with the programs' keys";
    EXPECT_EQ(mainMenuCommands(true).size(), mainMenuCommands(false).size() + 2) << "the item and its separator";
}

TEST_F(KeyBindingsTest, OverrideCollidingWithCloseReportsBoth) {
    // closePane: already has Ctrl+Shift+W, so both IDs are reported, yet the override is still
    // applied.
    KeyBindings::setOverride("newTab:", KeyChord::fromJSON(R"({"key":"w","mods":393216,"v":1})"));
    EXPECT_EQ(KeyBindings::conflictIDs(), (std::set<std::string>{"newTab:", "closePane:"}));
    EXPECT_EQ(item("newTab:").applied, (KeyChord{"w", cmd, 1}));
    // Removing it restores the built-in chord, not the one the menu shows.
    KeyBindings::setOverride("newTab:", std::nullopt);
    EXPECT_EQ(item("newTab:").applied, (KeyChord{"t", cmd, 1}));
    EXPECT_TRUE(KeyBindings::conflictIDs().empty());
}

TEST_F(KeyBindingsTest, UnboundCommandsNeverConflictAndAllOverridesReset) {
    // Both commands now hold the same empty chord, which does not count as a conflict.
    KeyBindings::setOverride("newTab:", KeyChord{"", 0, 1});
    KeyBindings::setOverride("splitRight:", KeyChord{"", 0, 1});
    EXPECT_TRUE(KeyBindings::conflictIDs().empty());
    EXPECT_EQ(item("newTab:").applied.display(), "");
    KeyBindings::removeAllOverrides();
    EXPECT_EQ(item("newTab:").applied, (KeyChord{"t", cmd, 1}));
    EXPECT_EQ(item("splitRight:").applied, (KeyChord{"d", cmd, 1}));
}

TEST_F(KeyBindingsTest, UnreadableStoredOverridesAreIgnored) {
    {
        // Writes the file directly, past setOverride, so apply has to be called by hand
        // afterwards. The block ends first because the QSettings destructor writes out pending
        // changes.
        QSettings store(QString::fromStdString(AppSettings::filePath()), QSettings::IniFormat);
        store.beginGroup("keyBindings");
        store.setValue("newTab:", "{not json");
        store.setValue("closePane:", R"({"key":"y","mods":393216})");
        store.setValue("nextTab:", 42);
        store.setValue("splitRight:", R"({"key":"r","mods":393216,"v":1})");
    }
    apply(false);
    EXPECT_EQ(item("newTab:").applied, (KeyChord{"t", cmd, 1}));
    EXPECT_EQ(item("closePane:").applied, (KeyChord{"w", cmd, 1}));
    EXPECT_EQ(item("nextTab:").applied, (KeyChord{"]", cmd, 1}));
    EXPECT_EQ(item("splitRight:").applied, (KeyChord{"r", cmd, 1}));
    EXPECT_EQ(KeyBindings::overrides().size(), 1u);
}

TEST_F(KeyBindingsTest, BuiltUpperCaseKeyReadsAsShift) {
    std::vector<KeyBindings::Item> items(1);
    items[0].selector = "splitDown:";
    items[0].title = "Split Down";
    // The upper-case D stands for Shift, so it is stored as d with Shift added to Ctrl.
    items[0].built = KeyChord{"D", KeyChord::ctrl, 1};
    // Drops the fixture's menu, so that the single item is the only entry.
    KeyBindings::resetForTesting();
    KeyBindings::registerAndApply(items, true);
    ASSERT_EQ(KeyBindings::entries().size(), 1u);
    EXPECT_EQ(KeyBindings::entries()[0].defaultChord, (KeyChord{"d", KeyChord::ctrl | KeyChord::shift, 1}));
}

TEST_F(KeyBindingsTest, OverridesSurviveARebuildWithNewTitles) {
    KeyBindings::setOverride("newTab:", KeyChord{"y", cmd, 1});
    for (auto& i : items_) i.title += " (de)";
    // A fresh registration takes built as the default, so the rebuilt menu has to carry the
    // table's chords; items without one get an empty chord.
    for (auto& i : items_) i.built = defaultChord(i.selector, i.tag).value_or(KeyChord{});
    KeyBindings::registerAndApply(items_, true);
    EXPECT_EQ(item("newTab:").applied, (KeyChord{"y", cmd, 1}));
    bool found = false;
    for (const auto& e : KeyBindings::entries())
        if (e.id == "newTab:") {
            found = true;
            EXPECT_TRUE(e.overridden);
            EXPECT_TRUE(e.title.ends_with("(de)"));
        }
    // Without this the test would pass silently if newTab: had no entry.
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tarnwick
