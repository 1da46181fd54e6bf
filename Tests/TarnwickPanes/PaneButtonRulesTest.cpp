// The rules of a pane's floating buttons, code flip and preview browser:
// the column for every visibility, the colours per state and theme, the
// flip decisions, the pointing rank and the port of an address.
#include <QDir>
#include <QTemporaryDir>

#include "Tarnwick/Core/Panes/PaneButtonRules.h"

#include <gtest/gtest.h>

namespace tarnwick::panes {
namespace {

// The column holds four tops, and the last three each have an anchor. The first top stays at 36 in
// every case, 8 below the header bottom of 28, and each shown entry pushes the later ones down by
// 34.
TEST(PaneButtonRules, ColumnClosesEveryGap) {
    using A = ColumnAnchor;
    struct Case {
        bool tree, git, wide;
        // Each anchor names the nearest shown entry above, or the header when none is shown. With
        // tree and wide on but git off, the second and third entries both hang from the tree and
        // the fourth from wide.
        ColumnAnchors anchors;
        // With all three flags on the tops are 36, 36 + 34 = 70, 104 and 138. A hidden entry adds
        // nothing, so the entry after it gets the same top as the hidden one.
        ColumnTops tops;  // header bottom at 28
    } cases[] = {
        {false, false, false, {A::header, A::header, A::header}, {36, 36, 36, 36}},
        {true, false, false, {A::tree, A::tree, A::tree}, {36, 70, 70, 70}},
        {false, true, false, {A::header, A::git, A::git}, {36, 36, 70, 70}},
        {false, false, true, {A::header, A::header, A::wide}, {36, 36, 36, 70}},
        {true, true, false, {A::tree, A::git, A::git}, {36, 70, 104, 104}},
        {true, false, true, {A::tree, A::tree, A::wide}, {36, 70, 70, 104}},
        {false, true, true, {A::header, A::git, A::wide}, {36, 36, 70, 104}},
        {true, true, true, {A::tree, A::git, A::wide}, {36, 70, 104, 138}},
    };
    for (const auto& c : cases) {
        // The flags print as digits, so a failure marked 101 means tree and wide shown without
        // git.
        SCOPED_TRACE(std::to_string(c.tree) + std::to_string(c.git) + std::to_string(c.wide));
        EXPECT_EQ(columnAnchors({c.tree, c.git, c.wide}), c.anchors);
        EXPECT_EQ(columnTops({c.tree, c.git, c.wide}, 28), c.tops);
    }
}

TEST(PaneButtonRules, ColoursPerStateAndTheme) {
    struct Case {
        bool active, light;
        // An active button has the same pair in both themes, so the theme matters only for an
        // inactive one. There the light theme uses black at 1.3 times the alpha of the dark
        // theme's white: 0.08 becomes 0.104 and 0.12 becomes 0.156.
        ButtonColours colours;
    } cases[] = {
        {false, true, {{0, 0, 0, 0.104}, {0, 0, 0, 0.156}}},
        {false, false, {{255, 255, 255, 0.08}, {255, 255, 255, 0.12}}},
        {true, true, {{10, 132, 255, 0.85}, {10, 132, 255, 0.9}}},
        {true, false, {{10, 132, 255, 0.85}, {10, 132, 255, 0.9}}},
    };
    for (const auto& c : cases) EXPECT_EQ(floatingButtonColours(c.active, c.light), c.colours);
    EXPECT_EQ(floatingIconColour(true), (Rgba{0, 0, 0, 0.55}));
    EXPECT_EQ(floatingIconColour(false), (Rgba{255, 255, 255, 1}));
}

TEST(PaneButtonRules, FlipOnDecisions) {
    struct Case {
        const char* name;
        FlipEditorState editor;
        // An editor about to be replaced does not count against the limit of four. A first flip
        // with four open is refused, while a changed folder with four open leaves three others and
        // goes ahead; with five open, four others remain and it is refused.
        int open;
        // The first flag is set only when a clean editor holds another folder, the second only
        // when the limit stops the flip, and the third only when it does not. An editor that is
        // kept leaves all three false, even at the limit.
        FlipPlan plan;
    } cases[] = {
        {"first flip", {}, 0, {false, false, true}},
        {"first flip at the limit", {}, 4, {false, true, false}},
        {"hidden editor, same folder, at the limit", {true, "/a", false}, 4, {false, false, false}},
        {"clean editor, folder changed", {true, "/old", false}, 1, {true, false, true}},
        {"clean editor, folder changed, four open", {true, "/old", false}, 4, {true, false, true}},
        {"clean editor, folder changed, five open", {true, "/old", false}, 5, {true, true, false}},
        {"unsaved editor keeps its folder", {true, "/old", true}, 4, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wanted folder is always /a, so an editor on /old counts as changed unless its
        // unsaved text holds it there.
        EXPECT_EQ(planFlipOn(c.editor, "/a", c.open), c.plan);
    }
}

TEST(PaneButtonRules, FlipFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The temporary folder may itself lie behind a symbolic link. The expected paths must be
    // resolved first, because flipRoot is expected to return the target of a link and not the
    // link.
    const std::string home = QDir(dir.path()).canonicalPath().toStdString();
    ASSERT_TRUE(QDir(dir.path()).mkpath("project"));
    const std::string project = home + "/project";
    ASSERT_TRUE(QFile::link(QString::fromStdString(project), dir.path() + "/link"));
    EXPECT_EQ(flipRoot(project, home), project);
    EXPECT_EQ(flipRoot(home + "/link", home), project);
    EXPECT_EQ(flipRoot(std::nullopt, home), home);
    // A folder that no longer exists falls back to home, just like no folder at all.
    EXPECT_EQ(flipRoot(home + "/gone", home), home);

    struct Case {
        const char* name;
        std::string root;
        // Drafts matter only once the folder is gone: with them the flip is restored at home,
        // without them there is nothing to restore.
        bool drafts;
        std::optional<std::string> restored;
    } cases[] = {
        {"folder exists", project, false, project},
        {"folder exists with drafts", project, true, project},
        {"folder deleted with drafts", home + "/gone", true, home},
        {"folder deleted without drafts", home + "/gone", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restoredFlipRoot(c.root, c.drafts, home), c.restored);
    }
}

TEST(PaneButtonRules, SVGPaths) {
    for (const char* yes : {"a.svg", "/x/y/LOGO.SVG", "b.Svg"}) EXPECT_TRUE(isSVGPath(yes)) << yes;
    // The ending must be .svg with its dot, in any case, at the very end of the path. A folder
    // called svg does not count.
    for (const char* no : {"a.svgz", "svg", "/x/svg/readme.md", "a.png", ""}) EXPECT_FALSE(isSVGPath(no)) << no;
}

TEST(PaneButtonRules, PointingRank) {
    const PointingFields all{"ORIGIN", "tok-owner", "CHOICE"};
    struct Case {
        const char* name;
        // The three fields are the opener, the owner and the last choice, tested in that order,
        // and the lowest rank wins. The owner field may match either the id or the token, and a
        // pane matching nothing gets 3.
        PointingFields browser;
        std::string id;
        std::optional<std::string> token;
        int rank;
    } cases[] = {
        {"opener", all, "ORIGIN", std::nullopt, 0},
        {"owner by token", all, "X", "tok-owner", 1},
        {"owner by id", {std::nullopt, "OWNER", std::nullopt}, "OWNER", std::nullopt, 1},
        {"last choice", all, "CHOICE", std::nullopt, 2},
        {"opener wins over choice", {"A", std::nullopt, "A"}, "A", std::nullopt, 0},
        {"the rest", all, "OTHER", "tok-other", 3},
        {"nothing set", {}, "A", "t", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointingRank(c.browser, c.id, c.token), c.rank);
    }
}

TEST(PaneButtonRules, PortOfALocalAddress) {
    struct Case {
        const char* url;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"http://localhost:3000/", 3000},
        {"http://127.0.0.1:8765/x?y", 8765},
        {"https://localhost/", 443},
        {"http://localhost/", 80},
        {"HTTPS://LOCALHOST/", 443},
        {"http://example.com:3000/", std::nullopt},
        {"http://[::1]:3000/", std::nullopt},
        {"not a url at all", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(localPreviewPort(c.url), c.port) << c.url;
}

}  // namespace
}  // namespace tarnwick::panes
