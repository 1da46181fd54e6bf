#pragma once
// Tells the user's webhook when a pane's agent finishes, fails or waits
// (`notify`: the user's switches, whether the user is looking, and a repeat
// window per pane decide), and sends one message ("webhookURL",
// "webhookFormat", "webhookChatID" read from the settings at each send),
// reporting the outcome as a short localised text. Nothing is retried. Main
// thread; the completion runs on it too.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

    enum class Event { done, failed, approval, input };
    static std::optional<Event> eventFromRawValue(std::string_view raw);
    static std::string_view rawValue(Event event);

    using TimePoint = std::chrono::system_clock::time_point;
    struct Sent {
        Event event;
        TimePoint at;
        bool operator==(const Sent&) const = default;
    };
    // Any notification within this of the pane's last one is a repeat; the
    // same event again within `sameEventWindow` too.
    static constexpr std::chrono::seconds anyEventWindow{10};
    static constexpr std::chrono::seconds sameEventWindow{60};
    static bool isRepeat(const std::optional<Sent>& last, Event event, TimePoint now);
    // "<agent> — <title>: <event text> (HH:mm)", the title redacted and the
    // home folder shown as "~"; the time is local.
    static std::string message(Event event, std::string_view paneTitle, const std::optional<std::string>& agent,
                               TimePoint now);

    static WebhookNotifier& shared();
    explicit WebhookNotifier(QObject* parent = nullptr);

    using Completion = std::function<void(const std::string& result)>;
    void send(const std::string& message, Completion completion = {});

    // Whether a message went out (the send itself may still fail; the
    // pane's entry is updated either way).
    bool notify(Event event, const std::string& paneID, const std::string& paneTitle,
                const std::optional<std::string>& agent, bool looking);
    std::optional<Sent> lastSent(const std::string& paneID) const;

    // Tests step the clock; the default is the system's.
    using Clock = std::function<TimePoint()>;
    void setClock(Clock clock);

private:
    QNetworkAccessManager* network_;
    Clock clock_;
    // Never pruned: one small entry per pane of the process's life.
    std::map<std::string, Sent> lastSent_;
};

}  // namespace tarnwick
