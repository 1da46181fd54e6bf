// The saved windows store on a temporary settings file: where saves go for
// each restore outcome, the quarantine, the salvage, the backup, the
// candidate's promotion, the debounce and the frame check.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Tarnwick/Core/Windows/SavedWindowsStore.h"

namespace tarnwick {
namespace {

using panes::SavedLayout;
using panes::SavedTab;
using Windows = SavedWindowsStore::SavedWindows;

// One window with two tabs: the first has just a folder, the second a one-pane layout. Its tab
// count is 2 and its summary "a | b", and the cases below rely on both.
const char* goodSnapshot = R"([[{"cwd":"/a"},{"layout":{"pane":{"cwd":"/b"}}}]])";
// One tab of three has a split ratio of 1.5.
const char* oneBadRatio =
    R"([[{"cwd":"/a"},{"layout":{"split":{"vertical":true,"ratio":1.5,"first":{"pane":{"cwd":"/x"}},)"
    R"("second":{"pane":{"cwd":"/y"}}}}}],[{"cwd":"/c"}]])";

// A temporary ini file plus the three hooks a store needs. The hooks capture the fixture's
// address, so a fixture must outlive its stores and must not be moved; the tests declare it first
// for that reason. Several stores made from one fixture act as successive launches over the same
// settings.
struct Fixture {
    QTemporaryDir dir;
    // What the snapshot hook hands to a save. The path "/live" occurs in neither snapshot above,
    // so finding it under a key shows that a save went there.
    Windows live = {{SavedTab{.cwd = "/live"}}};
    bool allowed = true;
    std::vector<Windows> built;
    // How many tabs the next builds fall short by.
    int shortBy = 0;

