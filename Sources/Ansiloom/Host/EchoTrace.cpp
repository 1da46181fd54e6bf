/*
 * Keeps time-stamped stage marks in one process-wide ring guarded by a mutex. Starting empties the
 * ring before raising the flag that lets marks through; marks then append until the ring is full,
 * and after that overwrite the oldest. Reading copies the ring under the same lock and leaves it
 * unchanged, so it works during marking and after a stop.
 */
#include "Ansiloom/Host/EchoTrace.h"

#include <time.h>

namespace ansiloom {

namespace {

struct Ring {
    std::mutex lock;
    std::vector<EchoTrace::Event> events;  // a ring once full
    std::size_t next = 0;
};

Ring& ring() {
    static auto* r = new Ring;  // marks may come from threads still running at exit
    return *r;
}

}  // namespace

std::atomic<bool> EchoTrace::enabled_{false};

std::string_view echoStageName(EchoStage stage) {
    switch (stage) {
        case EchoStage::sent: return "sent";
        case EchoStage::primed: return "primed";
        case EchoStage::written: return "written";
        case EchoStage::read: return "read";
        case EchoStage::received: return "received";
        case EchoStage::parseStart: return "parseStart";
        case EchoStage::model: return "model";
        case EchoStage::scheduled: return "scheduled";
        case EchoStage::paced: return "paced";
        case EchoStage::paintStart: return "paintStart";
        case EchoStage::paintEnd: return "paintEnd";
        case EchoStage::flushed: return "flushed";
    }
    return "?";
}

std::uint64_t EchoTrace::now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

void EchoTrace::start() {
    Ring& r = ring();
    {
        std::lock_guard guard(r.lock);
        r.events.clear();
        // Room for the whole ring up front, so no later mark reallocates while holding the lock.
        r.events.reserve(capacity);
        r.next = 0;
    }
    enabled_.store(true);
}

void EchoTrace::stop() { enabled_.store(false); }

void EchoTrace::record(EchoStage stage) {
    // Stamped before the lock, so time spent waiting for it is not counted into the stage.
    const Event event{stage, now()};
    Ring& r = ring();
    std::lock_guard guard(r.lock);
    if (r.events.size() < capacity) {
        r.events.push_back(event);
        return;
    }
    // With 4096 events held, the next one lands at index 0 and moves `next` to 1, now the oldest.
    r.events[r.next] = event;
    r.next = (r.next + 1) % capacity;
}

std::vector<EchoTrace::Event> EchoTrace::events() {
    Ring& r = ring();
    std::lock_guard guard(r.lock);
    // Until the ring fills, `next` is 0: this copies everything and the insert below adds nothing.
    std::vector<Event> out(r.events.begin() + static_cast<std::ptrdiff_t>(r.next), r.events.end());
    out.insert(out.end(), r.events.begin(), r.events.begin() + static_cast<std::ptrdiff_t>(r.next));
    return out;
}

}  // namespace ansiloom
