// Improvement reports against the stand-in of the service: the queue file,
// the batches, what each answer does to the queue, and the bound that keeps
// a queue whose uploads fail from growing.
#include "Tarnwick/Core/Cloud/ImproveReporter.h"

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "FakeCloud.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Cloud/CloudClock.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using test::FakeCloud;

// The uploads made: the network stack may send a request that met no HTTP
// answer again, so the same body counts once.
std::set<std::string> uploads() {
    std::set<std::string> out;
    // The parsed body is written out again with sorted keys, so equal uploads give equal text and
    // fold into one.
    for (const auto& r : FakeCloud::requests("POST", "/api/improve")) out.insert(r["body"].dump());
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

class ImproveReporterTest : public testing::Test {
protected:
    ImproveReporterTest() { FakeCloud::reset(); }
    ~ImproveReporterTest() override { CloudClock::reset(); }

    std::string queuePath() const { return folder / "improve-queue.jsonl"; }
    std::vector<std::string> queued() const { return linesOf(folder.read("improve-queue.jsonl")); }
    // Events 0..count-1 written straight into the queue, recorded now.
    void writeEvents(int count) const {
        // Seconds on the cloud clock, the same clock the queue's age limit is tested against
        // below, so these events count as fresh.
        const double now = std::chrono::duration<double>(CloudClock::now().time_since_epoch()).count();
        std::string text;
        // Goes around the reporter on purpose of the count: 250 lines can lie in the file without
        // the 200th having started an upload.
        for (int i = 0; i < count; ++i)
            text += json{{"t", now}, {"n", "e" + std::to_string(i)}, {"p", json::object()}}.dump() + "\n";
        folder.write("improve-queue.jsonl", text);
    }
    // Flushes, waits for the callback and gives all uploads since the last reset, those of earlier
    // flushes included.
    json flushAndGetBatches(ImproveReporter& reporter) {
        bool done = false;
        reporter.flush([&] { done = true; });
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
        return FakeCloud::requests("POST", "/api/improve");
    }

    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder / "config"};
};

// With 250 events queued, one batch takes e0 to e199. An accepted batch leaves 50, and so does a
// 400, since sending the same refused batch again would block the queue. After a 500 or no answer
// all 250 stay for a later try.
TEST_F(ImproveReporterTest, AFlushSendsTheFirstTwoHundredAndEachAnswerDecidesWhatStays) {
    struct Case {
        const char* name;
        int status;  // of the stand-in; 0: no answer
        std::size_t left;
    };
    for (const Case& c : {Case{"accepted", 200, 50}, Case{"refused as bad", 400, 50}, Case{"server error", 500, 250},
                          Case{"no service", 0, 250}}) {
        SCOPED_TRACE(c.name);
        // The reset also empties the request log, so the single upload expected below belongs to
        // this case.
        FakeCloud::reset({{"improveStatus", c.status}});
        writeEvents(250);
        const auto before = queued();
        ImproveReporter reporter(queuePath());
        const json batches = flushAndGetBatches(reporter);
        ASSERT_EQ(uploads().size(), 1u);
        const json& body = batches[0]["body"];
        for (const char* key : {"app", "installID", "appVersion", "build", "os", "arch", "locale"}) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(body[key].is_string());
        }
        EXPECT_EQ(body["app"], "tarnwick");
        ASSERT_EQ(body["events"].size(), 200u);
        EXPECT_EQ(body["events"][0]["n"], "e0");
        EXPECT_EQ(body["events"][199]["n"], "e199");
        EXPECT_EQ(batches[0]["authorization"], nullptr) << "no token, no Authorization";
        const auto after = queued();
        ASSERT_EQ(after.size(), c.left);
        // What stays must be the tail of the old queue, line for line and in order; the right
        // count alone could hide a cut at the wrong end.
        EXPECT_EQ(after, std::vector<std::string>(before.end() - static_cast<long>(c.left), before.end()));
    }
    // The flushes stored an install id of 36 characters in the settings.
    EXPECT_EQ(AppSettings::readString("crashInstallID").value_or("").size(), 36u);
}

// The answer takes 300 ms and the event is recorded after about 100 ms, while the batch is under
// way. Clearing the whole file on success would lose it, so just the three sent lines may go.
TEST_F(ImproveReporterTest, TheTokenGoesAsBearerAndLinesAppendedInFlightStay) {
    FakeCloud::control({{"delayMs", 300}});
    writeEvents(3);
    ImproveReporter reporter(queuePath());
    reporter.setTokenProvider([] { return std::optional<std::string>("T"); });
    bool done = false;
    reporter.flush([&] { done = true; });
    // Recorded while the batch is on its way: kept after the answer.
    test::spin(std::chrono::milliseconds(100));
    reporter.record("late", {{"k", 1}});
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(FakeCloud::requests("POST", "/api/improve")[0]["authorization"], "Bearer T");
    const auto left = queued();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(json::parse(left[0])["n"], "late");
}