    QString file() const { return dir.path() + "/tarnwick.conf"; }
    // Opens another object over the same file at each call. QSettings objects in one process share
    // their changes to a file at once, so a test sees a store's write without syncing.
    std::unique_ptr<QSettings> settings() const {
        return std::make_unique<QSettings>(file(), QSettings::IniFormat);
    }
    std::unique_ptr<SavedWindowsStore> store() {
        return std::make_unique<SavedWindowsStore>(SavedWindowsStore::Hooks{
            .openSettings = [this] { return settings(); },
            .snapshot = [this] { return live; },
            .savingAllowed = [this] { return allowed; },
        });
    }
    bool restore(SavedWindowsStore& s) {
        // The builder records what it is asked to build, then returns the tab count it claims.
        // With shortBy 1 and the good snapshot it claims 1 of 2, which the store has to treat as a
        // partial restore.
        return s.restore(true, [this](const Windows& w) {
            built.push_back(w);
            return SavedWindowsStore::tabCount(w) - shortBy;
        });
    }
    void set(const char* key, const std::string& text) {
        settings()->setValue(QLatin1String(key), QString::fromStdString(text));
    }
    // An absent key gives nullopt rather than an empty string, so a test can tell a removed or
    // unwritten key from an empty one.
    std::optional<std::string> get(const char* key) const {
        const QVariant v = settings()->value(QLatin1String(key));
        if (!v.isValid()) return std::nullopt;
        return v.toString().toStdString();
    }
};

// The health left by restore picks the key of the next save: the canonical one when healthy, the
// candidate otherwise, so that a damaged or half-restored snapshot is not replaced by a poorer
// one.
TEST(SavedWindowsStoreTest, RestoreOutcomesDecideHealthAndWhereSavesGo) {
    struct Case {
        const char* what;
        // nullopt leaves the key unset, which is not the same as bad text: an unset primary with a
        // bad backup ends healthy, while a primary of "[]" ends quarantined.
        std::optional<std::string> primary, backup;
        int shortBy;
        bool result;
        RestoreHealth health;
        // Tabs requested from the builder, not tabs it claims: "fewer tabs built" expects 2
        // although the builder returns 1.
        int tabsBuilt;
        const char* saveKey;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, 0, false, RestoreHealth::healthy, 0, "savedWindows"},
        {"good snapshot", std::string(goodSnapshot), std::nullopt, 0, true, RestoreHealth::healthy, 2, "savedWindows"},
        {"fewer tabs built", std::string(goodSnapshot), std::nullopt, 1, true, RestoreHealth::partiallyRestored, 2,
         "savedWindowsCandidate"},
        {"ratio 1.5 salvaged", std::string(oneBadRatio), std::nullopt, 0, true, RestoreHealth::partiallyRestored, 2,
         "savedWindowsCandidate"},
        {"empty list quarantined", std::string("[]"), std::nullopt, 0, false, RestoreHealth::quarantined, 0,
         "savedWindowsCandidate"},
        {"only empty windows", std::string("[[],[]]"), std::nullopt, 0, false, RestoreHealth::quarantined, 0,
         "savedWindowsCandidate"},
        {"garbage, good backup", std::string("{{{"), std::string(goodSnapshot), 0, true, RestoreHealth::healthy, 2,
         "savedWindows"},
        {"absent, good backup", std::nullopt, std::string(goodSnapshot), 0, true, RestoreHealth::healthy, 2,
         "savedWindows"},
        {"absent, bad backup", std::nullopt, std::string("[]"), 0, false, RestoreHealth::healthy, 0, "savedWindows"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.shortBy = c.shortBy;
        if (c.primary) f.set("savedWindows", *c.primary);
        if (c.backup) f.set("savedWindowsUndecodable", *c.backup);
        auto store = f.store();
        EXPECT_EQ(f.restore(*store), c.result) << c.what;
        EXPECT_EQ(store->health(), c.health) << c.what;
        int tabs = 0;
        // Summed over all builder calls, so building twice on the way to the backup would show up
        // as a higher number.
        for (const auto& w : f.built) tabs += SavedWindowsStore::tabCount(w);
        EXPECT_EQ(tabs, c.tabsBuilt) << c.what;

        // Writes before it returns, with no event loop running, so the key can be read straight
        // away.
        store->persist("test");
        const auto written = f.get(c.saveKey);
        ASSERT_TRUE(written) << c.what;
        EXPECT_NE(written->find("/live"), std::string::npos) << c.what;
        // The canonical snapshot is never overwritten outside `healthy`.
        if (c.health != RestoreHealth::healthy) EXPECT_EQ(f.get("savedWindows"), c.primary) << c.what;
    }
}

// The tab with the ratio of 1.5 is dropped by itself; its neighbour "a" and the second window's
// "c" stay. A single bar separates tabs and a double one windows. Input that is no array, or whose
// one tab has a number as its folder, gives no result at all.
TEST(SavedWindowsStoreTest, SalvageKeepsTheOtherTabsInOrder) {
    const auto windows = SavedWindowsStore::lenientWindows(oneBadRatio);
    ASSERT_TRUE(windows);
    EXPECT_EQ(SavedWindowsStore::tabsSummary(*windows), "a || c");
    EXPECT_FALSE(SavedWindowsStore::lenientWindows(R"({"not":"an array"})"));
    EXPECT_FALSE(SavedWindowsStore::lenientWindows(R"([[{"cwd":1}]])"));
}

// Written once, and only the launch that wrote it has something to tell.
TEST(SavedWindowsStoreTest, QuarantineIsWrittenOnce) {
    Fixture f;
    f.set("savedWindows", "first bad");
    auto first = f.store();
    EXPECT_FALSE(f.restore(*first));
    EXPECT_TRUE(first->keptUndecodable());
    // By now the quarantine key is taken, so the second launch leaves "first bad" there and
    // reports nothing kept, yet it is still quarantined.
    f.set("savedWindows", "second bad");
    auto second = f.store();
    EXPECT_FALSE(f.restore(*second));
    EXPECT_FALSE(second->keptUndecodable());
    EXPECT_EQ(second->health(), RestoreHealth::quarantined);
    EXPECT_EQ(f.get("savedWindowsUndecodable"), "first bad");
    EXPECT_EQ(f.get("savedWindows"), "second bad");

    // A salvage loses a tab, so the full original text is kept here too, even though restore
    // succeeds. A snapshot that decodes completely leaves nothing to keep.
    Fixture salvaged;
    salvaged.set("savedWindows", oneBadRatio);
    auto store = salvaged.store();
    EXPECT_TRUE(salvaged.restore(*store));
    EXPECT_TRUE(store->keptUndecodable());
    Fixture good;
    good.set("savedWindows", goodSnapshot);
    auto fine = good.store();
    EXPECT_TRUE(good.restore(*fine));
    EXPECT_FALSE(fine->keptUndecodable());
}

TEST(SavedWindowsStoreTest, ACandidateNewerThanTheCanonicalIsRestoredAndPromoted) {
    Fixture f;
    f.set("savedWindows", "[]");
    // A quarantined launch: the user's later layout goes to the candidate.
    auto first = f.store();
    EXPECT_FALSE(f.restore(*first));
    f.live = {{SavedTab{.cwd = "/later"}, SavedTab{.cwd = "/more"}}};
    first->persist("test");
    ASSERT_TRUE(f.get("savedWindowsCandidate"));

    auto second = f.store();
    EXPECT_TRUE(f.restore(*second));
    // Guards the index below, and shows that the quarantined launch, which shares this fixture,
    // built nothing.
    ASSERT_EQ(f.built.size(), 1u);
    EXPECT_EQ(SavedWindowsStore::tabsSummary(f.built[0]), "later | more");
    EXPECT_EQ(second->health(), RestoreHealth::healthy);
    // Promotion moves three things: the old canonical text goes to the previous key, the
    // candidate's layout becomes canonical, and the candidate key is removed.
    EXPECT_EQ(f.get("savedWindowsPrevious"), "[]");
    EXPECT_FALSE(f.get("savedWindowsCandidate"));
    ASSERT_TRUE(f.get("savedWindows"));
    EXPECT_NE(f.get("savedWindows")->find("/later"), std::string::npos);

    // From now on saves replace the canonical snapshot.
    f.live = {{SavedTab{.cwd = "/third"}}};
    second->persist("test");
    EXPECT_NE(f.get("savedWindows")->find("/third"), std::string::npos);
    EXPECT_FALSE(f.get("savedWindowsCandidate"));
}

TEST(SavedWindowsStoreTest, StaleOrBrokenCandidatesLeaveTheCanonicalInCharge) {
    {
        // The canonical snapshot was written after the candidate.
        Fixture f;
        f.set("savedWindows", "[]");
        auto quarantined = f.store();
        f.restore(*quarantined);
        quarantined->persist("test");  // candidate, serial 1
        f.set("savedWindows", goodSnapshot);
        // Serial 2 beats the candidate's 1, so the canonical "a | b" is restored. The outdated
        // candidate is left in place rather than deleted.
        f.settings()->setValue("savedWindowsSerialCanonical", 2);
        auto next = f.store();
        EXPECT_TRUE(f.restore(*next));
        EXPECT_EQ(SavedWindowsStore::tabsSummary(f.built.back()), "a | b");
        EXPECT_TRUE(f.get("savedWindowsCandidate"));
    }
    {
        // A partly rebuilt candidate is not promoted.
        Fixture f;
        f.set("savedWindows", "[]");
        auto quarantined = f.store();
        f.restore(*quarantined);
        quarantined->persist("test");
        // The candidate holds the single "/live" tab, so the builder claims 0 of 1. Restore still
        // counts as done, but both keys must stay as they were, since promoting would discard the
        // old text for an incomplete layout.
        f.shortBy = 1;
        auto next = f.store();
        EXPECT_TRUE(f.restore(*next));
        EXPECT_EQ(next->health(), RestoreHealth::partiallyRestored);
        EXPECT_EQ(f.get("savedWindows"), "[]");
        EXPECT_TRUE(f.get("savedWindowsCandidate"));
    }
    {
        Fixture f;
        f.set("savedWindows", goodSnapshot);
        f.set("savedWindowsCandidate", "{broken");
        // A higher serial alone is not enough: the candidate also has to decode, otherwise the
        // canonical snapshot is used.
        f.settings()->setValue("savedWindowsSerialCandidate", 9);
        auto next = f.store();
        EXPECT_TRUE(f.restore(*next));
        EXPECT_EQ(SavedWindowsStore::tabsSummary(f.built.back()), "a | b");
    }
}

TEST(SavedWindowsStoreTest, SavesThatWriteNothing) {
    Fixture f;
    f.set("savedWindows", goodSnapshot);
    auto store = f.store();
    f.restore(*store);
    // Two windows without a tab between them. Saving that during shutdown would wipe the good
    // snapshot, so it is skipped.
    f.live = {{}, {}};
    store->persist("willTerminate");
    EXPECT_EQ(f.get("savedWindows"), goodSnapshot);
    // A layout with a tab again, so the refusal below can come only from savingAllowed.
    f.live = {{SavedTab{.cwd = "/x"}}};
    f.allowed = false;
    store->persist("debounce");
    EXPECT_EQ(f.get("savedWindows"), goodSnapshot);
    // Removal works even while saving is not allowed.
    store->removeCanonical();
    EXPECT_FALSE(f.get("savedWindows"));
}

// Until restore has run, the store can't know whether the canonical snapshot is good, so an early
// save goes to the candidate.
TEST(SavedWindowsStoreTest, WithoutARestoreSavesGoToTheCandidate) {
    Fixture f;
    auto store = f.store();
    EXPECT_EQ(store->health(), RestoreHealth::bootstrapping);
    store->persist("debounce");
    EXPECT_FALSE(f.get("savedWindows"));
    EXPECT_TRUE(f.get("savedWindowsCandidate"));
}

TEST(SavedWindowsStoreTest, TwentyQuickChangesMakeOneSave) {
    Fixture f;
    auto store = f.store();
    f.restore(*store);
    f.live = {{SavedTab{.cwd = "/x"}}};
    for (int i = 0; i < 20; ++i) store->saveSoon();
    // Count saves by the serial the store bumps on each write.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < SavedWindowsStore::debounceMs + 600) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Stops checking 200 ms before the delay ends, so that a slow pass of the loop doesn't
        // read a save that was due. The loop has to process events, because the delayed save runs
        // from them.
        if (clock.elapsed() < SavedWindowsStore::debounceMs - 200) EXPECT_FALSE(f.get("savedWindows"));
    }
    // One write for twenty requests; the restore of an empty file before them did not raise the
    // serial either.
    EXPECT_EQ(f.settings()->value("savedWindowsSerial").toInt(), 1);
    EXPECT_FALSE(store->savePending());
}

// A frame needs at least 640 by 360, has an upper limit, and must show enough of its top strip to
// be grabbed. At y -300 with height 600 half the window is visible, yet its top is not. At x -790
// with width 800 just 10 columns show, which is too few; at -700 there are 100.
TEST(SavedWindowsStoreTest, FramesMustLandOnAScreen) {
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080)};
    struct Case {
        const char* what;
        QRect frame;
        bool usable;
    } cases[] = {
        {"ordinary", QRect(100, 100, 1180, 680), true},
        {"639 wide", QRect(100, 100, 639, 800), false},
        {"359 high", QRect(100, 100, 800, 359), false},
        {"absurdly large", QRect(0, 0, 20001, 800), false},
        {"title strip above every screen", QRect(100, -300, 800, 600), false},
        {"only the inset corner on screen", QRect(-790, 100, 800, 600), false},
        {"strip just on screen", QRect(-700, 100, 800, 600), true},
        {"on a second screen", QRect(2000, 100, 800, 600), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedWindowsStore::frameLandsOnScreen(c.frame, screens), c.usable) << c.what;
    // The same frame as the last case above, now covered by a second screen that starts at x 1920.
    EXPECT_TRUE(SavedWindowsStore::frameLandsOnScreen(QRect(2000, 100, 800, 600),
                                                      {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}));

    const QRect r(-10, 20, 1180, 680);
    EXPECT_EQ(SavedWindowsStore::rectFromString(SavedWindowsStore::rectString(r)), r);
    // Fractions are cut, so 1.5 becomes 1.
    EXPECT_EQ(SavedWindowsStore::rectFromString("{{1.5, 2}, {640, 360}}"), QRect(1, 2, 640, 360));
    // Refused as a whole rather than filled in with zeros. 1e9 would fit an int and is still
    // turned down.
    for (const char* bad : {"", "{{1, 2}, {3}}", "{{a, 2}, {3, 4}}", "{{1e9, 2}, {3, 4}}"})
        EXPECT_FALSE(SavedWindowsStore::rectFromString(bad)) << bad;
}

TEST(SavedWindowsStoreTest, SummaryNamesGroupsAndFolders) {
    // A trailing slash is ignored, so "/home/u/web/" gives "web", while "/" stays itself. Panes of
    // a split are joined by "+", a pane without a folder shows as "nil", and a group without a
    // name as "?".
    const Windows windows = {
        {SavedTab{.cwd = "/home/u/web/"},
         SavedTab{.layout = SavedLayout::split(true, 0.5, SavedLayout::leaf({.cwd = "/srv/api"}),
                                               SavedLayout::leaf({.keeper = "k"})),
                  .group = "G", .groupName = "back"},
         SavedTab{.group = "H"}},
        {SavedTab{.cwd = "/"}},
    };
    EXPECT_EQ(SavedWindowsStore::tabsSummary(windows), "web | ⟨back⟩api+nil | ⟨?⟩nil || /");
}

}  // namespace
}  // namespace tarnwick
