#pragma once
// Anonymous product-improvement events: any thread records a named event
// with a few scalar properties; the reporter appends it as one JSON line to
// <data>/improve-queue.jsonl and uploads the queue in batches of at most 200
// to <service>/api/improve: 60 s after start, then every 900 s, when 200
// lines wait, and at termination (the application waits at most 2 s). An
// answer from 200 to 499 removes the batch; anything else keeps it for a
// later flush. Events older than seven days and unreadable lines are dropped
// at a flush. Nothing is recorded, and the queue is deleted, while the
// setting "improveDataSharing" is off.
//
// The file, the line count and the in-flight flag live on the reporter's
// own serial queue. Requests leave from the main thread, except the
// termination flush's, which goes from a thread of its own while the main
// thread waits. Every failure is silent.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick {

// Where the reports go and whether they may.
class ImproveConfig {
public:
    ImproveConfig() = delete;
    // <service root>/api/improve.
    static std::string endpoint();
    // "improveDataSharing", read at every use; on unless stored as false.
    static bool enabled();
    // "crashInstallID", made (an upper-case UUID) and stored at first need.
    static std::string installID();
};

class ImproveReporter {
public:
    using TokenProvider = std::function<std::optional<std::string>()>;

    static constexpr std::size_t batchSize = 200;
    // While uploads fail the queue would otherwise grow for a week; the
    // oldest lines go first.
    static constexpr std::size_t maxLines = 1000;
    static constexpr std::size_t maxPropertyCharacters = 256;
    static constexpr std::chrono::seconds maxAge{7 * 24 * 3600};
    static constexpr std::chrono::seconds firstFlush{60};
    static constexpr std::chrono::seconds flushPeriod{900};
    static constexpr std::chrono::seconds syncWait{2};
    static constexpr int requestTimeoutMs = 20'000;

    static ImproveReporter& shared();
    // The queue file at `path` (empty: <data>/improve-queue.jsonl, the
    // folder made 0700).
    explicit ImproveReporter(std::string path = {});
    // Waits for the appends handed over; a request still running ends
    // without this object.
    ~ImproveReporter();
    ImproveReporter(const ImproveReporter&) = delete;
    ImproveReporter& operator=(const ImproveReporter&) = delete;

    // Called when a request is built; without one no token is sent.
    void setTokenProvider(TokenProvider provider);
    // Once at launch: arms the timer and the termination flush; deletes the
    // queue while sharing is off.
    void start();
    // Any thread. `properties` is an object; values that are not text,
    // Booleans, integers or finite numbers are left out, texts cut to 256
    // characters.
    void record(const std::string& name, const nlohmann::json& properties);
    // A flush; with `sync` the caller waits for it at most 2 s (the request
    // then does not need the caller's thread).
    void flushNow(bool sync);
    // A flush whose `completion` runs on the queue once it ended.
    void flush(std::function<void()> completion);
    void clearQueue();
    // The application's final steps: a synchronous flush once started.
    void flushAtTermination();

    std::string path() const;
    // Tests: waits until the queue ran everything handed to it so far.
    void waitIdle();

    // The properties as they are stored.
    static nlohmann::json cleanProperties(const nlohmann::json& properties);

private:
    // At the application object's end: what the queue holds is written while
    // Qt still stands, and later work is refused, so the queue's thread never
    // runs into the process's teardown.
    void stopWithTheApplication();

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick
