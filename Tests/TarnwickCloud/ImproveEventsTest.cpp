// The improvement events the keeper client, the remote hosts and the input
// method record: each with its properties while sharing is on, none while
// the user turned it off.
#include "Tarnwick/Core/Cloud/ImproveEvents.h"

#include <functional>

#include <gtest/gtest.h>

#include "Support/ImproveEventLog.h"
#include "Support/ScopedEnv.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs each recorder twice, with sharing on and then off. With it on there must be exactly one
// event whose properties match as a whole, so an extra property fails as well as a missing one.
TEST(ImproveEventsTest, EachEventFollowsTheSharingSetting) {
    // Longer than a reason may be: the failed handshake keeps the first 48 of these 60 characters.
    // The successful one is given a reason too and must leave it out.
    const std::string longReason(60, 'x');
    struct Case {
        const char* name;
        std::function<void()> record;
        json properties;
    } cases[] = {
        {"keeper.hello", [] { improve::keeperHelloMissing(); }, {{"ok", false}, {"reason", "noHello"}}},
        {"keeper.hello",
         [] { improve::keeperHelloRefused(true); },
         {{"ok", false}, {"reason", "badHello"}, {"hasFD", true}}},
        {"keeper.hello",
         [] { improve::keeperHelloAccepted(true, false); },
         {{"ok", true}, {"isNew", true}, {"ringDropped", false}}},
        {"keeper.resizeWatchdog", [] { improve::keeperResizeWatchdog("s-1"); }, {{"id", "s-1"}}},
        {"remote.handshake",
         [] { improve::remoteHandshake("lan", true, "ignored"); },
         {{"transport", "lan"}, {"ok", true}}},
        {"remote.handshake",
         [&] { improve::remoteHandshake("cloud", false, longReason); },
         {{"transport", "cloud"}, {"ok", false}, {"reason", std::string(48, 'x')}}},
        {"ime.commit",
         [] { improve::imeCommit(500ms, 0, "fcitx:ja_JP", 3, true); },
         {{"inputSource", "fcitx:ja_JP"}, {"chars", "2-5"}, {"sample", 20}, {"shellForeground", true}}},
    };
    for (const bool sharing : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sharing ? " shared " : " not shared ") + c.properties.dump());
            // A new config folder for each round, so that no setting carries over. The sharing
            // flag is written after the environment points there and before anything is recorded.
            test::TempFolder config;
            test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
            AppSettings::writeBool("improveDataSharing", sharing);
            test::ImproveEventLog log;
            c.record();
            const auto events = log.events();
            // With sharing off the recorder still runs, and no event may appear.
            if (!sharing) {
                EXPECT_TRUE(events.empty());
                continue;
            }
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0]["n"], c.name);
            EXPECT_EQ(events[0]["p"], c.properties);
        }
    }
}

// Two conditions decide: the roll and the time since composing. Roll 0 is taken and 7 is not; 1900
// ms is recent enough and exactly 2 s is too late. The first test shows the rate stored with the
// event as "sample" 20, so counts can be scaled back up.
TEST(ImproveEventsTest, OneInputMethodCommitInTwentyRightAfterComposingIsSampled) {
    struct Case {
        const char* name;
        std::chrono::steady_clock::duration sinceComposing;
        int roll;
        std::string source;
        std::size_t characters;
        // Gives both expectations of a case: whether imeCommit returns true and which size class
        // the event carries.
        const char* bucket;  // nullptr: not recorded
    } cases[] = {
        {"sampled", 1900ms, 0, "ibus:ja_JP", 1, "1"},
        {"no source known", 0ms, 0, "", 21, "21+"},
        {"another roll", 100ms, 7, "ibus:ja_JP", 1, nullptr},
        {"typed long after composing", 2s, 0, "ibus:ja_JP", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder config;
        test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
        // The sharing setting is not written in this test, and events are still recorded, so it
        // counts as on by default.
        test::ImproveEventLog log;
        EXPECT_EQ(improve::imeCommit(c.sinceComposing, c.roll, c.source, c.characters, false), c.bucket != nullptr);
        const auto events = log.events("ime.commit");
        // Must be an assertion that stops the test, since the lines below read events[0].
        ASSERT_EQ(events.size(), c.bucket ? 1u : 0u);
        if (!c.bucket) continue;
        EXPECT_EQ(events[0]["p"]["chars"], c.bucket);
        // An unknown input source is stored as "?" rather than as an empty string.
        EXPECT_EQ(events[0]["p"]["inputSource"], c.source.empty() ? "?" : c.source);
    }
    // The edges of the size classes: 2 and 5 share one, 6 and 20 the next, and 21 above opens the
    // last. Zero falls into "1" instead of having a class of its own. The exact length is not in
    // the event.
    const std::pair<std::size_t, std::string> buckets[] = {{0, "1"}, {2, "2-5"}, {5, "2-5"}, {6, "6-20"}, {20, "6-20"}};
    for (const auto& [characters, bucket] : buckets) EXPECT_EQ(improve::imeCharactersBucket(characters), bucket);
}

}  // namespace
}  // namespace tarnwick
