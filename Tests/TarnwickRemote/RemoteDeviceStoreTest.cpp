/*
 * Runs the store of paired devices against a temporary folder, a log kept in memory and a clock
 * that the tests move by hand. A test makes a RemoteFixture, changes the list through the store,
 * then compares what the store answers with the JSON on disk and the logged lines. Where loading
 * matters, a second store is opened on the same path, after the file has been put there. Time
 * passes only when f.clock is changed, so blocks and write intervals are checked to the half
 * second without waiting.
 */
#include "Tarnwick/Remote/RemoteDeviceStore.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "RemoteTestSupport.h"
#include "Support/PlantedFiles.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using test::RemoteFixture;
using test::TestDevice;

// Parsing with exceptions off turns broken text into a discarded value, so a bad file shows up as
// a failed expectation and not as a throw.
json fileJson(RemoteFixture& f) { return json::parse(f.folder.read("data/remote-devices.json"), nullptr, false); }

TEST(RemoteDeviceStoreTest, MissingFileIsEmptyAndFirstRegistrationWritesA0600Array) {
    RemoteFixture f;
    EXPECT_TRUE(f.store().devices().empty());
    EXPECT_TRUE(f.log.empty());
    auto phone = TestDevice::make("A");
    f.store().registerDevice(phone.descriptor);
    const json written = fileJson(f);
    ASSERT_TRUE(written.is_array());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["descriptor"]["deviceId"], "A");
    // registeredAt is taken from the fixture's clock, which still stands at its starting value
    // here.
    EXPECT_EQ(written[0]["registeredAt"], 1000);
    // A device that has not connected yet has no lastSeenAt key at all; a null there is accepted
    // on loading too, as the damaged-file test shows.
    EXPECT_FALSE(written[0].contains("lastSeenAt"));
    EXPECT_EQ(written[0]["revoked"], false);
    struct stat st {};
    ASSERT_EQ(::stat((f.folder / "data/remote-devices.json").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(f.logged("remote-devices: registered new deviceId=A"));

    // Another process reads the same records back, lastSeenAt included.
    f.clock = 1005.5;
    // The first sighting is written at once, as there is no earlier one to measure the write
    // interval from.
    f.store().noteSeen("A");
    auto reread = f.makeStore(f.folder / "data/remote-devices.json");
    ASSERT_EQ(reread->devices().size(), 1u);
    EXPECT_EQ(reread->devices()[0], f.store().devices()[0]);
    EXPECT_EQ(reread->devices()[0].lastSeenAt, 1005.5);
}

TEST(RemoteDeviceStoreTest, DamagedFileGivesAnEmptyListAndKeepsItsBytesUntilTheNextChange) {
    const std::string valid = R"([{"descriptor":{"deviceId":"A","publicKey":"BA==","name":"n","model":"m"},)"
                              R"("registeredAt":1,"lastSeenAt":null,"revoked":false}])";
    struct Case {
        const char* name;
        std::string content;
        bool loads;
    };
    // Cutting three characters off the valid text ends it at "fals", in the middle of a value. The
    // "missing revoked" case is sound JSON, yet one absent field is enough to reject the list.
    for (const Case& c : {Case{"object", "{}", false}, Case{"truncated", valid.substr(0, valid.size() - 3), false},
                          Case{"missing revoked",
                               R"([{"descriptor":{"deviceId":"A","publicKey":"BA==","name":"n",)"
                               R"("model":"m"},"registeredAt":1}])",
                               false},
                          Case{"not json", "\x01\x02garbage", false}, Case{"null lastSeenAt", valid, true}}) {
        SCOPED_TRACE(c.name);
        RemoteFixture f;
        const std::string path = f.folder.write("data/remote-devices.json", c.content, 0600);
        auto store = f.makeStore(path);
        EXPECT_EQ(store->devices().size(), c.loads ? 1u : 0u);
        // Compared both ways: the message has to be there for a rejected file and must be absent
        // for the one that loads.
        EXPECT_EQ(f.logged("remote-devices: failed to decode " + path + " (corrupt?)"), !c.loads);
        EXPECT_EQ(f.folder.read("data/remote-devices.json"), c.content);
        // A list that loaded still holds A, so the check below for a single record applies to
        // rejected files only.
        if (c.loads) continue;
        store->registerDevice(TestDevice::make("B").descriptor);
        const json written = fileJson(f);
        // The next change writes the list as it stands in memory, so B alone replaces the damaged
        // content and nothing of A is salvaged.
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0]["descriptor"]["deviceId"], "B");
    }
}

