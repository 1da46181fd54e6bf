#pragma once
// The batching copy of a lent pane's output: chunks gather for a few
// milliseconds, or until a size is reached, and leave as one binary message.
// Main thread. The delayed flush holds the tee weakly, so a dropped tee
// cancels it in effect.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tarnwick {

class PTYTeeBuffer : public std::enable_shared_from_this<PTYTeeBuffer> {
public:
    static constexpr int flushDelayMs = 6;
    // A fast-scrolling program fills this in well under the delay.
    static constexpr std::size_t defaultFlushBytes = 16384;

    // Runs work once after a delay on the main thread.
    using Scheduler = std::function<void(int delayMs, std::function<void()>)>;

    // The default scheduler is a main-thread timer.
    static std::shared_ptr<PTYTeeBuffer> create(Scheduler scheduler = {});

    std::vector<std::uint8_t> buf;
    bool scheduled = false;
    std::size_t flushBytes = defaultFlushBytes;
    std::function<void(std::span<const std::uint8_t>)> sink;

    void append(std::span<const std::uint8_t> bytes);
    void flushNow();

private:
    explicit PTYTeeBuffer(Scheduler scheduler);
    Scheduler scheduler_;
};

}  // namespace tarnwick
