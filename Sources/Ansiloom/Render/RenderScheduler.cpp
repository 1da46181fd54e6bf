/*
 * Decides when a frame may start and runs it on a serial job thread. Ticks and kicks both claim
 * the damage object's enqueued flag before posting a job; the job polls for finished work, takes
 * an in-flight slot, calls the frame body and releases the flag. A submitted frame keeps its slot
 * after the job, until frameCompleted gives it back. The scheduler's lock guards the counters, the
 * trace and the recent kicks, and is not held while the frame body or poll runs. A separate hub
 * thread sleeps to absolute deadlines and calls its subscribers.
 */
#include "Ansiloom/Render/RenderScheduler.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ansiloom::render {

std::uint64_t uptimeNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// ---- SerialQueue

SerialQueue::SerialQueue(std::string name) : state_(std::make_shared<State>()) {
    // The thread holds the shared state and not the queue object, so a detached thread still has
    // its mutex and job list once the queue is gone.
    auto state = state_;
    thread_ = std::thread([state, name = std::move(name)] {
        // Linux refuses thread names longer than 15 characters plus the terminator.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->jobs.empty()) return;  // stopping and drained
            auto job = std::move(state->jobs.front());
            state->jobs.pop_front();
            // Jobs run unlocked, so a job may post to its own queue.
            lock.unlock();
            job();
            // Destroys the job's captures while still unlocked: a captured object whose destructor
            // posts here, or drops the queue, would otherwise lock a mutex this thread already
            // holds.
            job = nullptr;
            lock.lock();
        }
    });
    std::lock_guard lock(state_->mutex);
    state_->thread = thread_.get_id();
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void SerialQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

bool SerialQueue::isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

void SerialQueue::drain() {
    // The queue's own thread would wait here for a job that only it can run.
    if (isCurrent()) return;
    std::mutex m;
    std::condition_variable done;
    bool ran = false;
    // Jobs run in order, so once this marker runs, those posted before it are done. It may capture
    // locals by reference because the caller stays until then.
    post([&] {
        std::lock_guard lock(m);
        ran = true;
        // Notified under the lock, so the waiter cannot return and destroy the condition variable
        // during the call.
        done.notify_all();
    });
    std::unique_lock lock(m);
    done.wait(lock, [&] { return ran; });
}

// ---- RenderScheduler

bool RenderScheduler::kickEnabledFromEnvironment(const char* value) {
    // An unset variable leaves kicks on, as does any text other than exactly "0", such as "00" or
    // "off".
    return !(value && std::strcmp(value, "0") == 0);
}

bool RenderScheduler::processKickEnabled() {
    static const bool enabled = kickEnabledFromEnvironment(std::getenv("TARNWICK_RENDER_KICK"));
    return enabled;
}

std::shared_ptr<RenderScheduler> RenderScheduler::make(std::string label) {
    // make_shared cannot reach the private constructor. Shared ownership is required: the posted
    // jobs rely on weak_from_this.
    return std::shared_ptr<RenderScheduler>(new RenderScheduler(std::move(label)));
}

RenderScheduler::RenderScheduler(std::string label)
    : label_(std::move(label)), queue_(std::make_unique<SerialQueue>(label_)) {}

bool RenderScheduler::isPaused() const {
    std::lock_guard guard(lock_);
    return paused_;
}

void RenderScheduler::setPaused(bool paused) {
    std::lock_guard guard(lock_);
    paused_ = paused;
}

RenderScheduler::RenderStats RenderScheduler::stats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

void RenderScheduler::trace(std::string_view event) {
    std::lock_guard guard(lock_);
    // Stamped under the lock: the trace is read oldest first, and threads
    // stamping before they had it went in out of order.
    trace_.push_back({std::string(event), now()});
    while (trace_.size() > traceCapacity) trace_.pop_front();
}

std::vector<RenderScheduler::TraceEvent> RenderScheduler::traceDump() const {
    std::lock_guard guard(lock_);
    return {trace_.begin(), trace_.end()};
}

