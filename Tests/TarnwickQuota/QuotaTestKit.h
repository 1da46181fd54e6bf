#pragma once
// What the quota tests share: a private home (settings, data and state
// folders, no session bus), a fake secret-tool whose items are files, a fake
// HTTP server on a chosen address, and waiting for a main-thread callback.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

namespace tarnwick::test {

// A fake `codex app-server` (see QuotaTestKit.cpp): answers from
// $CODEX_HOME/answers.json as $CODEX_HOME/mode says.
extern const char* const fakeCodex;

class QuotaHome {
public:
    QuotaHome();
    ~QuotaHome();

    const TempFolder& folder() const { return folder_; }
    std::string home() const { return folder_ / "home"; }
    // The system programs the fakes need and no agent: the PATH, with a
    // test's own fakes before it.
    std::string toolsDir() const { return folder_ / "tools"; }
    // The secret-tool item of `service`: printed as it stands.
    void setItem(const std::string& service, const std::string& data) const;
    void removeItem(const std::string& service) const;
    // The item the next read finds, once the current one has been read.
    void setNextItem(const std::string& service, const std::string& data) const;
    // The fake stays silent until killed.
    void hangItem(const std::string& service) const;
    int secretToolRuns() const;
    // The default account's credentials file.
    std::string writeCredentialsFile(const std::string& content) const;
    void set(const std::string& name, std::optional<std::string> value) { env_.set(name, std::move(value)); }

private:
    TempFolder folder_;
    ScopedEnv env_;
};

struct RecordedRequest {
    QByteArray method, path;
    QByteArray authorization, beta;
};

class FakeHttpServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body{};
        QByteArray extraHeaders{};  // "Name: value\r\n" lines
    };
    explicit FakeHttpServer(const QHostAddress& address = QHostAddress::LocalHost);
    std::string baseURL() const;
    // Replies in order; once used up, the last one repeats.
    void reply(Reply r) { replies_.push_back(std::move(r)); }
    void clearReplies() { replies_.clear(); }
    const std::vector<RecordedRequest>& requests() const { return requests_; }
    bool listening() const { return server_.isListening(); }

private:
    QTcpServer server_;
    std::deque<Reply> replies_;
    std::vector<RecordedRequest> requests_;
};

// The debug log's lines while alive.
class LogLines {
public:
    LogLines();
    ~LogLines();
    bool contains(const std::string& fragment) const;
    int count(const std::string& fragment) const;
    std::string all() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Counts one signal's emissions while alive.
class SignalCount {
public:
    template <typename Sender, typename Signal>
    SignalCount(Sender* sender, Signal signal) {
        connection_ = QObject::connect(sender, signal, [this] { ++count_; });
    }
    ~SignalCount() { QObject::disconnect(connection_); }
    int count() const { return count_; }
    // Runs the event loop until `n` were counted (true) or `ms` passed.
    bool waitFor(int n, int ms = 10000);

private:
    QMetaObject::Connection connection_;
    int count_ = 0;
};

// Starts an operation whose result arrives by callback on the main thread
// and runs the event loop until it does.
template <typename T>
T awaitResult(const std::function<void(std::function<void(T)>)>& start) {
    std::optional<T> result;
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    start([&](T value) {
        result = std::move(value);
        loop.quit();
    });
    if (!result) loop.exec();
    if (!result) throw std::runtime_error("no answer within 20 s");
    return std::move(*result);
}

}  // namespace tarnwick::test
