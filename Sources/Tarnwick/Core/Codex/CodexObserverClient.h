#pragma once
// One passive connection per Codex home to its app-server: introduces itself
// as the observer, never sends after that, and hands every notification that
// is an observation to the state bridge on the main thread. Reconnects
// forever: 1 s after a connection that worked, else 1, 2, 4 … 30 s.
//
// Threads: the loop runs on its own thread and reaches the fields below only
// through the main thread (a waited hop for the socket path and
// noteConnected, queued calls for observations and noteDisconnected), so a
// connection's observations arrive in order and before its disconnect.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Tarnwick/Core/Codex/Client/CodexAppServer.h"
#include "Tarnwick/Core/Codex/Client/CodexHome.h"

class QObject;

namespace tarnwick {

// Where observations go (the state bridge). Main thread.
class CodexObserverSink {
public:
    virtual ~CodexObserverSink() = default;
    virtual void applyGlobalObservation(const CodexAppServer::Observation& observation, const CodexHome& home,
                                        std::int64_t gen) = 0;
    virtual void observerLost(const CodexHome& home) = 0;
};

class CodexObserverClient {
public:
    static constexpr double connectTimeout = 3.0;
    static constexpr std::chrono::seconds firstDelay{1};
    static constexpr std::chrono::seconds maxDelay{30};
    static constexpr std::string_view initializeMessage =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":{"name":"tarnwick-observer",)"
        R"("title":"tarnwick observer","version":"1"}}})";

    // Empty members take the application's own.
    struct Services {
        // The home's app-server socket (the supervisor's), main thread.
        std::function<std::optional<std::string>(const CodexHome&)> socketPath;
        // Default: the shared state bridge.
        std::function<CodexObserverSink*()> sink;
        // Called on the loop thread before every reconnection with the pause
        // it is about to take (tests record the back-off).
        std::function<void(std::chrono::milliseconds)> willPause;
        // Scales every pause (tests run the back-off quickly).
        double pauseScale = 1.0;
    };

    CodexObserverClient(CodexHome home, Services services);
    ~CodexObserverClient();
    CodexObserverClient(const CodexObserverClient&) = delete;
    CodexObserverClient& operator=(const CodexObserverClient&) = delete;

    static void configure(Services services);
    // The default home's instance, and one per other home key (never freed).
    static CodexObserverClient& shared();
    static CodexObserverClient& forHome(const CodexHome& home);
    // Ends every registered loop (tools and tests before they exit).
    static void stopAll();

    // Starts the loop the first time. Main thread.
    void ensureRunning();
    // Ends the loop and waits for it (tools and tests; the application's
    // loops run for its life).
    void stop();

    std::int64_t noteConnected();
    void noteDisconnected(std::int64_t gen);

    const CodexHome& home() const { return home_; }
    std::int64_t generation() const { return generation_; }
    bool connected() const { return connected_; }
    bool started() const { return started_; }

private:
    void runLoop();
    // Waits `d` (scaled) unless stopped; false when stopped.
    bool pause(std::chrono::milliseconds d);
    // Runs `fn` on the main thread and waits for it; false when stopped first.
    bool onMain(const std::function<void()>& fn);
    void post(std::function<void()> fn);

    CodexHome home_;
    Services services_;
    std::unique_ptr<QObject> context_;
    std::int64_t generation_ = 0;
    bool connected_ = false;
    bool started_ = false;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int liveFd_ = -1;
};

}  // namespace tarnwick
