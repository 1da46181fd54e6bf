/*
 * Tests the service that runs quota cycles, with canned backends, a clock moved by hand and
 * settings kept in a test home. A refresh walks through the backends, which note most of their
 * calls in a trace, and the cloud fetch at the end counts the cycle. The service works through the
 * event loop, so tests settle it after each request before reading values, statuses or logs.
 * Stored settings must be written before the service is made, because it loads its snapshot while
 * it is being set up.
 */
#include <deque>
#include <set>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "QuotaTestKit.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using Status = QuotaService::FetchStatus;
using Result = ClaudeQuotaSource::FetchResult;
using Outcome = ClaudeTokenRefresher::Outcome;

// The name under which the service asks for the default Claude login. Extra accounts get a name
// made from their directory instead.
const std::string defaultService = "Claude Code-credentials";

// The service and the fake backends look at the same object, so changing at moves time for both at
// once. Time stands still between such changes.
class ManualClock final : public QuotaClock {
public:
    QuotaDate now() const override { return at; }
    QuotaDate at = 1'800'000'000;
};

// No account means the default login, with a key such as "claude/"; a named one gives
// "claude/work". The standard window has no reset time and so does not expire, however far a test
// moves the clock.
AgentQuota quota(std::string agent, std::optional<std::string> account, QuotaDate fetchedAt,
                 std::vector<QuotaLimit> limits = {{.kind = "session", .used = 0.5, .severity = "normal"}}) {
    return {
        .agent = std::move(agent), .account = std::move(account), .limits = std::move(limits), .fetchedAt = fetchedAt};
}

// Every answer is canned; a held step keeps the cycle running until the test
// releases it. Calls are written to `trace`.
class FakeBackends final : public QuotaBackends {
public:
    explicit FakeBackends(const ManualClock& clock) : clock_(clock) {}

    std::vector<AgentQuota> shared;
    std::vector<AgentAccount> claudeExtras, codexExtrasList;
    // A service without an entry has an unknown expiry, which leads to no renewal ahead of the
    // fetch.
    std::map<std::string, std::optional<QuotaDate>> expiry;   // by service
    std::map<std::string, std::deque<Result>> claudeAnswers;  // by service; the last repeats
    // Renewals succeed unless a test says otherwise. As with the Claude answers, the last outcome
    // repeats.
    std::deque<Outcome> refreshOutcomes{Outcome{.kind = Outcome::Kind::refreshed}};
    // Runs before the outcome is reported, so a test can move the expiry as a renewal would and
    // have the service find the new value afterwards.
    std::function<void(const std::string& service)> onRefresh;
    std::string accountID = "acct-1";
    std::optional<QuotaDate> mdat;
    std::set<std::string> failingCodexDirs;
    bool holdCloud = false;
    bool codexSilent = false;  // the default Codex answers nothing
    std::function<void(std::optional<AgentQuota>)> heldCloud;
    std::vector<std::string> trace;
    int cycles = 0;

