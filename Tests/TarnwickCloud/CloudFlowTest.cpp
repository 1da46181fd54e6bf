// The account and sync against the stand-in of the service.
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "FakeCloud.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Cloud/CloudAccount.h"
#include "Tarnwick/Core/Cloud/CloudSync.h"
#include "Tarnwick/Core/Cloud/Keychain.h"
#include "Tarnwick/Core/Cloud/SyncPayload.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test::FakeCloud;
using test::waitUntil;

class CloudFlowTest : public testing::Test {
protected:
    // Before any member reads the keychain: never the user's own.
    CloudFlowTest() {
        Keychain::useBackend(std::make_unique<FileKeychainBackend>(folder / "data/keychain.json"), "file");
        FakeCloud::reset();
    }
    // Runs after a derived fixture's members are gone and before the folder is removed, so the
    // file backend is replaced while its folder still exists.
    ~CloudFlowTest() override { Keychain::useBackend(nullptr, ""); }

    bool settled(const CloudAccount& a) {
        return waitUntil([&] { return a.pendingRequests() == 0; });
    }
    bool settled(const CloudSync& s) {
        return waitUntil([&] { return s.pendingRequests() == 0; });
    }

    // Signs `account` in through the stand-in's page; gives the token.
    std::string signIn(CloudAccount& account) {
        // FakeCloud::connect plays the browser: it takes the page's URL and returns the callback
        // URL. handleCallback returns before the token exchange is over, so the keychain is read
        // after settling. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value; a failed sign-in gives an empty string.
        const std::string callback = FakeCloud::connect(account.signIn().toString().toStdString());
        EXPECT_TRUE(account.handleCallback(QString::fromStdString(callback)));
        EXPECT_TRUE(settled(account));
        return Keychain::get("cloudToken").value_or("");
    }
    // A token the stand-in knows, stored as after a sign-in.
    void storeToken(const std::string& token) {
        // Both sides must know the token: with the keychain entry alone the service answers 401.
        // Email and tier go to the service only, so an account built next starts with "" and
        // "free" until it refreshes.
        FakeCloud::control({{"tokens", {{token, {{"email", "a@b.test"}, {"tier", "pro"}}}}}});
        Keychain::set("cloudToken", token);
    }

    // Must stay above `env`, whose initializer uses the folder.
    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder / "config"};
};

TEST_F(CloudFlowTest, SignInSendsTheVerifierOfItsChallengeAndStoresTheAccount) {
    CloudAccount account;
    const QUrl page = account.signIn();
    const QUrlQuery query(page);
    EXPECT_EQ(page.path(), "/app/connect");
    EXPECT_EQ(query.queryItemValue("app"), "tarnwick");
    // 43 characters are an unpadded base64url SHA-256 hash of 32 bytes, 22 are 16 bytes.
    EXPECT_EQ(query.queryItemValue("challenge").size(), 43);
    EXPECT_EQ(query.queryItemValue("state").size(), 22);

    const std::string callback = FakeCloud::connect(page.toString().toStdString());
    EXPECT_TRUE(account.handleCallback(QString::fromStdString(callback)));
    // Called before the exchange has settled: the first accepted callback uses up the pending
    // sign-in at once, not when the token arrives.
    EXPECT_FALSE(account.handleCallback(QString::fromStdString(callback))) << "a callback succeeds once";
    ASSERT_TRUE(settled(account));

    const auto exchange = FakeCloud::requests("POST", "/api/app/token");
    ASSERT_EQ(exchange.size(), 1u);
    const std::string deviceID = exchange[0]["body"]["deviceId"];
    // 36 characters is the length of a UUID with its hyphens; the comparison with its own upper
    // case rules out lower-case hex digits.
    EXPECT_EQ(deviceID.size(), 36u);
    EXPECT_EQ(QString::fromStdString(deviceID).toUpper().toStdString(), deviceID);
    // There is no token yet at the exchange, so no bearer may go with it.
    EXPECT_EQ(exchange[0]["authorization"], nullptr);
    EXPECT_EQ(account.state(), (CloudAccount::State{true, "user@example.test", "pro"}));
    EXPECT_FALSE(Keychain::get("cloudToken").value_or("").empty());
    // The token belongs in the keychain and must not turn up in the plain settings as well.
    EXPECT_EQ(AppSettings::readString("cloudToken"), std::nullopt);

    // Signing out and in again sends the same device id.
    account.signOut();
    ASSERT_TRUE(settled(account));
    EXPECT_EQ(Keychain::get("cloudToken"), std::nullopt);
    EXPECT_FALSE(account.state().signedIn);
    signIn(account);
    EXPECT_EQ(FakeCloud::requests("POST", "/api/app/token")[1]["body"]["deviceId"], deviceID);
    EXPECT_EQ(FakeCloud::requests("POST", "/api/app/logout").size(), 1u);
}

