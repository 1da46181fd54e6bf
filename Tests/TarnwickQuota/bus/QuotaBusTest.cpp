// Runs under its own session bus (dbus-run-session): the companion's
// signals and the desktop notifications, each through a second connection
// that stands in for the other program; the Claude credential items in a
// real keyring (gnome-keyring-daemon) on that bus.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include "../QuotaTestKit.h"
#include "BusPeers.h"
#include "Support/ProgramFolder.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Quota/ClaudeCredentialItems.h"
#include "Tarnwick/Core/Quota/DesktopNotifier.h"
#include "Tarnwick/Core/Quota/QuotaService.h"
#include "Tarnwick/Core/Quota/StatusPageService.h"

namespace tarnwick {
namespace {

using json = nlohmann::json;

// The bus address dbus-run-session gave us (QuotaHome hides it otherwise).
const std::string busAddress = [] {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // The empty string stands for "no bus" and is caught in SetUp.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return std::string(address ? address : "");
}();

class BusFixture : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test gets as far as
        // using a missing bus.
        ASSERT_FALSE(busAddress.empty()) << "run under dbus-run-session";
        // Puts back the address that QuotaHome hid, so the code under test and the peer meet on
        // the same bus.
        home.set("DBUS_SESSION_BUS_ADDRESS", busAddress);
        home.set("TARNWICK_E2E_SECOND", std::nullopt);
        // No test creates this socket, so the companion counts as not running and outage
        // notifications are not suppressed.
        home.set("HARBORLIGHT_SOCKET", home.folder() / "no-bridge.sock");
        ASSERT_TRUE(peer.isConnected());
    }
    test::QuotaHome home;
    test::LogLines logs;
    // A connection with its own name is separate from the process's default one, so traffic really
    // crosses the bus. Asking for the same name again returns the open connection, which is why it
    // is shared by the tests of this run.
    QDBusConnection peer = QDBusConnection::connectToBus(QString::fromStdString(busAddress), "companion-peer");
};

TEST_F(BusFixture, CompanionUpdateIsAdoptedAndRenewalAsksItToRefresh) {
    LiveQuotaBackends backends;
    SystemQuotaClock clock;
    QuotaService service(backends, clock, true);
    // Starting empty proves that the quota found later came in through the signal.
    ASSERT_TRUE(service.quotas().empty());
    test::SignalCounter refreshRequests;
    // The empty service name accepts the signal from any sender, as the service's connection has
    // no name known here.
    ASSERT_TRUE(peer.connect(QString(), "/", "harborlight.quota", "refreshRequest", &refreshRequests, SLOT(hit())));

    const double now = quotaNow();
    // The file has to be complete before the signal goes out, because the signal carries no data.
    // Both entries are equally recent, so age cannot explain why only one is adopted: the one for
    // the account "stranger" is left out and the count is 1.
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
    // The adopted entry has no account, so nothing follows the slash in its key.
    EXPECT_EQ(service.fetchStatus().at("claude/"), QuotaService::FetchStatus::ok);

    service.noteCredentialsRefreshed("work");
    test::SignalCount hits(&refreshRequests, &test::SignalCounter::hitSeen);
    ASSERT_TRUE(hits.waitFor(1, 5000));
    EXPECT_EQ(refreshRequests.count, 1);
}

TEST_F(BusFixture, OutageNotificationReachesTheNotificationServer) {
    test::FakeNotificationServer server;
    // The object is exported before the name is claimed, so whoever finds the name on the bus also
    // finds Notify behind it.
    ASSERT_TRUE(peer.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(peer.registerService("org.freedesktop.Notifications"));
    DesktopNotifier notifier;
    StatusPageService service(notifier);
    const auto& claude = service.providers()[0];
    // The empty list is the silent first check; the incident after it is what gets announced.
    service.apply(claude, {});
    service.apply(claude, {{.id = "1", .name = "Errors <b>on</b> Claude Code"}});
    test::SignalCount received(&server, &test::FakeNotificationServer::received);
    ASSERT_TRUE(received.waitFor(1, 5000));
    ASSERT_EQ(server.summaries.size(), 1u);
    EXPECT_EQ(server.summaries[0], "Claude — Service disruption");
    // The body arrives escaped, because notification servers may read it as markup and would
    // otherwise take "<b>" for a tag.
    EXPECT_EQ(server.bodies[0], "Errors &lt;b&gt;on&lt;/b&gt; Claude Code");
    // The connection outlives this fixture, so the name would otherwise stay claimed for later
    // tests.
    peer.unregisterService("org.freedesktop.Notifications");
}

// The Qt messages of the process while alive (a D-Bus call that cannot be
// built warns through Qt, not the debug log).
class QtMessages {
public:
    QtMessages() {
        // Qt takes a plain function pointer, so the lambda can capture nothing and finds its
        // object through instance(). The pointer must be set before the handler is installed, and
        // only one such object may live at a time.
        instance() = this;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            // Qt may report from any thread, so the text is only touched under the lock. Messages
            // are kept here and not passed on to the previous handler.
            std::lock_guard guard(instance()->lock_);
            instance()->texts_ += text.toStdString() + "\n";
        });
    }
    ~QtMessages() {
        // The handler goes first and the pointer second; the other way round, a message in between
        // would dereference null.
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    std::string all() const {
        std::lock_guard guard(lock_);
        return texts_;
    }

private:
    static QtMessages*& instance() {
        static QtMessages* current = nullptr;
        return current;
    }
    mutable std::mutex lock_;
    std::string texts_;
    QtMessageHandler previous_ = nullptr;
};