    std::vector<AgentQuota> sharedQuotas(QuotaDate) override { return shared; }
    void importClaudeDirectories() override {}
    std::vector<AgentAccount> claudeVisibleExtras() override { return claudeExtras; }
    std::vector<std::string> claudeExtraNames() override {
        std::vector<std::string> names;
        for (const auto& a : claudeExtras) names.push_back(a.name);
        return names;
    }
    // Signed-out accounts are marked by their path: a directory containing "loggedout" counts as
    // signed out.
    bool claudeLoggedIn(const std::string& dir) override { return dir.find("loggedout") == std::string::npos; }
    std::string claudeKeychainService(const std::string& dir) override { return "svc:" + dir; }
    void importCodexDirectories() override {}
    std::vector<AgentAccount> codexExtras() override { return codexExtrasList; }
    bool codexLoggedIn(const std::string&) override { return true; }
    void tokenExpiresAt(const std::string& service, const std::optional<std::string>&,
                        std::function<void(std::optional<QuotaDate>)> done) override {
        done(expiry.count(service) ? expiry[service] : std::nullopt);
    }
    void fetchClaude(const std::string& service, const std::optional<std::string>&,
                     std::function<void(Result)> done) override {
        trace.push_back("fetch " + service);
        auto& answers = claudeAnswers[service];
        // With no answer set, the fetch succeeds with a quota stamped at the current time. The
        // answer is copied before the queue is shortened, because front would no longer be valid
        // after the pop.
        Result r = answers.empty() ? Result{.quota = quota("claude", std::nullopt, clock_.now())} : answers.front();
        if (answers.size() > 1) answers.pop_front();
        done(r);
    }
    void fetchCodexDefault(bool wantQuota, std::function<void(CodexDefault)> done) override {
        // The trace entry tells whether the quota was asked for as well. Usage is delivered in
        // both cases unless Codex is silent.
        trace.push_back(std::string("codex ") + (wantQuota ? "quota+usage" : "usage"));
        if (codexSilent) return done({});
        done({.quota = wantQuota ? std::optional(quota("codex", std::nullopt, clock_.now())) : std::nullopt,
              .usage = AgentUsage{.agent = "codex", .weekTokens = 7, .fetchedAt = clock_.now()}});
    }
    void fetchCodexExtra(const std::string& dir, std::function<void(std::optional<AgentQuota>)> done) override {
        trace.push_back("codex " + dir);
        if (failingCodexDirs.count(dir)) return done(std::nullopt);
        done(quota("codex", std::nullopt, clock_.now()));
    }
    // The last step: one call per cycle.
    void fetchCloud(std::function<void(std::optional<AgentQuota>)> done) override {
        // Counted on arrival, so a held cycle is already included while it is still running.
        ++cycles;
        if (holdCloud)
            heldCloud = std::move(done);
        else
            done(std::nullopt);
    }
    void refreshToken(const std::optional<std::string>&, const std::string& service, double,
                      std::function<void(TokenOutcome)> done) override {
        trace.push_back("refresh " + service);
        Outcome outcome = refreshOutcomes.front();
        if (refreshOutcomes.size() > 1) refreshOutcomes.pop_front();
        // The hook comes before done because the service may look at the expiry as soon as it has
        // the outcome.
        if (onRefresh) onRefresh(service);
        done(outcome);
    }
    void clearCredentialsCache(const std::optional<std::string>&) override {}
    std::string claudeAccountID() override { return accountID; }
    std::optional<QuotaDate> credentialsModifiedAt(const std::string&) override { return mdat; }

private:
    const ManualClock& clock_;
};

class QuotaServiceFixture : public testing::Test {
protected:
    // One step can queue the next, so the event loop is run several times to carry a cycle to its
    // end. This does not wait for real time to pass.
    void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    // Each call gives a new service, while the backends, the clock and the stored settings live as
    // long as the test. Loops that make one service per case therefore clear the trace or compare
    // against an earlier count.
    std::unique_ptr<QuotaService> make() {
        auto service = std::make_unique<QuotaService>(backends, clock, false);
        settle();
        return service;
    }
    // Compares whole trace entries, so "codex /c" and "codex quota+usage" are counted apart.
    int fetches(const std::string& what) const {
        return static_cast<int>(std::count(backends.trace.begin(), backends.trace.end(), what));
    }

    test::QuotaHome home;
    test::LogLines logs;
    // Declared before the backends, which keep a reference to it; members are destroyed in reverse
    // order, so the clock outlives them.
    ManualClock clock;
    FakeBackends backends{clock};
};

