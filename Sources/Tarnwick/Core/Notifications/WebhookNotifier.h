#pragma once
// Sends one message to the user's webhook ("webhookURL", "webhookFormat",
// "webhookChatID" read from the settings at each send) and reports the
// outcome as a short localised text. Nothing is retried. Main thread; the
// completion runs on it too.

#include <functional>
#include <string>
#include <variant>

#include <QObject>

class QNetworkAccessManager;

namespace tarnwick {

class WebhookNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 10'000;

    struct Request {
        std::string url;
        bool post = true;
        std::string body;  // JSON, for a POST
        bool operator==(const Request&) const = default;
    };
    // The request for a message, or the localised reason it cannot be made.
    static std::variant<Request, std::string> buildRequest(const std::string& message, const std::string& url,
                                                           const std::string& format, const std::string& chatID);

    static WebhookNotifier& shared();
    explicit WebhookNotifier(QObject* parent = nullptr);

    using Completion = std::function<void(const std::string& result)>;
    void send(const std::string& message, Completion completion = {});

private:
    QNetworkAccessManager* network_;
};

}  // namespace tarnwick