// One unlocked keyring for the whole run, in a folder of its own; it ends
// with the bus.
bool keyringRunning() {
    // The body runs once, and its result is kept for the whole run, a failure included.
    static const bool running = [] {
        // The search goes through the current PATH, so the caller has to link the tools into it
        // before the first call, or false is stored for good.
        if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) return false;
        // Static, because the daemon goes on using the folder after this function has returned.
        static test::TempFolder keyringHome;
        QProcess daemon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(keyringHome.path()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(keyringHome / "data"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(busAddress));
        daemon.setProcessEnvironment(env);
        daemon.start("gnome-keyring-daemon", {"--unlock", "--components=secrets"});
        daemon.write("check");
        // With --unlock the daemon reads its input to the end, so it would wait forever on an open
        // channel.
        daemon.closeWriteChannel();
        // The started process ends once the daemon runs in the background, so finishing here does
        // not mean the keyring is gone.
        if (!daemon.waitForFinished(30'000)) return false;
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress), "keyring-probe");
        const QDeadlineTimer deadline(30'000);
        // The name may be claimed a little after that process ends, hence the polling every 20 ms
        // for at most 30 seconds.
        while (!deadline.hasExpired()) {
            if (bus.interface()->isServiceRegistered("org.freedesktop.secrets").value()) return true;
            QThread::msleep(20);
        }
        return false;
    }();
    return running;
}

int secretTool(const QStringList& args, const QByteArray& input = {}) {
    QProcess tool;
    tool.start("secret-tool", args);
    tool.write(input);
    // The store command takes the secret from its input up to the end, so closing the channel is
    // what lets it finish.
    tool.closeWriteChannel();
    tool.waitForFinished(30'000);
    // A crash becomes -1, which cannot be mistaken for the 0 of success.
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

TEST_F(BusFixture, ClaudeCredentialItemsAreReadFromARunningKeyring) {
    // The home's PATH holds only the tools it names: the keyring's two join them.
    test::linkPrograms(home.folder(), "tools", {"gnome-keyring-daemon", "secret-tool"});
    ASSERT_TRUE(keyringRunning()) << "gnome-keyring-daemon did not take org.freedesktop.secrets";
    home.set("TARNWICK_SECRET_TOOL", std::nullopt);
    // Collected from here on only, so warnings from starting the keyring do not count.
    QtMessages messages;
    const std::string service = "Claude Code-credentials-bus";
    const std::string document = R"({"claudeAiOauth":{"accessToken":"tok-bus","expiresAt":1}})";
    // The two times bracket the store call. They are whole seconds, so the comparisons below allow
    // one second on either side.
    const auto before = static_cast<double>(std::time(nullptr));
    ASSERT_EQ(secretTool({"store", "--label=claude", "service", QString::fromStdString(service)},
                         QByteArray::fromStdString(document)),
              0);
    const auto after = static_cast<double>(std::time(nullptr));

    const auto read = ClaudeCredentialItems::read(service);
    EXPECT_EQ(read.outcome, ClaudeCredentialItems::Read::Outcome::data);
    EXPECT_EQ(read.data, document);
    // The item's own date, not the fallback file's (there is none).
    const auto modified = ClaudeCredentialItems::modifiedAt(service, std::nullopt);
    ASSERT_TRUE(modified);
    EXPECT_GE(*modified, before - 1);
    EXPECT_LE(*modified, after + 1);

    // No item: the folder's credentials file answers, else nothing.
    const std::string missing = "Claude Code-credentials-none";
    EXPECT_FALSE(ClaudeCredentialItems::modifiedAt(missing, std::nullopt));
    const std::string file = home.writeCredentialsFile("{}");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    const auto fromFile = ClaudeCredentialItems::modifiedAt(missing, home.home() + "/.claude");
    ASSERT_TRUE(fromFile);
    // tv_sec drops the fraction: a file changed at 100.7 reads as 100 here, a difference of 0.7
    // that the tolerance covers.
    EXPECT_NEAR(*fromFile, static_cast<double>(info.st_mtim.tv_sec), 1.0);

    EXPECT_EQ(messages.all().find("QDBus"), std::string::npos) << messages.all();
    EXPECT_EQ(messages.all().find("Marshalling"), std::string::npos) << messages.all();
}

}  // namespace
}  // namespace tarnwick