TEST_F(QuotaServiceFixture, AdmissionCountsFromTheLastCycleStart) {
    struct Case {
        const char* name;
        double after;
        bool force;
        bool runs;
    };
    // The limit is strict: a request exactly 60 seconds after the last start is still dropped, and
    // 61 seconds is enough. A forced request skips the check.
    const Case cases[] = {
        {"59 s unforced is dropped", 59, false, false},
        {"60 s unforced is dropped", 60, false, false},
        {"61 s unforced runs", 61, false, true},
        {"1 s forced runs", 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = make();
        service->refresh(true);
        settle();
        // The counter runs on across the cases, so only the difference belongs to this request.
        const int before = backends.cycles;
        clock.at += c.after;
        service->refresh(c.force);
        settle();
        EXPECT_EQ(backends.cycles - before, c.runs ? 1 : 0);
    }
}

TEST_F(QuotaServiceFixture, RequestsDuringACycleFoldIntoOneForcedCycle) {
    auto service = make();
    backends.holdCloud = true;
    test::SignalCount ended(service.get(), &QuotaService::cycleEnded);
    service->refresh(true);
    settle();
    ASSERT_TRUE(service->refreshing());
    // Three requests arrive while the cycle is held, and together they leave one follow-up, for
    // two cycles in all. The clock has not moved, so the follow-up can run only because it is
    // forced.
    service->refresh(true);
    service->refresh(true);
    service->refresh(false);
    // Released before the callback is called; otherwise the follow-up cycle would be held as well
    // and never end.
    backends.holdCloud = false;
    auto release = std::move(backends.heldCloud);
    release(std::nullopt);
    settle();
    EXPECT_EQ(backends.cycles, 2);
    EXPECT_EQ(ended.count(), 2);
    EXPECT_FALSE(service->refreshing());

    // An unforced request alone during a cycle leaves nothing behind.
    backends.holdCloud = true;
    // 100 seconds puts the next unforced request past the 60 second limit, so it starts a cycle.
    // The second one, sent during that cycle, is dropped, and the count ends at 3.
    clock.at += 100;
    service->refresh(false);
    settle();
    service->refresh(false);
    backends.holdCloud = false;
    release = std::move(backends.heldCloud);
    release(std::nullopt);
    settle();
    EXPECT_EQ(backends.cycles, 3);
}

TEST_F(QuotaServiceFixture, CompanionValueReplacesTheFetchWhileYoungerThan360Seconds) {
    // The companion value must be strictly younger than 360 seconds: at 359 nothing is fetched, at
    // 360 the default account is fetched once. Both ways end in status ok.
    for (double age : {359.0, 360.0}) {
        SCOPED_TRACE(age);
        backends.trace.clear();
        backends.shared = {quota("claude", std::nullopt, clock.at - age)};
        auto service = make();
        service->refresh(true);
        settle();
        EXPECT_EQ(fetches("fetch " + defaultService), age < 360 ? 0 : 1);
        EXPECT_EQ(service->fetchStatus().at("claude/"), Status::ok);
    }
}

TEST_F(QuotaServiceFixture, IsCurrentLoginRefusesOnlyOldDefaultClaudeValues) {
    // The time of the last account switch, stored as text. A default Claude value from before it
    // may belong to the previous login.
    AppSettings::writeString("claudeQuotaAccountChangedAt", "1000");
    auto service = make();
    struct Case {
        AgentQuota q;
        bool current;
    };
    // Only a default Claude value older than the stamp is refused; one fetched at exactly 1000
    // passes. Named accounts and Codex are not tied to this login, so even a value from time 10 is
    // accepted.
    const Case cases[] = {
        {quota("claude", std::nullopt, 999), false}, {quota("claude", std::nullopt, 1000), true},
        {quota("claude", std::nullopt, 1001), true}, {quota("claude", "work", 10), true},
        {quota("codex", std::nullopt, 10), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QuotaService::accountKey(c.q) + " " + std::to_string(c.q.fetchedAt));
        EXPECT_EQ(service->isCurrentLogin(c.q), c.current);
    }
    EXPECT_TRUE(logs.contains("quota: claude の値はアカウント切替前 — 不採用"));
    // The same service now accepts a value from time 1, so the stamp is read at each check and not
    // remembered from the start.
    AppSettings::writeString("claudeQuotaAccountChangedAt", "0");
    EXPECT_TRUE(service->isCurrentLogin(quota("claude", std::nullopt, 1)));
}

TEST_F(QuotaServiceFixture, UnauthorizedSurvivesRateLimitsUntilSuccessOrSignOut) {
    auto service = make();
    struct Step {
        Status incoming, expected;
    };
    // The order matters, since each step builds on the status left by the one before. Once
    // unauthorized, the account stays so through rateLimited and failed, which say nothing about
    // the login. Only ok or signedOut replaces it here, and after that a rate limit is recorded
    // normally.
    const Step steps[] = {
        {Status::unauthorized, Status::unauthorized}, {Status::rateLimited, Status::unauthorized},
        {Status::failed, Status::unauthorized},       {Status::ok, Status::ok},
        {Status::unauthorized, Status::unauthorized}, {Status::signedOut, Status::signedOut},
        {Status::rateLimited, Status::rateLimited},
    };
    for (const auto& s : steps) {
        service->setFetchStatus(s.incoming, "claude/");
        EXPECT_EQ(service->fetchStatus().at("claude/"), s.expected) << QuotaService::rawValue(s.incoming);
    }
}

// Counted from the first cycle, the 429 comes at 100 seconds and the rest lasts until 340. The
// cycles at 200 and 339 skip the account, which leaves two fetches, and the one at 341 makes the
// third.
TEST_F(QuotaServiceFixture, A429RestsTheAccount240SecondsAndKeepsItsValue) {
    backends.claudeExtras = {{.name = "work", .dir = "/w"}};
    auto& answers = backends.claudeAnswers["svc:/w"];
    answers.push_back({.quota = quota("claude", std::nullopt, clock.at)});
    answers.push_back({.rateLimited = true});
    // Stamped later than the first answer, since the merge prefers the newer of the held and the
    // fetched value.
    answers.push_back({.quota = quota("claude", std::nullopt, clock.at + 300)});
    auto service = make();
    service->refresh(true);
    settle();
    clock.at += 100;
    service->refresh(true);
    settle();
    EXPECT_EQ(service->fetchStatus().at("claude/work"), Status::rateLimited);
    EXPECT_TRUE(logs.contains("quota: claude(work) 429 — 240s バックオフ"));
    for (double step : {100.0, 139.0}) {
        clock.at += step;
        service->refresh(true);
        settle();
    }
    EXPECT_EQ(fetches("fetch svc:/w"), 2);
    ASSERT_EQ(service->quotas().size(), 3u);  // claude/, claude/work held, codex/
    // The value from the first cycle is still shown while the account rests.
    EXPECT_EQ(service->quotas()[1].account, "work");
    clock.at += 2;
    service->refresh(true);
    settle();
    EXPECT_EQ(fetches("fetch svc:/w"), 3);
    EXPECT_EQ(service->fetchStatus().at("claude/work"), Status::ok);
}

TEST_F(QuotaServiceFixture, MergeKeepsNewerHeldValuesAndCarriesOverSkippedAccounts) {
    // The path of "a" marks it as signed out, so it is registered but not fetched.
    backends.claudeExtras = {{.name = "a", .dir = "/a-loggedout"}, {.name = "b", .dir = "/b"}};
    backends.codexExtrasList = {{.name = "c", .dir = "/c"}};
    const QuotaDate now = clock.at;
    // Held before the cycle: a newer default Claude (companion adopted while
    // the cycle waited), a logged-out extra, a removed extra, an extra whose
    // windows have all passed (Codex drops them).
    AppSettings::writeString(
        "quotaSnapshot",
        json{{"quotas",
              {toJson(quota("claude", std::nullopt, now + 50), epoch2001),
               toJson(quota("claude", "a", now - 10), epoch2001), toJson(quota("claude", "gone", now - 10), epoch2001),
               toJson(quota("codex", "c", now - 10,
                            {{.kind = "primary", .used = 0.2, .resetsAt = now + 5, .severity = "normal"}}),
                      epoch2001)}},
             {"usages", json::array()}}
            .dump());
    // The fetch for codex/c fails, so the service falls back on the held value and has to settle
    // it first.
    backends.failingCodexDirs = {"/c"};
    auto service = make();
    // All four held values load, including "gone", whose account is not registered. It is the next
    // cycle that removes it.
    ASSERT_EQ(service->quotas().size(), 4u);
    clock.at += 10;  // codex/c's only window has passed meanwhile
    service->refresh(true);
    settle();
    std::vector<std::string> keys;
    for (const auto& q : service->quotas()) keys.push_back(QuotaService::accountKey(q));
    // The value of "a" is carried over although it was not fetched. "gone" falls out for lack of
    // an account, and codex/c because its only window has passed.
    EXPECT_EQ(keys, (std::vector<std::string>{"claude/", "claude/a", "claude/b", "codex/"}));
    // The fetch in this cycle is stamped now + 10 and so loses to the held now + 50.
    EXPECT_EQ(service->quotas()[0].fetchedAt, now + 50);  // the newer held value won
    EXPECT_TRUE(logs.contains("quota: codex の前回値は期限切れ — 破棄"));
    EXPECT_EQ(service->fetchStatus().at("codex/c"), Status::failed);
    // A signed-out account is skipped, which leaves no status at all and not a failed one.
    EXPECT_FALSE(service->fetchStatus().count("claude/a"));
    EXPECT_EQ(service->usages().size(), 1u);
}

TEST_F(QuotaServiceFixture, SortPutsDefaultsFirstThenExtrasInRegistryOrder) {
    // The two lists give the order of the Claude and the Codex extras. Agents are grouped as
    // claude, codex, tarnwick; within a group the default comes first, then the listed names, then
    // a name that is not in the list.
    const auto sorted = QuotaService::sortQuotas(
        {quota("codex", "b", 0), quota("claude", std::nullopt, 0), quota("codex", std::nullopt, 0),
         quota("claude", "a", 0), quota("tarnwick", std::nullopt, 0), quota("claude", "unknown", 0)},
        {"a"}, {"b"});
    std::vector<std::string> keys;
    for (const auto& q : sorted) keys.push_back(QuotaService::accountKey(q));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"claude/", "claude/a", "claude/unknown", "codex/", "codex/b", "tarnwick/"}));
}

