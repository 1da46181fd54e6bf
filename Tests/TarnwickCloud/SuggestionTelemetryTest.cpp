// Daily suggestion counts: the first day, the report of the day before, the
// cap of the event and the deferred save.
#include "Tarnwick/Core/Cloud/SuggestionTelemetry.h"

#include <gtest/gtest.h>

#include "FakeCloud.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Cloud/CloudClock.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class SuggestionTelemetryTest : public testing::Test {
protected:
    ~SuggestionTelemetryTest() override { CloudClock::reset(); }

    std::unique_ptr<SuggestionTelemetry> make(std::chrono::milliseconds delay = 10ms) {
        return std::make_unique<SuggestionTelemetry>(
            folder / "suggest-telemetry.json",
            [this](const std::string& name, const json& p) {
                events.push_back({{"n", name}, {"p", p}});
            },
            delay);
    }
    static void nextDay() { CloudClock::advance(24h); }

    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder / "config"};
    std::vector<json> events;
};

TEST_F(SuggestionTelemetryTest, TheFirstCheckStartsTheDayAndTheNextDayReportsItsGrowth) {
    auto t = make();
    t->reportDailyIfNeeded(false);
    const std::string first = SuggestionTelemetry::today();
    EXPECT_EQ(AppSettings::readString("suggestTelemetry.reportedDay"), first);
    EXPECT_TRUE(events.empty());
    t->bump("shown.mirror");
    t->bump("shown.mirror");
    t->bump("accepted.agentReply");
    EXPECT_TRUE(events.empty()) << "same day";

    nextDay();
    // The day's first bump counts before the report of the day before.
    t->bump("accepted.agentReply");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              (json{{"n", "ghost.daily"}, {"p", {{"day", first}, {"shown_mirror", 2}, {"accepted_agentReply", 2}}}}));
    const std::string second = SuggestionTelemetry::today();
    EXPECT_EQ(t->reportedDay(), second);
    t->bump("shown.mirror");
    t->bump("shown.mirror");
    EXPECT_EQ(events.size(), 1u) << "two bumps on the day of a report send nothing more";

    // A day with no growth sends nothing but still moves the day.
    nextDay();
    t->reportDailyIfNeeded(false);
    nextDay();
    t->reportDailyIfNeeded(false);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["p"], (json{{"day", second}, {"shown_mirror", 2}}));
    EXPECT_EQ(AppSettings::readString("suggestTelemetry.reportedDay"), SuggestionTelemetry::today());

    // A fresh instance reads the counts file and the baseline back.
    test::waitUntil([&] { return t->saves() > 0; });
    auto again = make();
    EXPECT_EQ(again->counts(), t->counts());
    EXPECT_EQ(again->reported(), t->reported());
    EXPECT_EQ(again->reportedDay(), t->reportedDay());
}

TEST_F(SuggestionTelemetryTest, FiftyGrownCountersReportThirtySevenAndTheBaselineTakesAll) {
    auto t = make();
    t->reportDailyIfNeeded(false);
    for (int i = 0; i < 50; ++i) t->bump("c" + std::to_string(100 + i));
    nextDay();
    t->reportDailyIfNeeded(false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["p"].size(), 38u);
    EXPECT_TRUE(events[0]["p"].contains("day"));
    EXPECT_EQ(t->reported().size(), 50u);
    nextDay();
    t->reportDailyIfNeeded(true);
    EXPECT_EQ(events.size(), 1u) << "nothing grew";
}

TEST_F(SuggestionTelemetryTest, ReportNamesKeepLettersAndDigitsWithinThirtyTwoCharacters) {
    struct Case {
        const char* counter;
        const char* reported;
    };
    const Case cases[] = {
        {"accepted.agentReply", "accepted_agentReply"},
        {"denied.agentReply.notQuestion.withAVeryLongTail", "denied_agentReply_notQuestion_wi"},
        {"a-b c", "a_b_c"},
        {"表示.候補", "表示_候補"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        EXPECT_EQ(SuggestionTelemetry::reportName(c.counter), c.reported);
    }
}

TEST_F(SuggestionTelemetryTest, AnUnreadableCountsFileStartsAfresh) {
    AppSettings::writeString("suggestTelemetry.reportedDay", "2001-01-01");
    AppSettings::writeString("suggestTelemetry.reported", R"({"a":5})");
    for (const char* text : {"[1]", R"({"a":1.5})", "{", R"({"a":"1"})"}) {
        SCOPED_TRACE(text);
        folder.write("suggest-telemetry.json", text);
        auto t = make();
        EXPECT_TRUE(t->counts().empty());
        EXPECT_TRUE(t->reported().empty());
        EXPECT_EQ(t->reportedDay(), "");
    }
    folder.write("suggest-telemetry.json", R"({"a":7})");
    auto t = make();
    EXPECT_EQ(t->reported(), (std::map<std::string, long long>{{"a", 5}}));
    EXPECT_EQ(t->reportedDay(), "2001-01-01");
}

TEST_F(SuggestionTelemetryTest, TenBumpsWithinASecondAreSavedOnceFiveSecondsLater) {
    auto t = make(SuggestionTelemetry::saveDelay);
    for (int i = 0; i < 10; ++i) {
        t->bump("shown.next");
        test::spin(80ms);
    }
    test::spin(3500ms);
    EXPECT_EQ(t->saves(), 0);
    EXPECT_EQ(folder.read("suggest-telemetry.json"), "");
    ASSERT_TRUE(test::waitUntil([&] { return t->saves() > 0; }, 3s));
    test::spin(300ms);
    EXPECT_EQ(t->saves(), 1);
    EXPECT_EQ(json::parse(folder.read("suggest-telemetry.json")), (json{{"shown.next", 10}}));
}

}  // namespace
}  // namespace tarnwick