TEST_F(CloudFlowTest, CallbacksThatDoNotAnswerThePendingSignInAreRefused) {
    CloudAccount account;
    EXPECT_FALSE(account.handleCallback("tarnwick://auth?code=x&state=y")) << "nothing pending";
    const std::string first = FakeCloud::connect(account.signIn().toString().toStdString());
    // A second signIn replaces the pending one, so the callback of the first page no longer
    // matches.
    const std::string second = FakeCloud::connect(account.signIn().toString().toStdString());
    const QUrlQuery q{QUrl(QString::fromStdString(second))};
    const QString code = q.queryItemValue("code"), state = q.queryItemValue("state");
    // The host must be exactly "auth", letter case included, and both code and state must be
    // present. None of these refusals may use up the pending sign-in, since the good callback
    // after the loop still has to succeed.
    for (const QString& refused : {QString::fromStdString(first), "tarnwick://Auth?code=" + code + "&state=" + state,
                                   "tarnwick://authx?code=" + code + "&state=" + state, "tarnwick://auth?code=" + code,
                                   "tarnwick://auth?state=" + state}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_FALSE(account.handleCallback(refused));
    }
    // Items in either order; the first "code" counts.
    EXPECT_TRUE(account.handleCallback("tarnwick://auth?state=" + state + "&code=" + code + "&code=other"));
    ASSERT_TRUE(settled(account));
    EXPECT_TRUE(account.state().signedIn);
}

TEST_F(CloudFlowTest, ExchangeRepliesWithoutAccountDetailsOrToken) {
    CloudAccount account;
    FakeCloud::control({{"omit", {"email", "tier"}}});
    signIn(account);
    // Missing details do not spoil the sign-in: the email becomes "" and the tier "free", and the
    // empty email is stored rather than left out.
    EXPECT_EQ(account.state(), (CloudAccount::State{true, "", "free"}));
    EXPECT_EQ(Keychain::get("cloudEmail"), "");

    for (const nlohmann::json& failure : {nlohmann::json{{"fail", 500}}, nlohmann::json{{"nonJSON", true}}}) {
        SCOPED_TRACE(failure.dump());
        // Clears what the previous sign-in left, so that a token found after the failed exchange
        // could only come from that exchange.
        Keychain::remove("cloudToken");
        FakeCloud::reset(failure);
        const std::string callback = FakeCloud::connect(account.signIn().toString().toStdString());
        // True says only that the callback matched the pending sign-in. The failure of the
        // exchange shows later, in the state and the keychain.
        EXPECT_TRUE(account.handleCallback(QString::fromStdString(callback)));
        ASSERT_TRUE(settled(account));
        EXPECT_FALSE(account.state().signedIn);
        EXPECT_EQ(Keychain::get("cloudToken"), std::nullopt);
    }
}

