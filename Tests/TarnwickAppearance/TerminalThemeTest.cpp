/*
 * Checks terminal colour themes from single JSON colour values up to the shared store that holds
 * the current theme. The parser, the folder loader and the importer get small JSON texts built
 * here, fixture files, or files written into a temporary folder that goes away with each test.
 * What the loader returns is then passed to the chooser, which picks a theme from the user's
 * setting and the system's scheme. The store is one object shared by the process, so the test that
 * changes it puts it back to the dark default at its end.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "Support/PlantedFiles.h"
#include "Tarnwick/Core/Appearance/ThemeStore.h"

namespace tarnwick {
namespace {

// Builds a JSON array of n valid colours, counting up in decimal digits: n = 2 gives
// ["#000010","#000011"]. The two digits keep each colour six long only while n is at most 90. The
// extra text goes in just before the closing bracket, so it has to bring its own leading comma.
std::string ansiOf(int n, const char* extra = "") {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + "\"#0000" + std::to_string(10 + i) + "\"";
    return s + extra + "]";
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the next line reads it.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(TerminalThemeTest, ColourValues) {
    struct Case {
        const char* json;
        std::optional<std::uint32_t> expected;
    };
    // Blanks around the text are dropped, but one after the # refuses it. Eight digits lose their
    // top byte, so FF204060 gives 204060, while nine are refused. A JSON number is taken as the
    // colour itself, 2113632 being 0x204060, and a fraction is cut off, 12.9 to 12.
    const Case cases[] = {
        {R"("#204060")", 0x204060},        {R"("  #ABCDEF\t")", 0xABCDEF}, {R"("# 204060")", std::nullopt},
        {R"("+ff")", 0xFF},                {R"("FF204060")", 0x204060},    {R"("1FF204060")", std::nullopt},
        {"2113632", 0x204060},             {"12.9", 12},                   {R"("xyz")", std::nullopt},
        {R"("")", std::nullopt},           {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(themes::colorValue(nlohmann::json::parse(c.json)), c.expected);
    }
}

TEST(TerminalThemeTest, UserThemeDocuments) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
        bool light;
    };
    // A theme needs an object with bg, fg and sixteen good ansi colours; a bad seventeenth does no
    // harm. Without isLight the background decides, and the middle grey #808080 still counts as
    // dark. An explicit isLight wins even over a black background.
    const Case cases[] = {
        {"sixteen", R"({"bg":"#FFFFFF","fg":"#000000","ansi":)" + ansiOf(16) + "}", true, true},
        {"seventeen with one bad", R"({"bg":"#808080","fg":"#000000","ansi":)" + ansiOf(16, R"(,"zz")") + "}", true,
         false},
        {"fifteen", R"({"bg":"#000000","fg":"#FFFFFF","ansi":)" + ansiOf(15) + "}", false, false},
        {"no fg", R"({"bg":"#000000","ansi":)" + ansiOf(16) + "}", false, false},
        {"not an object", "[1]", false, false},
        {"explicit isLight", R"({"bg":"#000000","fg":"#FFFFFF","isLight":true,"ansi":)" + ansiOf(16) + "}", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = themes::parseUserTheme(c.text, "user.x", "x");
        ASSERT_EQ(t.has_value(), c.accepted);
        if (t) EXPECT_EQ(t->isLight, c.light);
    }
}

TEST(TerminalThemeTest, LoadsUserThemesBoundedAndWithoutShadowingBuiltins) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    std::filesystem::copy_file(TARNWICK_FIXTURES_DIR "/themes/ocean.json", d + "/ocean.json");
    // Its black background differs from the built-in's 0x282A36, so the last check below can tell
    // which of the two was chosen.
    write(d + "/b-dracula.json", R"({"id":"dracula","bg":"#000000","fg":"#FFFFFF","ansi":)" + ansiOf(16) + "}");
    // The content is a valid theme, so only the upper-case file name can keep it out of the
    // result.
    write(d + "/UPPER.JSON", R"({"bg":"#000000","fg":"#FFFFFF","ansi":)" + ansiOf(16) + "}");
    write(d + "/broken.json", "{");
    // A huge file is not read at all, nor what is not a file (a pipe would
    // hang the settings window's every show).
    for (const auto& c : test::plantedKinds)
        test::plant(d + "/" + c.name + ".json", c.kind, themes::maxThemeFileBytes + 1);
    const auto loaded = themes::loadUserThemes(d);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, "user.ocean");
    EXPECT_EQ(loaded[0].name, "ocean");
    EXPECT_EQ(loaded[0].background, 0x204060u);
    EXPECT_EQ(themes::choose(std::string("user.ocean"), std::nullopt, loaded).background, 0x204060u);
    EXPECT_EQ(themes::choose(std::string("dracula"), std::nullopt, loaded).background, 0x282A36u);
}

TEST(TerminalThemeTest, ChoosesByIdSettingAndSystemScheme) {
    struct Case {
        const char* name;
        std::optional<std::string> setting;
        std::optional<bool> dark;
        const char* expected;
    };
    // The scheme matters only when the setting is absent or "auto", and an unknown scheme counts
    // as dark. A named theme that no longer exists falls back to velmDark even on a light system,
    // as the "gone user theme" case shows.
    const Case cases[] = {
        {"absent, dark", std::nullopt, true, "velmDark"},   {"auto, light", std::string("auto"), false, "velmLight"},
        {"auto, unknown", std::string("auto"), std::nullopt, "velmDark"},
        {"gone user theme", std::string("user.gone"), false, "velmDark"},
        {"nord", std::string("nord"), false, "nord"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(themes::choose(c.setting, c.dark, {}).id, c.expected);
    }
    // The portal's 0 means no preference, which has to stay apart from light: it becomes nullopt,
    // and "auto" then ends at the dark theme.
    EXPECT_EQ(SystemColorScheme::darkFromPortalValue(1), std::optional<bool>(true));
    EXPECT_EQ(SystemColorScheme::darkFromPortalValue(2), std::optional<bool>(false));
    EXPECT_EQ(SystemColorScheme::darkFromPortalValue(0), std::nullopt);
}

TEST(TerminalThemeTest, ImportsAPresetAsUserTheme) {
    QTemporaryDir dir;
    // This folder does not exist yet; the import has to create it.
    const std::string folder = dir.path().toStdString() + "/themes";
    auto t = themes::importTheme(TARNWICK_FIXTURES_DIR "/themes/My Theme.itermcolors", folder);
    ASSERT_TRUE(t.has_value());
    // The id comes from the file name, lower-cased and with the space turned into a hyphen, while
    // the name keeps its spelling.
    EXPECT_EQ(t->id, "user.my-theme");
    EXPECT_EQ(t->name, "My Theme");
    EXPECT_EQ(t->background, 0x204060u);
    EXPECT_EQ(t->foreground, 0xE6E6E6u);
    EXPECT_FALSE(t->isLight);
    std::ifstream in(folder + "/user.my-theme.json");
    const auto j = nlohmann::json::parse(in);
    EXPECT_EQ(j["bg"], "#204060");
    EXPECT_EQ(j["ansi"][1], "#CC1A1A");
}

TEST(TerminalThemeTest, ImportRefusals) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    // A JSON theme claiming a built-in id is written but not returned.
    write(d + "/Fake.json", R"({"id":"dracula","bg":"#000000","fg":"#FFFFFF","ansi":)" + ansiOf(16) + "}");
    EXPECT_FALSE(themes::importTheme(d + "/Fake.json", d + "/themes").has_value());
    EXPECT_TRUE(std::filesystem::exists(d + "/themes/user.fake.json"));
    // The key has no value after it, so there is no colour to take.
    write(d + "/Bad.itermcolors", "<plist><dict><key>Background Color</key></dict></plist>");
    EXPECT_FALSE(themes::importTheme(d + "/Bad.itermcolors", d + "/themes").has_value());
    write(d + "/Huge.json", std::string(themes::maxThemeFileBytes + 1, ' '));
    EXPECT_FALSE(themes::importTheme(d + "/Huge.json", d + "/themes").has_value());
}

TEST(TerminalThemeTest, StoreAnnouncesChanges) {
    ThemeStore& store = ThemeStore::shared();
    QSignalSpy themeSpy(&store, &ThemeStore::themeChanged);
    QSignalSpy schemeSpy(&store, &ThemeStore::systemSchemeChanged);
    store.setTheme(themes::builtins()[3]);
    // Setting an equal theme again must stay silent, hence one signal for two calls. The count
    // also relies on the store not holding this theme beforehand.
    store.setTheme(themes::builtins()[3]);
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(store.palette(), (UIPalette{false, 0x282A36}));
    store.setSystemDark(false);
    store.setSystemDark(false);
    EXPECT_EQ(schemeSpy.count(), 1);
    // Later tests in the same process see this store too, so both values go back once the spies
    // have been read.
    store.setTheme(themes::velmDark());
    store.setSystemDark(std::nullopt);
}

}  // namespace
}  // namespace tarnwick
