/*
 * Turns an agent's event in a pane into a chat message and delivers it over HTTP. `notify` filters
 * by setting, focus and repeat window, records the event for the pane, builds the text and hands
 * it to `send`. `send` reads the target from the settings, lets `buildRequest` shape and check it,
 * and reports through one closure whether the request could not be built, got an HTTP status or
 * failed on the network. The per-pane record and the replaceable clock are the state that the
 * repeat check rests on.
 */
#include "Tarnwick/Core/Notify/WebhookNotifier.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "Tarnwick/Core/Basics/TWDebugLog.h"
#include "Tarnwick/Core/Secrets/Redactor.h"
#include "Tarnwick/Core/Settings/AppSettings.h"
#include "Tarnwick/Core/Strings/L10n.h"
#include "TarnwickBase/JsonBytes.h"

namespace tarnwick {

namespace {

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

// The variant holds either a finished request or a text ready to show the user, so a caller must
// test which one it got. An unknown `format` is not an error: it falls through to the plain "text"
// body.
std::variant<WebhookNotifier::Request, std::string> WebhookNotifier::buildRequest(const std::string& message,
                                                                                  const std::string& url,
                                                                                  const std::string& format,
                                                                                  const std::string& chatID) {
    const std::string target = trimmed(url);
    if (target.empty()) return L10n::shared().string("webhook.err.noURL");
    Request request;
    if (format == "get") {
        // The path's own characters stay, "/" does not: the message is one
        // segment or one query value.
        const QByteArray encoded =
            QUrl::toPercentEncoding(QString::fromStdString(message), QByteArrayLiteral("!$&'()*+,;=:@"));
        request.url = target + encoded.toStdString();
        request.post = false;
    } else {
        request.url = target;
        nlohmann::json body;
        if (format == "discord")
            body = {{"content", message}};
        else if (format == "telegram")
            body = {{"chat_id", trimmed(chatID)}, {"text", message}};
        else
            body = {{"text", message}};
        request.body = base::dumpRepaired(body);  // titles and folders are bytes
    }
    // Only a web address is sent to: anything else (a bare word, a file
    // path) would not reach a chat service anyway.
    const QUrl parsed(QString::fromStdString(request.url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // A bare word such as "hook" parses as a relative URL without a scheme, so the scheme test
    // refuses it. The check runs on the finished URL, which for "get" includes the encoded
    // message.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty())
        return L10n::shared().string("webhook.err.badURL");
    return request;
}

// Searches through `rawValue`, so the spellings live in one place. A new event must also join this
// list, or its name will not be recognised. The match is exact: "Done" gives nothing.
std::optional<WebhookNotifier::Event> WebhookNotifier::eventFromRawValue(std::string_view raw) {
    for (Event e : {Event::done, Event::failed, Event::approval, Event::input})
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

std::string_view WebhookNotifier::rawValue(Event event) {
    switch (event) {
        case Event::done: return "done";
        case Event::failed: return "failed";
        case Event::approval: return "approval";
        case Event::input: return "input";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new event lacks its case.
    return "done";
}

// Only the pane's last event counts. After "done" at 0 s, a "failed" at 12 s passes and another
// "done" at 12 s does not; once that "failed" is recorded, a "done" at 25 s passes, because the
// last event is now a different one.
bool WebhookNotifier::isRepeat(const std::optional<Sent>& last, Event event, TimePoint now) {
    if (!last) return false;
    const auto elapsed = now - last->at;
    return elapsed < anyEventWindow || (last->event == event && elapsed < sameEventWindow);
}

std::string WebhookNotifier::message(Event event, std::string_view paneTitle, const std::optional<std::string>& agent,
                                     TimePoint now) {
    // Only the title goes through the redactor; the agent's name is used as given.
    const std::string title = Redactor::redact(paneTitle);
    const std::string label = agent ? *agent + " — " + title : title;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::string time = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm")).toStdString();
    // The raw value is part of the localisation key ("webhook.event.done"), so renaming one
    // changes which string is looked up.
    return label + ": " + L10n::shared().string("webhook.event." + std::string(rawValue(event))) + " (" + time + ")";
}

WebhookNotifier& WebhookNotifier::shared() {
    // Created on first use and never deleted, so no destructor of this Qt object runs during
    // static teardown at exit.
    static auto* notifier = new WebhookNotifier();
    return *notifier;
}

// The network manager is a child of this object and is deleted with it, which is why the member is
// a plain pointer.
WebhookNotifier::WebhookNotifier(QObject* parent)
    : QObject(parent),
      network_(new QNetworkAccessManager(this)),
      clock_([] { return std::chrono::system_clock::now(); }) {}

// The clock feeds both the repeat check and the time printed in the message. It must hold a
// callable, since `notify` calls it without a test.
void WebhookNotifier::setClock(Clock clock) { clock_ = std::move(clock); }

std::optional<WebhookNotifier::Sent> WebhookNotifier::lastSent(const std::string& paneID) const {
    const auto it = lastSent_.find(paneID);
    if (it == lastSent_.end()) return std::nullopt;
    return it->second;
}

bool WebhookNotifier::notify(Event event, const std::string& paneID, const std::string& paneTitle,
                             const std::optional<std::string>& agent, bool looking) {
    if (!AppSettings::webhookEnabled() || looking) return false;
    // The four events share two switches: done and failed follow the "done" setting, approval and
    // input the "blocked" one.
    const bool finished = event == Event::done || event == Event::failed;
    if (finished ? !AppSettings::webhookOnDone() : !AppSettings::webhookOnBlocked()) return false;
    // Read once, so the repeat check, the record and the message's time agree.
    const TimePoint now = clock_();
    // A repeat returns before the record is touched, so suppressed events do not extend the
    // window. With different events at 0, 8 and 11 s, the one at 8 s is dropped and the one at 11
    // s goes out.
    if (isRepeat(lastSent(paneID), event, now)) return false;
    // Recorded before the send: a failing endpoint must not turn every
    // state change into another attempt.
    lastSent_[paneID] = Sent{event, now};
    send(message(event, paneTitle, agent, now));
    TWDebugLog::log("webhook: notify event=" + std::string(rawValue(event)) + " pane=" + paneID);
    return true;
}

// The completion can run before this returns, when no request could be built, or later from the
// event loop. A caller must be ready for both.
void WebhookNotifier::send(const std::string& message, Completion completion) {
    // Captures the completion by value because the closure outlives this call inside the reply's
    // handler.
    auto finish = [completion](const std::string& result) {
        TWDebugLog::log("webhook: send result=" + result);
        if (completion) completion(result);
    };
    const auto built = buildRequest(message, AppSettings::readString("webhookURL").value_or(""),
                                    AppSettings::readString("webhookFormat").value_or("slack"),
                                    AppSettings::readString("webhookChatID").value_or(""));
    if (const auto* error = std::get_if<std::string>(&built)) {
        finish(*error);
        return;
    }
    const Request& r = std::get<Request>(built);
    QNetworkRequest request(QUrl(QString::fromStdString(r.url), QUrl::StrictMode));
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = nullptr;
    if (r.post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = network_->post(request, QByteArray::fromStdString(r.body));
    } else {
        reply = network_->get(request);
    }
    // With `this` as context, Qt drops the connection when the notifier is destroyed, and the
    // completion then does not run.
    connect(reply, &QNetworkReply::finished, this, [reply, finish] {
        // The reply is still emitting its signal here, so it is deleted only once control is back
        // in the event loop; the reads below remain valid.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt also flags answers such as 404 as errors, so the status is looked at first to report
        // the code. Without a status, as when the host is not found, only the error text is left.
        if (status.isValid()) {
            const int code = status.toInt();
            if (code < 200 || code > 299)
                finish(L10n::shared().format("webhook.err.http", {static_cast<std::int64_t>(code)}));
            else
                finish(L10n::shared().string("webhook.sent"));
            return;
        }
        finish(L10n::shared().format("webhook.err.network", {reply->errorString().toStdString()}));
    });
}

}  // namespace tarnwick