TEST_F(CloudFlowTest, RefreshAtLaunch) {
    storeToken("tok");
    Keychain::set("cloudDeviceID", std::string("DEV"));
    {
        CloudAccount account;  // signed in from the keychain, before any request
        // The token alone makes the account signed in; email and tier are not in the keychain yet,
        // hence the defaults. start() then fetches them with the bearer.
        EXPECT_EQ(account.state(), (CloudAccount::State{true, "", "free"}));
        account.start();
        ASSERT_TRUE(settled(account));
        EXPECT_EQ(account.state(), (CloudAccount::State{true, "a@b.test", "pro"}));
        const auto me = FakeCloud::requests("GET", "/api/me");
        ASSERT_EQ(me.size(), 1u);
        EXPECT_EQ(me[0]["authorization"], "Bearer tok");
    }
    {
        // A failure other than 401 changes nothing.
        FakeCloud::control({{"fail", 500}});
        // A new account on the same keychain stands for the next launch.
        CloudAccount account;
        account.start();
        ASSERT_TRUE(settled(account));
        EXPECT_TRUE(account.state().signedIn);
        EXPECT_EQ(Keychain::get("cloudToken"), "tok");
    }
    {
        FakeCloud::reset();  // the stand-in forgets the token: 401
        CloudAccount account;
        account.start();
        ASSERT_TRUE(settled(account));
        EXPECT_FALSE(account.state().signedIn);
        for (const char* key : {"cloudToken", "cloudEmail", "cloudTier"}) EXPECT_EQ(Keychain::get(key), std::nullopt);
        // The device id outlives the dropped account, so a later sign-in can send the same one.
        EXPECT_EQ(Keychain::get("cloudDeviceID"), "DEV");
    }
}

// `sync` is built from `account`, so `account` has to be declared first. Both exist before a test
// body stores its token, and a pull must still send that token.
class CloudSyncTest : public CloudFlowTest {
protected:
    // The time a push waits after the last change. The tests spin for fractions or multiples of
    // it, so they depend on this ratio and not on the number itself.
    static constexpr auto delay = 300ms;
    CloudAccount account;
    CloudSync sync{account, delay};

    // Starts from the current local snapshot, so the blob differs from this machine only in the
    // patched fields. By the rules of a JSON merge patch a null value removes its field.
    nlohmann::json remoteBlob(const nlohmann::json& patch) {
        auto blob = nlohmann::json::parse(SyncPayload::snapshot().encode());
        blob.merge_patch(patch);
        return blob;
    }
    std::size_t puts() { return FakeCloud::requests("PUT", "/api/sync/tarnwick").size(); }
};

TEST_F(CloudSyncTest, FirstMachinePushesFromBaseZeroAndAdoptsTheVersion) {
    storeToken("tok");
    sync.pull(false);
    ASSERT_TRUE(settled(sync));
    const auto put = FakeCloud::requests("PUT", "/api/sync/tarnwick");
    ASSERT_EQ(put.size(), 1u);
    // The service holds nothing, so the pull turns into a push from base 0. The version in the
    // answer, 1, becomes the new base, and the pushed blob is kept for comparison with later
    // changes.
    EXPECT_EQ(put[0]["body"]["baseVersion"], 0);
    EXPECT_EQ(put[0]["authorization"], "Bearer tok");
    EXPECT_EQ(AppSettings::readString("cloudSyncBaseVersion"), "1");
    EXPECT_EQ(AppSettings::readString("cloudSyncLastBlob"), SyncPayload::snapshot().encode());
    EXPECT_EQ(sync.status(), CloudSync::Status::idle);
}