void RenderScheduler::tick(const std::shared_ptr<RenderDamage>& damage) {
    bool paused;
    {
        std::lock_guard guard(lock_);
        ++stats_.ticks;
        paused = paused_;
        if (paused) ++stats_.skippedNoNeed;
    }
    trace("tick");
    // Comes before the pause check, so frames submitted before a pause still give their slots
    // back.
    if (inFlight_.load() > 0 && poll)
        queue_->post([weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->poll) self->poll();
        });
    if (paused || !damage) return;
    if (damage->needsFrame() || (extraNeedsFrame && extraNeedsFrame())) {
        enqueueFrame(damage);
    } else {
        std::lock_guard guard(lock_);
        ++stats_.skippedNoNeed;
    }
}

void RenderScheduler::enqueueFrame(const std::shared_ptr<RenderDamage>& damage) {
    // The exchange lets one caller win when ticks and kicks race on the same damage. The winner's
    // job must store 0 on each way out, or no later frame could be queued for it.
    if (damage->enqueued.exchange(1) == 0) {
        runFrame(damage);
        return;
    }
    {
        std::lock_guard guard(lock_);
        ++stats_.skippedEnqueued;
    }
    trace("skipEnq");
}

void RenderScheduler::kick(const std::shared_ptr<RenderDamage>& damage, std::string_view from) {
    if (!damage || !kickEnabled || isPaused() || !damage->needsFrame()) return;
    const std::uint64_t t = now();
    bool throttled;
    {
        std::lock_guard guard(lock_);
        // Drops kicks older than the 8 ms window. After kicks at 0 and 3 ms, one at 7 ms finds two
        // and is throttled; at 9 ms the first has aged out and the kick goes through.
        std::erase_if(recentKicks_, [&](std::uint64_t k) { return k + kickWindowNs < t; });
        throttled = recentKicks_.size() >= 2;
    }
    if (throttled) {
        trace("kickThrottled:" + std::string(from));
        return;
    }
    if (damage->enqueued.exchange(1) == 0) {
        {
            std::lock_guard guard(lock_);
            // Recorded only after the flag is won, so a kick that finds a frame already queued
            // does not use up the window.
            recentKicks_.push_back(t);
            ++stats_.kicks;
        }
        trace("kick:" + std::string(from));
        runFrame(damage);
    } else {
        {
            std::lock_guard guard(lock_);
            ++stats_.skippedEnqueued;
        }
        trace("skipEnq:" + std::string(from));
    }
}

