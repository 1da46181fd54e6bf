#pragma once
// Moments on the road from a typed key to its echo on the screen, stamped by
// whichever thread reaches them (monotonic nanoseconds, the clock of the key
// stamps and of the bench's key tool), so that a bench can line each key up
// with where its time went. Off until started; a mark costs one relaxed load
// while off. Any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace ansiloom {

enum class EchoStage : std::uint8_t {
    sent,        // input handed to the process to write, on the window thread
    primed,      // the window's store got ready for a paint (waiting for X where it had to)
    written,     // input bytes written to the pseudo-terminal
    read,        // output read from the pseudo-terminal or the keeper socket
    received,    // that output on the window thread
    parseStart,  // the parser began a slice
    model,       // the slice is in the terminal
    scheduled,   // the view asked for a paint of what changed
    paced,       // the window put a paint pass off
    paintStart,  // the terminal view's paint began
    paintEnd,    // and ended
    flushed,     // the window's pass, its flush to the display included, ended
};

std::string_view echoStageName(EchoStage stage);

class EchoTrace {
public:
    struct Event {
        EchoStage stage;
        std::uint64_t ns;
    };
    // The newest this many are kept.
    static constexpr std::size_t capacity = 4096;

    static void start();
    static void stop();
    static bool enabled() { return enabled_.load(std::memory_order_relaxed); }
    static void mark(EchoStage stage) {
        if (enabled()) record(stage);
    }
    // Oldest first.
    static std::vector<Event> events();
    static std::uint64_t now();

private:
    static void record(EchoStage stage);
    static std::atomic<bool> enabled_;
};

}  // namespace ansiloom
