#pragma once
// Bearer-token GET requests of the quota sources, and the hand-off between
// the main thread and the workers that read credentials.
//
// A token goes only to an https URL (plain http only to a loopback host, so
// tests can run a local server); no redirect is followed with it and it is
// never logged. A refused URL sends nothing and its log line names only the
// host.

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

namespace tarnwick {

struct QuotaAnswer {
    enum class Outcome { refused, transportError, http };
    Outcome outcome = Outcome::refused;
    std::string errorText;  // transportError
    int status = -1;        // http; -1 when the reply carried no status
    QByteArray body;
};

class QuotaRequest {
public:
    QuotaRequest() = delete;

    static bool bearerAllowed(const QUrl& url);

    // Main thread; `done` runs on the main thread. `logPrefix` starts the
    // refusal line ("claudeQuota: ").
    static void getWithBearer(const QUrl& url, const std::string& token,
                              const std::vector<std::pair<QByteArray, QByteArray>>& headers, int timeoutMs,
                              const std::string& logPrefix, std::function<void(QuotaAnswer)> done);

    // A base URL from the "endpoints" settings group or the environment,
    // else `fallback`, with `path` appended.
    static QUrl endpoint(const char* settingKey, const char* environmentVariable, const char* fallback,
                         const std::string& path);
};

// An ISO 8601 internet date-time, with or without fractional seconds, as
// seconds since 1970; nothing for anything else (a bare date, a number).
std::optional<double> internetDate(const std::string& text);

// Runs `work` on a worker thread and hands its result to `then` on the main
// thread (the application object's thread).
template <typename Work, typename Then>
void runOffMainThread(Work work, Then then) {
    std::thread([work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace tarnwick
