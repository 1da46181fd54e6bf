/*
 * Checks StatusPageService in two layers: the static filters that turn status-page JSON into
 * trouble items, then whole service instances fed through apply, start and debugOutage. The
 * fixture points both status endpoints at local fake servers and hands the service a notifier that
 * only records. Tests then compare the outage set, the log lines, the didChange count and the
 * recorded texts. The order of apply calls matters, because each list is judged against the
 * previous one for the same provider and the first one never notifies.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "QuotaTestKit.h"
#include "Tarnwick/Core/Quota/DesktopNotifier.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;
using Item = StatusPageService::TroubleItem;

class RecordingNotifier final : public UserNotifier {
public:
    // Title and body are joined even when the body is empty, so a recovery is recorded as "Claude
    // — Recovered | " with the separator at its end.
    void notify(const std::string& title, const std::string& body) override { shown.push_back(title + " | " + body); }
    std::vector<std::string> shown;
};

json incident(const std::string& id, const std::string& name, std::vector<std::string> components) {
    json list = json::array();
    for (const auto& c : components) list.push_back({{"name", c}});
    return {{"id", id}, {"name", name}, {"components", list}};
}

TEST(StatusPages, IncidentsCountByComponentPrefix) {
    const std::vector<std::string> prefixes{"Claude Code", "Claude API"};
    struct Case {
        const char* name;
        json incident;
        bool counts;
    };
    // A match must start at the first character: "Claude API (us)" begins with a prefix, while
    // "The Claude API" holds the same text only from position 4 and is left out. The numeric id
    // drops an incident whose component would match.
    const Case cases[] = {
        {"exact prefix", incident("1", "a", {"Claude Code"}), true},
        {"longer name", incident("1", "a", {"Claude API (us)"}), true},
        {"one of several", incident("1", "a", {"claude.ai", "Claude Code CLI"}), true},
        {"only in the middle", incident("1", "a", {"The Claude API"}), false},
        {"other components", incident("1", "a", {"claude.ai"}), false},
        {"no components", json{{"id", "1"}, {"name", "a"}}, false},
        {"id not a string", json{{"id", 1}, {"components", {{{"name", "Claude Code"}}}}}, false},
        {"case differs", incident("1", "a", {"claude code"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each incident is wrapped in an array of one, so the result size is a plain yes (1) or no
        // (0).
        EXPECT_EQ(StatusPageService::relevantIncidents(json::array({c.incident}), prefixes).size(), c.counts ? 1u : 0u);
    }
    // Without prefixes every incident with an id counts, a missing name is empty.
    EXPECT_EQ(StatusPageService::relevantIncidents(json::array({{{"id", "x"}}, {{"name", "no id"}}}), std::nullopt),
              (std::vector<Item>{{.id = "x", .name = ""}}));
}

TEST(StatusPages, ComponentsCountByExactNameAndStatus) {
    const std::set<std::string> names{"CLI", "Codex API"};
    struct Case {
        const char* name;
        json component;
        bool counts;
    };
    // Three things must hold together: an id, a name equal to a watched one, and a status that is
    // present and not "operational". "CLI x" fails here although a prefix match would accept it.
    const Case cases[] = {
        {"degraded CLI", {{"id", "c"}, {"name", "CLI"}, {"status", "degraded_performance"}}, true},
        {"operational CLI", {{"id", "c"}, {"name", "CLI"}, {"status", "operational"}}, false},
        {"no status", {{"id", "c"}, {"name", "CLI"}}, false},
        {"longer name", {{"id", "c"}, {"name", "CLI x"}, {"status", "major_outage"}}, false},
        {"unwatched", {{"id", "c"}, {"name", "ChatGPT"}, {"status", "major_outage"}}, false},
        {"no id", {{"name", "CLI"}, {"status", "major_outage"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusPageService::troubledComponents(json::array({c.component}), names).size(), c.counts ? 1u : 0u);
    }
}

class StatusFixture : public testing::Test {
protected:
    void SetUp() override {
        // The overrides are in place before the service is built, so they apply whether it reads
        // them on construction or at a later check.
        home.set("TARNWICK_ENDPOINT_STATUS_CLAUDE", claudePage.baseURL());
        home.set("TARNWICK_ENDPOINT_STATUS_OPENAI", openAIPage.baseURL());
        home.set("TARNWICK_E2E_SECOND", std::nullopt);
        // The fixture opens no socket at this path, so the companion counts as not running until a
        // test listens there.
        home.set("HARBORLIGHT_SOCKET", home.folder() / "bridge.sock");
        owned = std::make_unique<StatusPageService>(notifier);
    }
    const StatusPageService::Provider& claude() { return service().providers()[0]; }
    StatusPageService& service() { return *owned; }
    // One poll of both providers, run until both checks ended.
    void pollOnce(StatusPageService& s) {
        // Counting begins before start, so a check that ends at once is still seen. Two signals
        // are awaited, one for each provider.
        test::SignalCount checked(&s, &StatusPageService::checked);
        s.start();
        ASSERT_TRUE(checked.waitFor(2));
    }

    test::QuotaHome home;
    test::LogLines logs;
    test::FakeHttpServer claudePage, openAIPage;
    RecordingNotifier notifier;
    // Declared last and therefore destroyed first, while the notifier and the fake servers it
    // works with still exist.
    std::unique_ptr<StatusPageService> owned;
};

TEST_F(StatusFixture, NotifiesNewTroubleAndRecoveryButNeverOnTheFirstCheck) {
    test::SignalCount changes(&service(), &StatusPageService::didChange);
    // The first list for a provider sets the outage, the signal and the log line, but no
    // notification, since there is no earlier state to compare with.
    service().apply(claude(), {{.id = "1", .name = "Claude Code down"}});
    EXPECT_EQ(service().outage(), std::set<std::string>{"claude"});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(logs.contains("status: claude outage=true"));
    EXPECT_TRUE(notifier.shown.empty());

    // New ids decide what is shown. Going from {1} to {1, 2} names only 2; {2} adds nothing; {2,
    // 3, 4} joins the two new names as "x / y"; {5} is new but nameless, so its body is empty; the
    // empty list is the recovery.
    service().apply(claude(), {{.id = "1", .name = "Claude Code down"}, {.id = "2", .name = "Errors <b>"}});
    service().apply(claude(), {{.id = "2", .name = "Errors <b>"}});  // fewer: nothing shown
    service().apply(claude(), {{.id = "2", .name = ""}, {.id = "3", .name = "x"}, {.id = "4", .name = "y"}});
    service().apply(claude(), {{.id = "5", .name = ""}});
    service().apply(claude(), {});
    // The recorded body still holds the raw "<b>": the service passes names on as they are, and
    // escaping belongs to DesktopNotifier.
    EXPECT_EQ(notifier.shown, (std::vector<std::string>{"Claude — Service disruption | Errors <b>",
                                                        "Claude — Service disruption | x / y",
                                                        "Claude — Service disruption | ", "Claude — Recovered | "}));
    EXPECT_TRUE(logs.contains("status: claude outage=false"));
    // One change for entering the outage and one for leaving it. Moving between lists that are not
    // empty does not count.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(DesktopNotifier::escapeMarkup("Errors <b> & co"), "Errors &lt;b&gt; &amp; co");
}

TEST_F(StatusFixture, CompanionRunningSuppressesTheNotificationOnly) {
    // An empty list uses up the silent first check, so only the companion can be what silences the
    // next one.
    service().apply(claude(), {});
    const std::string path = home.folder() / "bridge.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left out of the copy, so the path stays
    // terminated even if it has to be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The backlog completes a connection without any accept call, so no second thread has to play
    // the companion.
    ASSERT_EQ(::listen(listener, 4), 0);
    service().apply(claude(), {{.id = "1", .name = "n"}});
    ::close(listener);
    EXPECT_TRUE(notifier.shown.empty());
    EXPECT_TRUE(logs.contains("status: notify suppressed (harborlight running): Claude — Service disruption"));
    EXPECT_EQ(service().outage(), std::set<std::string>{"claude"});
}

TEST_F(StatusFixture, ChecksReadThePagesAndKeepStateOnFailure) {
    claudePage.reply(
        {.body = json{{"incidents", {incident("i1", "Claude Code errors", {"Claude Code"})}}}.dump().c_str()});
    openAIPage.reply({.body = json{{"components", {{{"id", "k"}, {"name", "CLI"}, {"status", "degraded_performance"}}}}}
                                  .dump()
                                  .c_str()});
    pollOnce(service());
    EXPECT_EQ(service().outage(), (std::set<std::string>{"claude", "codex"}));
    EXPECT_TRUE(notifier.shown.empty());
    ASSERT_EQ(openAIPage.requests().size(), 1u);
    EXPECT_EQ(openAIPage.requests()[0].path, "/api/v2/components.json");  // the summary is never asked
    EXPECT_EQ(claudePage.requests()[0].path, "/api/v2/summary.json");

    // An error page and a refused connection both change nothing.
    openAIPage.clearReplies();
    openAIPage.reply({.status = 500, .body = R"({"error":"boom"})"});
    home.set("TARNWICK_ENDPOINT_STATUS_CLAUDE", "http://127.0.0.1:1");
    StatusPageService third{notifier};
    // Both providers get a known outage first. If a failed check were taken for an empty list, the
    // names would vanish from the outage set and a recovery would be recorded.
    third.apply(third.providers()[0], {{.id = "i1", .name = "x"}});
    third.apply(third.providers()[1], {{.id = "k", .name = "CLI"}});
    pollOnce(third);
    EXPECT_EQ(third.outage(), (std::set<std::string>{"claude", "codex"}));
    EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(StatusFixture, DebugOutageAddsAndClearsWithoutNotifying) {
    test::SignalCount changes(&service(), &StatusPageService::didChange);
    // Named providers add up and "off" clears them all. Each of the three calls emits didChange.
    service().debugOutage("codex");
    EXPECT_EQ(service().outage(), std::set<std::string>{"codex"});
    service().debugOutage("claude");
    service().debugOutage("off");
    EXPECT_TRUE(service().outage().empty());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(notifier.shown.empty());
}

}  // namespace
}  // namespace tarnwick