TEST_F(QuotaServiceFixture, SnapshotLoadSettlesAndGuardsTheDefaultAccount) {
    const QuotaDate now = clock.at;
    AppSettings::writeString("claudeQuotaAccountID", "acct-1");
    // The switch lies 100 seconds back. The default value from 200 seconds ago is therefore
    // refused, while the named accounts are not held to the stamp.
    AppSettings::writeString("claudeQuotaAccountChangedAt", std::to_string(now - 100));
    const json snapshot = {
        {"quotas",
         {toJson(quota("claude", std::nullopt, now - 200), epoch2001),  // before the change
          toJson(quota("claude", "w", now - 50, {{.kind = "weekly_all", .used = 0.3, .severity = "normal"}}),
                 epoch2001),
          // Nothing to show: gains no window and is not kept.
          toJson(quota("claude", "empty", now - 50, {}), epoch2001)}},
        {"usages", {toJson(AgentUsage{.agent = "codex", .weekTokens = 9, .fetchedAt = now}, epoch2001)}}};
    AppSettings::writeString("quotaSnapshot", snapshot.dump());
    auto service = make();
    ASSERT_EQ(service->quotas().size(), 1u);
    const auto& weekly = service->quotas()[0];
    // A Claude record with other windows but no session window gains one at the front. It is
    // unused, 300 minutes long and without a reset time, since nothing is known about a running
    // session.
    ASSERT_EQ(weekly.limits.size(), 2u);
    EXPECT_EQ(weekly.limits[0].kind, "session");
    EXPECT_EQ(weekly.limits[0].used, 0);
    EXPECT_EQ(weekly.limits[0].windowMinutes, 300);
    EXPECT_FALSE(weekly.limits[0].resetsAt.has_value());
    EXPECT_EQ(weekly.limits[0].severity, "normal");
    EXPECT_EQ(service->usages().size(), 1u);
    EXPECT_TRUE(logs.contains("quota: claude の値はアカウント切替前 — 不採用"));

    // Without "usages" the whole snapshot is ignored.
    json partial = snapshot;
    partial.erase("usages");
    AppSettings::writeString("quotaSnapshot", partial.dump());
    EXPECT_TRUE(make()->quotas().empty());
}

