// The webhook test send: the request each format builds, the errors that
// come back at once, and the outcome of a real request to a local server.
#include "Tarnwick/Core/Notifications/WebhookNotifier.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Tarnwick/Core/AppSettings.h"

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

}  // namespace
}  // namespace tarnwick