bool RenderScheduler::tryTakeSlot() {
    int n = inFlight_.load();
    // A failed exchange reloads n, so the limit is tested again against the current count.
    while (n < maxInFlight)
        if (inFlight_.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

void RenderScheduler::frameCompleted() {
    int n = inFlight_.load();
    // Stops at zero, so a surplus completion cannot make the count negative and admit extra
    // frames.
    while (n > 0 && !inFlight_.compare_exchange_weak(n, n - 1)) {
    }
    trace("complete");
}

void RenderScheduler::runFrame(const std::shared_ptr<RenderDamage>& damage) {
    {
        std::lock_guard guard(lock_);
        ++stats_.enqueued;
    }
    // The scheduler is held weakly so a queued job does not keep it alive; the damage is held
    // strongly so its flag can be cleared even then.
    queue_->post([weak = weak_from_this(), damage] {
        auto self = weak.lock();
        if (self) self->trace("frameStart");
        // Polling first matters when two finished frames are still uncollected: their slots would
        // count as taken and this frame would be skipped.
        if (self && self->poll) self->poll();
        if (!self || !self->frameBody) {
            damage->enqueued.store(0);
            return;
        }
        if (!self->tryTakeSlot()) {
            {
                std::lock_guard guard(self->lock_);
                ++self->stats_.skippedInFlight;
            }
            damage->enqueued.store(0);
            return;
        }
        const bool submitted = self->frameBody();
        self->trace(submitted ? "submitted" : "notSubmitted");
        {
            std::lock_guard guard(self->lock_);
            ++(submitted ? self->stats_.submitted : self->stats_.notSubmitted);
        }
        // Nothing was submitted, so the slot is returned here and not through frameCompleted.
        if (!submitted) self->inFlight_.fetch_sub(1);
        // Cleared before the check for new damage, because the follow-up kick has to claim this
        // same flag.
        damage->enqueued.store(0);
        if (submitted && damage->needsFrame()) self->kick(damage, "afterEncode");
    });
}

// ---- DisplayLinkHub

DisplayLinkHub& DisplayLinkHub::shared() {
    static DisplayLinkHub* hub = new DisplayLinkHub;  // lives for the process: threads may tick late
    return *hub;
}

DisplayLinkHub::~DisplayLinkHub() {
    std::shared_ptr<Link> link;
    {
        std::lock_guard guard(lock_);
        // Moved out under the lock but joined after it: the link's thread takes this lock in fire,
        // so joining with it held could deadlock.
        link = std::move(link_);
        subscribers_.clear();
    }
    if (link) {
        link->running = false;
        if (link->thread.get_id() == std::this_thread::get_id())
            link->thread.detach();
        else if (link->thread.joinable())
            link->thread.join();
    }
}

void DisplayLinkHub::setRefreshRateSource(std::function<double()> source) {
    std::lock_guard guard(lock_);
    refreshRate_ = std::move(source);
}

void DisplayLinkHub::subscribe(const void* owner, std::function<void()> handler) {
    bool hasLink;
    {
        std::lock_guard guard(lock_);
        // A second subscribe by the same owner replaces its handler.
        subscribers_[owner] = std::move(handler);
        hasLink = link_ != nullptr;
    }
    if (!hasLink) start();
}

void DisplayLinkHub::unsubscribe(const void* owner) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard guard(lock_);
        subscribers_.erase(owner);
        if (subscribers_.empty()) link = std::move(link_);
    }
    if (!link) return;
    link->running = false;
    // From inside a tick the link's own thread is the caller: it ends by
    // itself after the tick instead of joining itself.
    if (link->thread.get_id() == std::this_thread::get_id())
        link->thread.detach();
    else if (link->thread.joinable())
        link->thread.join();
}

bool DisplayLinkHub::isRunning() const {
    std::lock_guard guard(lock_);
    return link_ != nullptr;
}

std::size_t DisplayLinkHub::subscriberCount() const {
    std::lock_guard guard(lock_);
    return subscribers_.size();
}

void DisplayLinkHub::start() {
    double hz = 60;
    {
        std::lock_guard guard(lock_);
        if (link_) return;
        // Called with the hub's lock held, so the source must not call back into the hub.
        if (refreshRate_) hz = refreshRate_();
    }
    // Written as a negated range so that NaN also falls back to 60.
    if (!(hz >= 1 && hz <= 1000)) hz = 60;
    // 60 Hz gives 16,666,667 ns.
    const auto period = static_cast<std::uint64_t>(std::llround(1e9 / hz));
    auto link = std::make_shared<Link>();
    std::lock_guard guard(lock_);
    // Tested again because the lock was released in between and another subscriber may have
    // started a link.
    if (link_) return;
    link->thread = std::thread([this, link, period] {
        pthread_setname_np(pthread_self(), "display-link");
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (link->running) {
            // Each deadline builds on the previous one, not on the current time, so time spent in
            // handlers does not add up as drift.
            next.tv_nsec += static_cast<long>(period);
            while (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            // The deadline is absolute, so a sleep broken by a signal resumes with the same value.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
            if (!link->running) break;
            fire();
        }
    });
    link_ = std::move(link);
    linksStarted_.fetch_add(1);
}

void DisplayLinkHub::fire() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard guard(lock_);
        // Copies let handlers subscribe or unsubscribe without deadlock or upsetting the
        // iteration.
        for (const auto& [owner, handler] : subscribers_) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) handler();
}

}  // namespace ansiloom::render
