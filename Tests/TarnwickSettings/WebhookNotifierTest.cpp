// The webhook: the request each format builds, the errors that come back at
// once, the outcome of a real request to a local server, and which agent
// events are announced (switches, looking, the repeat window per pane).
#include "Tarnwick/Core/Notify/WebhookNotifier.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/Settings/AppSettings.h"

namespace tarnwick {
namespace {

using Request = WebhookNotifier::Request;

TEST(WebhookNotifierTest, EachFormatBuildsItsRequest) {
    struct Case {
        const char* name;
        std::string url, format, chatID;
        std::variant<Request, std::string> expected;
    };
    const Case cases[] = {
        {"slack", " https://h.example/x \n", "slack", "", Request{"https://h.example/x", true, R"({"text":"a b"})"}},
        {"unknown format", "https://h.example/x", "teams", "",
         Request{"https://h.example/x", true, R"({"text":"a b"})"}},
        {"discord", "https://h.example/x", "discord", "", Request{"https://h.example/x", true, R"({"content":"a b"})"}},
        {"telegram", "https://h.example/x", "telegram", " 42 ",
         Request{"https://h.example/x", true, R"({"chat_id":"42","text":"a b"})"}},
        {"get", "https://h.example/notify?msg=", "get", "", Request{"https://h.example/notify?msg=a%20b", false, ""}},
        {"empty", "  \n", "slack", "", std::string("URL is not set")},
        {"not a web address", "not a url", "slack", "", std::string("Invalid URL")},
        {"no host", "https://", "slack", "", std::string("Invalid URL")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebhookNotifier::buildRequest("a b", c.url, c.format, c.chatID), c.expected);
    }
    // "/" in the message is encoded: it stays one segment.
    const auto get = WebhookNotifier::buildRequest("a/b", "http://h/x/", "get", "");
    EXPECT_EQ(std::get<Request>(get).url, "http://h/x/a%2Fb");
}

// Answers every request with `status` and remembers the request line.
struct LocalServer {
    explicit LocalServer(int status) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, status] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, status] {
                received += s->readAll();
                if (!received.contains("\r\n\r\n")) return;
                s->write("HTTP/1.1 " + QByteArray::number(status) +
                         " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/hook?m="; }
    QTcpServer server;
    QByteArray received;
};

std::string sendAndWait(WebhookNotifier& notifier) {
    std::optional<std::string> result;
    notifier.send("a b", [&](const std::string& r) { result = r; });
    for (int i = 0; i < 200 && !result; ++i) QTest::qWait(20);
    return result.value_or("(no result)");
}

TEST(WebhookNotifierTest, ReportsTheServersAnswer) {
    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder.path()};
    WebhookNotifier notifier;
    {
        LocalServer server(404);
        AppSettings::writeString("webhookURL", server.url());
        EXPECT_EQ(sendAndWait(notifier), "HTTP 404");
        EXPECT_TRUE(server.received.startsWith("POST /hook?m= "));
    }
    {
        LocalServer server(204);
        AppSettings::writeString("webhookURL", server.url());
        AppSettings::writeString("webhookFormat", "get");
        EXPECT_EQ(sendAndWait(notifier), "Sent ✓");
        EXPECT_TRUE(server.received.startsWith("GET /hook?m=a%20b "));
    }
    // Nobody listens: the transport's own reason.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    AppSettings::writeString("webhookURL", "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_EQ(sendAndWait(notifier).rfind("Failed: ", 0), 0u);
}

using Event = WebhookNotifier::Event;
using namespace std::chrono_literals;

struct NotifyFixture {
    NotifyFixture() {
        AppSettings::writeBool("webhookEnabled", true);
        notifier.setClock([this] { return now; });
    }
    test::TempFolder folder;
    test::ScopedEnv env{"XDG_CONFIG_HOME", folder.path()};
    WebhookNotifier notifier;
    WebhookNotifier::TimePoint now = std::chrono::system_clock::from_time_t(1'800'000'000);
};

TEST(WebhookNotifierTest, RepeatsWithinTheWindowsAreSuppressed) {
    // No URL: every notification that goes out fails silently, and still
    // counts for the repeat window.
    NotifyFixture f;
    const auto start = f.now;
    struct Step {
        std::chrono::seconds at;
        Event event;
        bool sent;
    };
    const Step steps[] = {
        {0s, Event::done, true},       {5s, Event::approval, false},  // any event within 10 s
        {15s, Event::approval, true},                                 // another event after 10 s
        {45s, Event::approval, false},                                // the same event within 60 s
        {76s, Event::approval, true},                                 // the same event after 60 s
        {87s, Event::failed, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        f.now = start + step.at;
        const auto before = f.notifier.lastSent("p1");
        EXPECT_EQ(f.notifier.notify(step.event, "p1", "build", std::nullopt, false), step.sent);
        if (step.sent)
            EXPECT_EQ(f.notifier.lastSent("p1"), (WebhookNotifier::Sent{step.event, f.now}));
        else
            EXPECT_EQ(f.notifier.lastSent("p1"), before);
    }
    // Panes have windows of their own.
    EXPECT_TRUE(f.notifier.notify(Event::failed, "p2", "other", std::nullopt, false));
}

TEST(WebhookNotifierTest, SwitchesAndLookingSendNothingAndLeaveTheWindow) {
    struct Case {
        const char* name;
        const char* key;  // the switch turned off, or null
        Event event;
        bool looking;
    };
    const Case cases[] = {
        {"looking", nullptr, Event::done, true},
        {"master switch off", "webhookEnabled", Event::approval, false},
        {"done switch off", "webhookOnDone", Event::failed, false},
        {"blocked switch off", "webhookOnBlocked", Event::input, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyFixture f;
        if (c.key) AppSettings::writeBool(c.key, false);
        EXPECT_FALSE(f.notifier.notify(c.event, "p1", "build", std::nullopt, c.looking));
        EXPECT_EQ(f.notifier.lastSent("p1"), std::nullopt);
    }
    // The done switch leaves waiting events alone.
    NotifyFixture f;
    AppSettings::writeBool("webhookOnDone", false);
    EXPECT_TRUE(f.notifier.notify(Event::approval, "p1", "build", std::nullopt, false));
}

TEST(WebhookNotifierTest, TheMessageNamesAgentTitleEventAndTime) {
    NotifyFixture f;
    const std::string hhmm = QDateTime::fromSecsSinceEpoch(1'800'000'000).toString("HH:mm").toStdString();
    {
        test::ScopedEnv home{"HOME", "/home/ann"};
        EXPECT_EQ(WebhookNotifier::message(Event::input, "vim /home/ann/notes", std::nullopt, f.now),
                  "vim ~/notes: waiting for input (" + hhmm + ")");
    }
    // A token in the title does not leave the machine.
    const std::string redacted = WebhookNotifier::message(
        Event::failed, "export TOKEN=ghp_abcdefghijklmnopqrstuvwxyz0123456789", "Codex", f.now);
    EXPECT_EQ(redacted.find("ghp_abcdef"), std::string::npos) << redacted;

    LocalServer server(200);
    AppSettings::writeString("webhookURL", server.url());
    EXPECT_TRUE(f.notifier.notify(Event::done, "p1", "build", "Claude Code", false));
    const QByteArray body =
        QByteArray::fromStdString(nlohmann::json{{"text", "Claude Code — build: finished (" + hhmm + ")"}}.dump());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.received.endsWith(body); }, 10'000))
        << server.received.toStdString();
    EXPECT_TRUE(server.received.contains("Content-Type: application/json"));
}

}  // namespace
}  // namespace tarnwick