TEST_F(QuotaServiceFixture, ExpiringTokenIsRenewedBeforeTheFetch) {
    struct Case {
        double left;
        int refreshes;
    };
    // The token is renewed when 285 seconds or fewer are left, and 286 is enough to go without. A
    // token that expired 30 seconds ago is renewed too.
    for (const auto& c : {Case{285, 1}, Case{286, 0}, Case{-30, 1}}) {
        SCOPED_TRACE(c.left);
        backends.trace.clear();
        backends.expiry[defaultService] = clock.at + c.left;
        auto service = make();
        service->refresh(true);
        settle();
        EXPECT_EQ(fetches("refresh " + defaultService), c.refreshes);
        if (c.refreshes) {
            // The renewal must come first in the trace, so that the fetch after it already uses
            // the new token.
            EXPECT_EQ(backends.trace.front(), "refresh " + defaultService);
            EXPECT_TRUE(
                logs.contains("トークン裏更新 開始(失効まで " + std::to_string(static_cast<long>(c.left)) + "s)"));
        }
        clock.at += 1000;
    }
}

TEST_F(QuotaServiceFixture, A401AfterARenewalDoesNotRenewAgain) {
    // 10 seconds left forces a renewal before the fetch. The 401 that follows is then final for
    // this cycle: no second renewal and no second fetch.
    backends.expiry[defaultService] = clock.at + 10;
    backends.claudeAnswers[defaultService] = {{.unauthorized = true}};
    auto service = make();
    service->refresh(true);
    settle();
    EXPECT_EQ(fetches("refresh " + defaultService), 1);
    EXPECT_EQ(fetches("fetch " + defaultService), 1);
    EXPECT_EQ(service->fetchStatus().at("claude/"), Status::unauthorized);

    // Without a renewal ahead, a 401 renews once and fetches once more.
    backends.trace.clear();
    // Without a known expiry there is no renewal ahead, so the 401 itself has to trigger it.
    backends.expiry.clear();
    backends.claudeAnswers[defaultService] = {{.unauthorized = true}, {.quota = quota("claude", std::nullopt, 1)}};
    clock.at += 100;
    service->refresh(true);
    settle();
    // The full order is fetch, renewal, fetch, and only then Codex. The cloud step follows but
    // writes nothing to the trace.
    EXPECT_EQ(backends.trace, (std::vector<std::string>{"fetch " + defaultService, "refresh " + defaultService,
                                                        "fetch " + defaultService, "codex quota+usage"}));
    EXPECT_EQ(service->fetchStatus().at("claude/"), Status::ok);
}