TEST_F(CloudSyncTest, ANewerServiceBlobIsAppliedWithoutAPush) {
    storeToken("tok");
    const std::string blob = remoteBlob({{"scrollback", 50}, {"fontSize", 40}, {"themeName", "Night"}}).dump();
    FakeCloud::control({{"sync", {{"version", 3}, {"blob", blob}}}});
    // The fixture's account was built before the token was stored, so the launch needs a new pair.
    CloudAccount launched;  // signed in from the keychain
    CloudSync launchSync{launched, delay};
    int applied = 0;
    launchSync.setAppliedHook([&] {
        ++applied;
        AppSettings::writeString("fontSize", "32");  // as the appearance step clamps it
    });
    launchSync.start();
    ASSERT_TRUE(settled(launchSync));
    // The launch's second pull (after the refresh) finds the service not newer:
    // the clamped size is not a local change to push.
    launchSync.pull(false);
    ASSERT_TRUE(settled(launchSync));
    // Long enough for a wrongly scheduled push to arrive before the count of 0 is checked.
    test::spin(delay * 2);
    EXPECT_EQ(applied, 1);
    // The 50 in the blob is raised to 100 on applying. The field is named "themeName" in the blob
    // but "theme" in the settings.
    EXPECT_EQ(AppSettings::readString("scrollback"), "100");
    EXPECT_EQ(AppSettings::readString("theme"), "Night");
    EXPECT_EQ(AppSettings::readString("cloudSyncBaseVersion"), "3");
    // The service's text is kept as received, still with scrollback 50 and size 40. The local
    // snapshot therefore differs from it right after applying, and that difference alone must not
    // cause a push.
    EXPECT_EQ(AppSettings::readString("cloudSyncLastBlob"), blob);
    EXPECT_EQ(puts(), 0u);

    // The next local change pushes the clamped size.
    launchSync.settingsChanged();
    ASSERT_TRUE(waitUntil([&] { return puts() == 1; }));
    EXPECT_NE(FakeCloud::requests("PUT", "/api/sync/tarnwick")[0]["body"]["blob"].get<std::string>().find(
                  "\"fontSize\":32.0"),
              std::string::npos);
    ASSERT_TRUE(settled(launchSync));
}

TEST_F(CloudSyncTest, AnUndecodableBlobBecomesTheBaseAndChangesNoSetting) {
    storeToken("tok");
    // The first patch removes the theme name, the second gives "ghost" a string. Both also carry a
    // scrollback that could be applied, which shows that a blob is taken whole or not at all.
    for (const nlohmann::json& patch : {nlohmann::json{{"themeName", nullptr}, {"scrollback", 50}},
                                        nlohmann::json{{"ghost", "yes"}, {"scrollback", 50}}}) {
        SCOPED_TRACE(patch.dump());
        const std::string blob = remoteBlob(patch).dump();
        FakeCloud::reset({{"tokens", {{"tok", {{"email", ""}}}}}, {"sync", {{"version", 7}, {"blob", blob}}}});
        // The first round leaves base 7; without this the second blob, also version 7, would not
        // count as newer.
        AppSettings::writeString("cloudSyncBaseVersion", "0");
        sync.pull(false);
        ASSERT_TRUE(settled(sync));
        EXPECT_EQ(AppSettings::readString("scrollback"), std::nullopt);
        EXPECT_EQ(AppSettings::readString("cloudSyncLastBlob"), blob);
        EXPECT_EQ(AppSettings::readString("cloudSyncBaseVersion"), "7");
    }
}

TEST_F(CloudSyncTest, ChangesAreDebouncedIntoOnePushAndAnUndoneChangeSendsNothing) {
    storeToken("tok");
    sync.pull(false);
    ASSERT_TRUE(settled(sync));
    ASSERT_EQ(puts(), 1u);

    // Changes fall at about 0, 100 and 200 ms and the loop ends near 300. A timer running from the
    // first change would be due by then; one restarted by each change is due near 500.
    for (const char* value : {"2000", "3000", "4000"}) {
        AppSettings::writeString("scrollback", value);
        sync.settingsChanged();
        test::spin(delay / 3);
    }
    EXPECT_EQ(puts(), 1u) << "nothing before the delay after the last change";
    ASSERT_TRUE(waitUntil([&] { return puts() == 2; }));
    ASSERT_TRUE(settled(sync));
    EXPECT_NE(FakeCloud::requests("PUT", "/api/sync/tarnwick")[1]["body"]["blob"].get<std::string>().find(
                  "\"scrollback\":4000"),
              std::string::npos);

    // When the delay ends the snapshot again equals the last pushed blob, so there is nothing to
    // send. A push decided at the time of the first change would send 5000.
    AppSettings::writeString("scrollback", "5000");
    sync.settingsChanged();
    AppSettings::writeString("scrollback", "4000");
    sync.settingsChanged();
    test::spin(delay * 3);
    EXPECT_EQ(puts(), 2u);

    // Switched off: changes schedule nothing.
    sync.setEnabled(false);
    AppSettings::writeString("scrollback", "6000");
    sync.settingsChanged();
    test::spin(delay * 3);
    EXPECT_EQ(puts(), 2u);
    // The default given here is true, so false proves that the switch was stored.
    EXPECT_FALSE(AppSettings::readBool("cloudSyncEnabled", true));
}