// Five lines that cannot be sent: text that is not JSON, a list, a blank line, an event eight days
// old and one without a time. With nothing left there is no request, and the callback still has to
// run.
TEST_F(ImproveReporterTest, UnreadableAndWeekOldLinesLeaveWithoutARequest) {
    const double now = std::chrono::duration<double>(CloudClock::now().time_since_epoch()).count();
    folder.write("improve-queue.jsonl", "not json\n[1]\n\n" +
                                            json{{"t", now - 8 * 86400}, {"n", "old"}, {"p", json::object()}}.dump() +
                                            "\n" + json{{"n", "no time"}, {"p", json::object()}}.dump() + "\n");
    ImproveReporter reporter(queuePath());
    EXPECT_TRUE(flushAndGetBatches(reporter).empty());
    EXPECT_FALSE(std::ifstream(queuePath()).good()) << "the emptied queue is deleted";
}

TEST_F(ImproveReporterTest, RecordedPropertiesAreCleanedAndTheTwoHundredthStartsAFlush) {
    ImproveReporter reporter(queuePath());
    // Text is cut from 300 to 256 characters. Booleans and finite numbers pass; the list, the
    // object, null and infinity are dropped while the event itself stays.
    reporter.record("shape", {{"text", std::string(300, 'x')},
                              {"flag", true},
                              {"n", -3},
                              {"f", 0.5},
                              {"list", {1, 2}},
                              {"object", json::object()},
                              {"none", nullptr},
                              {"inf", std::numeric_limits<double>::infinity()}});
    // Lets the reporter finish its pending work before the file is read.
    reporter.waitIdle();
    const json event = json::parse(queued().at(0));
    EXPECT_EQ(event["n"], "shape");
    EXPECT_EQ(event["p"], (json{{"text", std::string(256, 'x')}, {"flag", true}, {"n", -3}, {"f", 0.5}}));
    EXPECT_TRUE(event["t"].is_number_float());

    // One event above and 198 here make 199, one short of the limit, so nothing may be sent yet.
    for (int i = 1; i < 199; ++i) reporter.record("e", json::object());
    reporter.waitIdle();
    EXPECT_TRUE(FakeCloud::requests("POST", "/api/improve").empty());
    // The 200th event starts the upload by itself. It takes the whole queue, so the file is gone
    // afterwards.
    reporter.record("e", json::object());
    reporter.waitIdle();
    ASSERT_EQ(FakeCloud::requests("POST", "/api/improve").size(), 1u);
    EXPECT_FALSE(std::ifstream(queuePath()).good());
}

// Regression: with the service out of reach the queue kept every event for a
// week, read the whole file back at each append and started another failing
// upload at every append past 200 lines.
TEST_F(ImproveReporterTest, WhileUploadsFailTheQueueKeepsTheNewestThousandInOrder) {
    // Status 0 means no answer at all, so no batch leaves the queue and the bound has to hold it.
    FakeCloud::reset({{"improveStatus", 0}});
    ImproveReporter reporter(queuePath());
    for (int i = 0; i < 3000; ++i) reporter.record("e", {{"i", i}});
    reporter.waitIdle();
    const auto left = queued();
    ASSERT_EQ(left.size(), ImproveReporter::maxLines);
    // Events 0 to 2999 were recorded and the last thousand stay, so line k holds event 2000 + k.
    for (std::size_t k = 0; k < left.size(); ++k) ASSERT_EQ(json::parse(left[k])["p"]["i"], 2000 + k);
    EXPECT_EQ(uploads().size(), 1u) << "one failing upload, not one per append";
    // An explicit flush still tries, and an accepted batch ends the pause.
    FakeCloud::control({{"improveStatus", 200}});
    // The batch takes the oldest 200 of the 1000 lines, which leaves 800.
    flushAndGetBatches(reporter);
    EXPECT_EQ(queued().size(), 800u);
}

// Events queued before sharing was turned off must not be sent later: start deletes the file, and
// neither a record nor a flush after it brings back a file or a request.
TEST_F(ImproveReporterTest, SharingOffRecordsNothingAndStartDeletesTheQueue) {
    writeEvents(5);
    AppSettings::writeBool("improveDataSharing", false);
    ImproveReporter reporter(queuePath());
    reporter.record("e", json::object());
    reporter.start();
    reporter.waitIdle();
    EXPECT_FALSE(std::ifstream(queuePath()).good());
    reporter.record("e", json::object());
    reporter.waitIdle();
    EXPECT_FALSE(std::ifstream(queuePath()).good());
    EXPECT_TRUE(flushAndGetBatches(reporter).empty());
}

TEST_F(ImproveReporterTest, ASynchronousFlushSendsWhileTheMainThreadWaits) {
    writeEvents(10);
    ImproveReporter reporter(queuePath());
    reporter.start();
    const auto began = std::chrono::steady_clock::now();
    reporter.flushAtTermination();
    // The wait is bounded by syncWait, so an unanswered upload cannot hold up the exit; the extra
    // 500 ms leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, ImproveReporter::syncWait + std::chrono::milliseconds(500));
    EXPECT_EQ(FakeCloud::requests("POST", "/api/improve").size(), 1u);
    // The call returned after the answer was handled, not just after sending, so the ten lines are
    // already gone.
    EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace tarnwick
