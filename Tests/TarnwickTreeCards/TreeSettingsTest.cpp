// The tree settings as the next start reads them back, and the writes every
// assignment makes at once.
#include <optional>
#include <string>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Tarnwick/Core/AgentTree/TreeSettings.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

// The stored values outlive a TreeSettings object, so without this a case would read what the one
// before it wrote.
void clearTreeKeys() {
    for (const char* key : {"treeZoom", "treeAutoCloseDone", "treeToolbarOpen", "treeShowCheckpoints", "gitTreeZoom"})
        AppSettings::remove(key);
}

// A positive zoom is clamped to 0.4 to 2.5, but zero, negative and unreadable values fall back to
// 0.8: "0.1" gives 0.4, while "-1" gives 0.8.
TEST(TreeSettingsTest, LoadingClampsZoomAndDefaultsFlags) {
    struct Case {
        const char* name;
        // An empty optional leaves the key unwritten, which is the missing case.
        std::optional<std::string> zoom, toolbar;
        double wantZoom;
        bool wantToolbar;
    } cases[] = {
        {"too large", "3.0", std::nullopt, 2.5, true},
        {"too small", "0.1", std::nullopt, 0.4, true},
        {"zero", "0", std::nullopt, 0.8, true},
        {"negative", "-1", std::nullopt, 0.8, true},
        {"not a number", "wide", std::nullopt, 0.8, true},
        {"missing", std::nullopt, std::nullopt, 0.8, true},
        {"in range", "1.25", "false", 1.25, false},
        {"toolbar not a Bool", "1", "maybe", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTreeKeys();
        if (c.zoom) AppSettings::writeString("treeZoom", *c.zoom);
        if (c.toolbar) AppSettings::writeString("treeToolbarOpen", *c.toolbar);
        // Built after the writes, so that it loads this case's values.
        TreeSettings settings("tree");
        EXPECT_DOUBLE_EQ(settings.zoom(), c.wantZoom);
        EXPECT_EQ(settings.toolbarOpen(), c.wantToolbar);
        EXPECT_TRUE(settings.showCheckpoints());
        EXPECT_FALSE(settings.autoCloseDone());
    }
}

TEST(TreeSettingsTest, EveryAssignmentSignalsAndWritesAtOnce) {
    clearTreeKeys();
    AppSettings::writeString("gitTreeZoom", "2");
    TreeSettings agent("tree");
    QSignalSpy spy(&agent, &TreeSettings::willChange);
    agent.setZoom(1.2);
    EXPECT_EQ(AppSettings::readString("treeZoom"), "1.2");
    // The "tree" settings write treeZoom only; the git tree's zoom must keep its 2.
    EXPECT_EQ(AppSettings::readString("gitTreeZoom"), "2");
    EXPECT_DOUBLE_EQ(TreeSettings("tree").zoom(), 1.2);

    // The same value again is still written and announced.
    AppSettings::remove("treeZoom");
    agent.setZoom(1.2);
    EXPECT_EQ(AppSettings::readString("treeZoom"), "1.2");
    agent.setToolbarOpen(false);
    // The fallback is true, so false can only come from the stored value.
    EXPECT_FALSE(AppSettings::readBool("treeToolbarOpen", true));
    agent.setAutoCloseDone(true);
    EXPECT_TRUE(TreeSettings("tree").autoCloseDone());
    // Two zoom assignments, one toolbar and one auto-close. The temporary TreeSettings objects are
    // not watched by the spy.
    EXPECT_EQ(spy.count(), 4);
    clearTreeKeys();
}

}  // namespace
}  // namespace tarnwick
