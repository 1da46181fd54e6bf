#pragma once
// Off-main-thread frames: a serial job thread per view that builds and
// submits frames, started by display ticks or by immediate kicks when output
// arrives, with at most one frame queued and two on the GPU; and one
// process-wide ticker paced by the display's refresh rate.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Ansiloom/Host/RenderDamage.h"

namespace ansiloom::render {

// Monotonic uptime in nanoseconds.
std::uint64_t uptimeNanoseconds();

// One thread running posted jobs in order. Dropping the queue lets the
// queued jobs finish first; dropped from one of its own jobs, the thread
// finishes on its own.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> job);
    bool isCurrent() const;
    // Blocks until every job posted so far has run (not from the queue).
    void drain();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        std::thread::id thread;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

class RenderScheduler : public std::enable_shared_from_this<RenderScheduler> {
public:
    struct RenderStats {
        int ticks = 0;
        int enqueued = 0;
        int skippedNoNeed = 0;
        int skippedEnqueued = 0;
        int skippedInFlight = 0;
        int submitted = 0;
        int notSubmitted = 0;
        int kicks = 0;
    };
    struct TraceEvent {
        std::string ev;
        std::uint64_t ns = 0;
    };

    static constexpr int maxInFlight = 2;
    static constexpr std::size_t traceCapacity = 256;
    static constexpr std::uint64_t kickWindowNs = 8'000'000;

    // The process-wide kick switch: off only when TARNWICK_RENDER_KICK is "0".
    static bool kickEnabledFromEnvironment(const char* value);
    static bool processKickEnabled();

    static std::shared_ptr<RenderScheduler> make(std::string label);

    // Set once by the view after creation.
    std::function<bool()> frameBody;
    std::function<bool()> extraNeedsFrame;
    // Collects finished GPU work (frame completions give slots back): run
    // on the queue before each frame takes a slot, and on ticks while
    // frames are on the GPU.
    std::function<void()> poll;
    // Defaults to the process switch; tests turn it directly.
    bool kickEnabled = processKickEnabled();
    // The clock; tests replace it.
    std::function<std::uint64_t()> now = uptimeNanoseconds;

    bool isPaused() const;
    void setPaused(bool paused);
    RenderStats stats() const;

    void tick(const std::shared_ptr<RenderDamage>& damage);
    void kick(const std::shared_ptr<RenderDamage>& damage, std::string_view from);
    // A frame handed to the GPU has completed: its slot comes back.
    void frameCompleted();
    int inFlight() const { return inFlight_.load(); }

    void trace(std::string_view event);
    std::vector<TraceEvent> traceDump() const;

    const std::string& label() const { return label_; }
    SerialQueue& queue() { return *queue_; }

private:
    explicit RenderScheduler(std::string label);
    void enqueueFrame(const std::shared_ptr<RenderDamage>& damage);
    void runFrame(const std::shared_ptr<RenderDamage>& damage);
    bool tryTakeSlot();

    std::string label_;
    std::unique_ptr<SerialQueue> queue_;
    std::atomic<int> inFlight_{0};
    mutable std::mutex lock_;
    bool paused_ = false;
    RenderStats stats_;
    std::deque<TraceEvent> trace_;
    std::vector<std::uint64_t> recentKicks_;
};

// Ticks every subscriber once per display refresh on its own thread, while
// anyone is subscribed. Handlers run outside the lock; one added or removed
// during a tick takes effect at the next.
class DisplayLinkHub {
public:
    DisplayLinkHub() = default;
    ~DisplayLinkHub();
    static DisplayLinkHub& shared();

    // Refresh rate in Hz, asked at every start; 60 when it gives nothing sane.
    void setRefreshRateSource(std::function<double()> source);

    void subscribe(const void* owner, std::function<void()> handler);
    void unsubscribe(const void* owner);
    bool isRunning() const;
    std::size_t subscriberCount() const;
    // Links started so far (a restart after the last unsubscribe is a new one).
    int linksStarted() const { return linksStarted_.load(); }

private:
    struct Link {
        std::atomic<bool> running{true};
        std::thread thread;
    };
    void start();
    void fire();

    mutable std::mutex lock_;
    std::shared_ptr<Link> link_;
    std::map<const void*, std::function<void()>> subscribers_;
    std::function<double()> refreshRate_;
    std::atomic<int> linksStarted_{0};
};

}  // namespace ansiloom::render