TEST_F(QuotaServiceFixture, FailedRenewalIsNotRetriedFor30Minutes) {
    backends.refreshOutcomes = {Outcome{.kind = Outcome::Kind::launchFailed, .message = "claude not found"}};
    backends.expiry[defaultService] = clock.at + 200;
    auto service = make();
    service->refresh(true);
    settle();
    EXPECT_TRUE(
        logs.contains("quota: claude(既定) トークン裏更新 失敗 launchFailed(claude not found) — 30 分は再試行しない"));
    // The renewal fails at time 0. The cycles at 600 and 1799 seconds fall inside the 30 minute
    // pause, and the one at 1801 tries again.
    for (double step : {600.0, 1199.0}) {
        clock.at += step;
        // Moved along with the clock so that the token is due for renewal in every cycle, and only
        // the pause can hold it back.
        backends.expiry[defaultService] = clock.at + 200;
        service->refresh(true);
        settle();
    }
    EXPECT_EQ(fetches("refresh " + defaultService), 1);
    clock.at += 2;
    backends.expiry[defaultService] = clock.at + 200;
    service->refresh(true);
    settle();
    EXPECT_EQ(fetches("refresh " + defaultService), 2);
}

TEST_F(QuotaServiceFixture, TimedOutRenewalWithALaterExpiryCountsAndLiftsTheBackoff) {
    backends.claudeAnswers[defaultService] = {{.rateLimited = true}, {.quota = quota("claude", std::nullopt, 1)}};
    auto service = make();
    service->refresh(true);
    settle();
    EXPECT_EQ(service->fetchStatus().at("claude/"), Status::rateLimited);
    backends.refreshOutcomes = {Outcome{.kind = Outcome::Kind::timedOut}};
    backends.expiry[defaultService] = clock.at + 100;
    // The outcome says timed out, but the expiry moves from 100 to 1200 seconds ahead. The service
    // takes the later expiry as proof that the token was renewed.
    backends.onRefresh = [&](const std::string& s) { backends.expiry[s] = clock.at + 1200; };
    bool renewed = false;
    // Called directly, outside a cycle. The fake backends answer at once, so renewed is already
    // set when the call returns.
    service->autoRefreshToken(std::nullopt, defaultService, std::nullopt, std::nullopt, "test",
                              [&](bool r) { renewed = r; });
    EXPECT_TRUE(renewed);
    clock.at += 70;  // inside the 240 s rest, which the renewal lifted
    service->refresh(true);
    settle();
    // One fetch met the 429 and one ran after the renewal; with the rest still in force the count
    // would have stayed at 1.
    EXPECT_EQ(fetches("fetch " + defaultService), 2);
}