TEST_F(CloudSyncTest, AConflictTakesTheServiceBlobEvenWhenTheBaseIsNotOlder) {
    storeToken("tok");
    const std::string blob = remoteBlob({{"themeName", "Service"}}).dump();
    // The service's version 3 equals the base set below, so an ordinary pull would find nothing
    // newer. After the refused push the blob has to be applied regardless of that comparison.
    FakeCloud::control({{"sync", {{"version", 3}, {"blob", blob}}}, {"conflictAlways", true}});
    AppSettings::writeString("cloudSyncBaseVersion", "3");
    AppSettings::writeString("cursorShape", "block");
    sync.settingsChanged();
    ASSERT_TRUE(waitUntil([&] { return puts() == 1; }));
    ASSERT_TRUE(settled(sync));
    EXPECT_EQ(AppSettings::readString("theme"), "Service");
    EXPECT_EQ(AppSettings::readString("cloudSyncLastBlob"), blob);
    EXPECT_EQ(sync.status(), CloudSync::Status::idle);
}

// A service that refuses every push while reporting nothing stored used to
// keep push, forced pull and push going without end.
TEST_F(CloudSyncTest, ASecondConflictInOneCycleEndsInError) {
    storeToken("tok");
    FakeCloud::control({{"conflictAlways", true}, {"hideStored", true}});
    sync.pull(false);
    ASSERT_TRUE(settled(sync));
    test::spin(delay);
    // Pull finds nothing, push is refused, the forced pull again finds nothing, the second push is
    // refused: two GETs, two PUTs, then the error status. The spin before leaves time for a third
    // push to show itself.
    EXPECT_EQ(puts(), 2u);
    EXPECT_EQ(FakeCloud::requests("GET", "/api/sync/tarnwick").size(), 2u);
    EXPECT_EQ(sync.status(), CloudSync::Status::error);
}

TEST_F(CloudSyncTest, FailuresAndTheirStatus) {
    struct Case {
        const char* name;
        nlohmann::json state;
        CloudSync::Status status;
    };
    // A 500 is reported as an error, while a 401 on a pull leaves the status idle.
    const Case cases[] = {
        {"server error", {{"fail", 500}}, CloudSync::Status::error},
        {"pull answered 401", {{"fail", 401}}, CloudSync::Status::idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeToken("tok");
        FakeCloud::control(c.state);
        sync.pull(false);
        ASSERT_TRUE(settled(sync));
        EXPECT_EQ(sync.status(), c.status);
        // Clears the failure, the token and the recorded requests. The next round therefore stores
        // the token again, and the final check that nothing was sent relies on the empty record.
        FakeCloud::reset();
    }
    // No token: nothing is sent and the status stays.
    Keychain::remove("cloudToken");
    const auto before = sync.status();
    sync.pull(true);
    sync.settingsChanged();
    test::spin(delay * 2);
    EXPECT_EQ(sync.status(), before);
    EXPECT_TRUE(FakeCloud::requests().empty());
}

}  // namespace
}  // namespace tarnwick