// What cannot be read whole gives an empty list, said once in the log; a
// pipe, device link or folder also stays through the next change.
TEST(RemoteDeviceStoreTest, WhatIsNotAFileWithinTheBoundGivesAnEmptyListAndIsLeftInPlace) {
    for (const auto& c : test::plantedKinds) {
        SCOPED_TRACE(c.name);
        RemoteFixture f;
        const std::string path = f.folder / "data/remote-devices.json";
        // The size is one byte past the store's limit, so the oversize kind fails by the smallest
        // possible margin.
        test::plant(path, c.kind, RemoteDeviceStore::maxFileBytes + 1);
        const auto before = test::identityOf(path);
        auto store = f.makeStore(path);
        EXPECT_TRUE(store->devices().empty());
        EXPECT_TRUE(f.logged("remote-devices: failed to read " + path));
        store->registerDevice(TestDevice::make("B").descriptor);
        // An oversize file is exempt because the registration may replace it; the other kinds must
        // still be the same object on disk.
        if (c.kind != test::Planted::oversize) EXPECT_EQ(test::identityOf(path), before);
    }
}

TEST(RemoteDeviceStoreTest, NewestRegistrationFirstAndReRegistrationKeepsItsPlace) {
    RemoteFixture f;
    auto& store = f.store();
    for (const char* id : {"t1", "t2", "t3"}) {
        store.registerDevice(TestDevice::make(id).descriptor);
        // The devices get the times 1000, 1010 and 1020, and the clock stands at 1030 when t1
        // registers again.
        f.clock += 10;
    }
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& d : store.devices()) out.push_back(d.deviceId());
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"t3", "t2", "t1"}));

    auto renamed = TestDevice::make("t1", "Renamed");
    store.registerDevice(renamed.descriptor);
    EXPECT_EQ(ids(), (std::vector<std::string>{"t3", "t2", "t1"}));
    // Still the first time and not 1030: registering again replaces the descriptor but keeps
    // registeredAt and the position in the list.
    EXPECT_EQ(store.device("t1")->registeredAt, 1000);
    EXPECT_EQ(store.device("t1")->descriptor.name, "Renamed");
    EXPECT_TRUE(f.logged("remote-devices: re-registered deviceId=t1 wasRevoked=false"));

    store.revoke("t1");
    EXPECT_TRUE(store.device("t1")->revoked);
    // Registering again is what lifts a revocation. The log line reports the state from before the
    // change, hence wasRevoked=true.
    store.registerDevice(renamed.descriptor);
    EXPECT_FALSE(store.device("t1")->revoked);
    EXPECT_TRUE(f.logged("remote-devices: re-registered deviceId=t1 wasRevoked=true"));

    store.revoke("nobody");
    store.forget("nobody");
    EXPECT_TRUE(f.logged("remote-devices: revoke requested for unknown deviceId=nobody"));
    EXPECT_TRUE(f.logged("remote-devices: forget requested for unknown deviceId=nobody"));
}

// The interval runs from the time last written, not from the last sighting. At 1020 only 20
// seconds have passed since the write at 1000, so the file stays behind memory. At 1031 it is 31
// seconds since that write, though only 11 since the previous sighting, and the file catches up.
TEST(RemoteDeviceStoreTest, LastSeenReachesTheFileAtMostEvery30Seconds) {
    RemoteFixture f;
    auto& store = f.store();
    store.registerDevice(TestDevice::make("A").descriptor);
    // A missing key reads as null, so the comparison fails without throwing.
    auto fileSeen = [&] { return fileJson(f)[0].value("lastSeenAt", json()); };
    struct Step {
        double at;
        double inFile;
    };
    for (const Step& s : {Step{1000, 1000}, Step{1020, 1000}, Step{1031, 1031}}) {
        SCOPED_TRACE(s.at);
        f.clock = s.at;
        store.noteSeen("A");
        EXPECT_EQ(store.device("A")->lastSeenAt, s.at);
        EXPECT_EQ(fileSeen(), s.inFile);
    }
}

TEST(RemoteDeviceStoreTest, RevokeAllAndForget) {
    RemoteFixture f;
    auto& store = f.store();
    // With no devices there is nothing to change, so revokeAll neither writes nor logs.
    store.revokeAll();
    EXPECT_FALSE(f.folder.read("data/remote-devices.json").size());
    EXPECT_TRUE(f.log.empty());
    for (const char* id : {"A", "B", "C"}) store.registerDevice(TestDevice::make(id).descriptor);
    store.revokeAll();
    EXPECT_TRUE(f.logged("remote-devices: revoked all devices (count=3)"));
    for (const auto& d : fileJson(f)) EXPECT_EQ(d["revoked"], true);

    // Forgetting a blocked device removes its block with the record.
    for (int i = 0; i < 3; ++i) store.noteFailedAttempt("B");
    EXPECT_TRUE(store.attemptsExceeded("B"));
    store.forget("B");
    // Blocks are looked up by deviceId and not through the record, so forget has to clear both.
    EXPECT_FALSE(store.attemptsExceeded("B"));
    EXPECT_EQ(store.device("B"), nullptr);
    EXPECT_EQ(fileJson(f).size(), 2u);
}