TEST_F(QuotaServiceFixture, AdoptionTakesNewerValuesOfKnownAccountsOnly) {
    backends.claudeExtras = {{.name = "work", .dir = "/w"}};
    auto service = make();
    service->setFetchStatus(Status::unauthorized, "claude/work");
    test::SignalCount updates(service.get(), &QuotaService::didUpdate);

    // No such account is registered, so the value is ignored without a signal or a stored entry.
    backends.shared = {quota("claude", "stranger", clock.at)};
    service->adoptShared();
    EXPECT_EQ(updates.count(), 0);
    EXPECT_TRUE(service->quotas().empty());

    backends.shared = {quota("claude", "work", clock.at)};
    service->adoptShared();
    EXPECT_EQ(updates.count(), 1);
    // A value taken from the companion counts as a success and clears the earlier unauthorized.
    EXPECT_EQ(service->fetchStatus().at("claude/work"), Status::ok);

    // Set again to show that a value no newer than the held one changes nothing, not even the
    // status.
    service->setFetchStatus(Status::unauthorized, "claude/work");
    service->adoptShared();  // as old as the held one
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(service->fetchStatus().at("claude/work"), Status::unauthorized);

    // One second newer is enough for the named account, and the default Codex account needs no
    // registration. Both values arrive with a single signal.
    backends.shared = {quota("claude", "work", clock.at + 1), quota("codex", std::nullopt, clock.at)};
    service->adoptShared();
    EXPECT_EQ(updates.count(), 2);
    ASSERT_EQ(service->quotas().size(), 2u);
    EXPECT_EQ(service->quotas()[0].fetchedAt, clock.at + 1);
    // Adoption stores the snapshot as well, without waiting for a cycle.
    EXPECT_TRUE(AppSettings::readString("quotaSnapshot").has_value());
}

TEST_F(QuotaServiceFixture, ASnapshotIsStoredOnlyWhenThereIsSomethingToKeep) {
    // A result with no quota and no flag set, so the fetch ends with nothing to keep.
    backends.claudeAnswers[defaultService] = {Result{}};
    // Without this the fake Codex would deliver a quota and usage, and there would be something to
    // store.
    backends.codexSilent = true;
    auto service = make();
    service->refresh(true);
    settle();
    EXPECT_TRUE(service->quotas().empty());
    EXPECT_FALSE(AppSettings::readString("quotaSnapshot").has_value());

    backends.claudeAnswers[defaultService] = {Result{.quota = quota("claude", std::nullopt, clock.at)}};
    service->refresh(true);
    settle();
    ASSERT_EQ(service->quotas().size(), 1u);
    ASSERT_TRUE(AppSettings::readString("quotaSnapshot").has_value());
}

TEST_F(QuotaServiceFixture, LoginChangeStampsAndForcesARefresh) {
    // The same ID as the fake reports at first, so the later change is the only switch in this
    // test.
    AppSettings::writeString("claudeQuotaAccountID", "acct-1");
    auto service = make();
    service->applySettings();
    settle();
    // Taken after applySettings has settled, so a cycle it may start is not counted.
    const int before = backends.cycles;
    service->setFetchStatus(Status::ok, "claude/");
    // Both the modification date and the account ID change here; the last part of the test moves
    // the date alone.
    backends.mdat = 5;
    backends.accountID = "acct-2";
    clock.at += 10;
    service->checkLoginChange();
    settle();
    EXPECT_EQ(backends.cycles, before + 1);
    EXPECT_TRUE(logs.contains("quota: claude アカウント切替を検知(acct-1 → acct-2)"));
    EXPECT_EQ(AppSettings::readString("claudeQuotaAccountID"), "acct-2");
    // The stamp is the moment the switch was noticed. From then on, default Claude values fetched
    // earlier are refused.
    EXPECT_EQ(std::stod(AppSettings::readString("claudeQuotaAccountChangedAt").value_or("0")), clock.at);

    // A renewed token of the same account moves the date but forces nothing.
    backends.mdat = 6;
    service->checkLoginChange();
    settle();
    EXPECT_EQ(backends.cycles, before + 1);
}

}  // namespace
}  // namespace tarnwick
