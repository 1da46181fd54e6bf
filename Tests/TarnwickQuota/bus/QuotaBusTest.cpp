// Runs under its own session bus (dbus-run-session): the companion's
// signals and the desktop notifications, each through a second connection
// that stands in for the other program.
#include <cstdlib>

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include "../QuotaTestKit.h"
#include "BusPeers.h"
#include "Tarnwick/Core/Quota/DesktopNotifier.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// The bus address dbus-run-session gave us (QuotaHome hides it otherwise).
const std::string busAddress = [] {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return std::string(address ? address : "");
}();

class BusFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(busAddress.empty()) << "run under dbus-run-session";
        home.set("DBUS_SESSION_BUS_ADDRESS", busAddress);
        home.set("TARNWICK_E2E_SECOND", std::nullopt);
        home.set("HARBORLIGHT_SOCKET", home.folder() / "no-bridge.sock");
        ASSERT_TRUE(peer.isConnected());
    }
    test::QuotaHome home;
    test::LogLines logs;
    QDBusConnection peer = QDBusConnection::connectToBus(QString::fromStdString(busAddress), "companion-peer");
};

TEST_F(BusFixture, CompanionUpdateIsAdoptedAndRenewalAsksItToRefresh) {
    LiveQuotaBackends backends;
    SystemQuotaClock clock;
    QuotaService service(backends, clock, true);
    ASSERT_TRUE(service.quotas().empty());
    test::SignalCounter refreshRequests;
    ASSERT_TRUE(peer.connect(QString(), "/", "harborlight.quota", "refreshRequest", &refreshRequests, SLOT(hit())));

    const double now = quotaNow();
    home.folder().write("data/harborlight/quota-shared.json",
                        json{{"version", 1},
                             {"quotas",
                              {{{"agent", "claude"},
                                {"auth", "subscription"},
                                {"fetchedAt", now},
                                {"limits", {{{"kind", "session"}, {"used", 0.4}, {"severity", "normal"}}}}},
                               {{"agent", "claude"},
                                {"account", "stranger"},
                                {"auth", "subscription"},
                                {"fetchedAt", now},
                                {"limits", json::array()}}}}}
                            .dump());
    test::SignalCount updates(&service, &QuotaService::didUpdate);
    peer.send(QDBusMessage::createSignal("/", "harborlight.quota", "didUpdate"));
    ASSERT_TRUE(updates.waitFor(1, 5000));
    ASSERT_EQ(service.quotas().size(), 1u);
    EXPECT_FALSE(service.quotas()[0].account.has_value());
    EXPECT_EQ(service.fetchStatus().at("claude/"), QuotaService::FetchStatus::ok);

    service.noteCredentialsRefreshed("work");
    test::SignalCount hits(&refreshRequests, &test::SignalCounter::hitSeen);
    ASSERT_TRUE(hits.waitFor(1, 5000));
    EXPECT_EQ(refreshRequests.count, 1);
}

TEST_F(BusFixture, OutageNotificationReachesTheNotificationServer) {
    test::FakeNotificationServer server;
    ASSERT_TRUE(peer.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(peer.registerService("org.freedesktop.Notifications"));
    DesktopNotifier notifier;
    StatusPageService service(notifier);
    const auto& claude = service.providers()[0];
    service.apply(claude, {});
    service.apply(claude, {{.id = "1", .name = "Errors <b>on</b> Claude Code"}});
    test::SignalCount received(&server, &test::FakeNotificationServer::received);
    ASSERT_TRUE(received.waitFor(1, 5000));
    ASSERT_EQ(server.summaries.size(), 1u);
    EXPECT_EQ(server.summaries[0], "Claude — Service disruption");
    EXPECT_EQ(server.bodies[0], "Errors &lt;b&gt;on&lt;/b&gt; Claude Code");
    peer.unregisterService("org.freedesktop.Notifications");
}

}  // namespace
}  // namespace tarnwick