// Device blocks start at the third failure with 30 seconds and double: 30, 60, 120 and so on to
// 960; the ninth would give 1920 and is held at 1800. Registration blocks start at the fifth
// failure with 60 seconds and meet the same ceiling at the tenth. D is not registered during the
// loop, so failures are counted for unknown ids too.
TEST(RemoteDeviceStoreTest, ThrottleBlocksFollowTheTable) {
    RemoteFixture f;
    auto& store = f.store();
    // failures -> (device block, registration block); 0 means none.
    const std::vector<std::pair<int, int>> table = {{0, 0},      {0, 0},       {30, 0},     {60, 0},
                                                    {120, 60},   {240, 120},   {480, 240},  {960, 480},
                                                    {1800, 960}, {1800, 1800}, {1800, 1800}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const auto [deviceBlock, registrationBlock] = table[i];
        store.noteFailedAttempt("D");
        store.noteFailedRegistration();
        EXPECT_EQ(store.attemptsExceeded("D"), deviceBlock > 0);
        // registrationBlockedUntil is a point in time, not a length, so it must be compared before
        // the clock moves on below.
        if (registrationBlock > 0)
            EXPECT_EQ(store.registrationBlockedUntil, f.clock + registrationBlock);
        else
            EXPECT_FALSE(store.registrationBlockedUntil);
        if (deviceBlock > 0) {
            // Half a second before the end still counts as blocked, while the exact end does not.
            // In each row the device block is at least as long as the registration block, so both
            // have run out before the next row.
            f.clock += deviceBlock - 0.5;
            EXPECT_TRUE(store.attemptsExceeded("D"));
            // The block runs out; the count stays, so the next failure blocks longer.
            f.clock += 0.5;
            EXPECT_FALSE(store.attemptsExceeded("D"));
        }
    }
    EXPECT_TRUE(f.logged("remote-devices: backoff deviceId=D failures=3 blockedForSeconds=30"));
    EXPECT_TRUE(f.logged("remote-devices: registration throttled failures=5 blockedForSeconds=60"));
    // The fourth failure is below the threshold, so it is logged with its total and without a
    // block.
    EXPECT_TRUE(f.logged("remote-devices: failed registration attempt (total=4)"));

    // A successful connection ends the device's count and block.
    store.registerDevice(TestDevice::make("D").descriptor);
    for (int i = 0; i < 3; ++i) store.noteFailedAttempt("D");
    store.noteSeen("D");
    EXPECT_FALSE(store.attemptsExceeded("D"));
    store.noteFailedAttempt("D");
    EXPECT_TRUE(f.logged("remote-devices: failed attempt deviceId=D failures=1"));
}

TEST(RemoteDeviceStoreTest, ASecondApprovalWhileOneIsShownIsDeniedAtOnce) {
    RemoteFixture f;
    auto& store = f.store();
    std::vector<std::string> outcomes;
    // The returned callback runs after record has returned, so it copies who and refers only to
    // outcomes, which lives as long as the test.
    auto record = [&](const char* who) {
        return [&outcomes, who](RemoteDeviceStore::ApprovalOutcome o) {
            outcomes.push_back(std::string(who) + (o == RemoteDeviceStore::ApprovalOutcome::approved ? "+" : "-"));
        };
    };
    store.requestApproval(TestDevice::make("A").descriptor, false, record("A"));
    EXPECT_TRUE(store.isShowingApproval());
    store.requestApproval(TestDevice::make("B").descriptor, true, record("B"));
    // B's callback has already run by the time requestApproval returns, while A is still
    // undecided.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"B-"}));
    EXPECT_TRUE(f.logged("remote-devices: approval already in progress, auto-denying deviceId=B"));
    // Only A reached the user; B was turned down without a prompt.
    EXPECT_EQ(f.asked, (std::vector<std::string>{"Pixel (Pixel 8) reReg=false"}));
    f.answer(true);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"B-", "A+"}));
    EXPECT_FALSE(store.isShowingApproval());
    EXPECT_TRUE(f.logged("remote-devices: approval approved deviceId=A reReg=false"));
}

}  // namespace
}  // namespace tarnwick
