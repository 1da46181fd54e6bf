#pragma once
// Keeper reads on their way from the reader thread to the window thread.
// A burst of sixteen panes woke the reader for a couple of 4 KiB frames at a
// time, and each wake-up became an event of its own on the window thread
// (thousands a second, each a chunk for a parser and a run of output work).
// While one hop is still waiting, later reads join its bytes instead: the
// busier the window thread, the fewer and larger its deliveries. Bytes keep
// their order; the reader's throttle bounds what waits here.
//
// Any thread: the reader adds, the window thread takes.

#include <cstdint>
#include <mutex>
#include <vector>

namespace tarnwick {

class KeeperReadInbox {
public:
    using Batch = std::vector<std::uint8_t>;
    // Batches are joined up to this size: larger storage would not go back
    // to the byte pool and would be freed on the window thread.
    static constexpr std::size_t joinLimit = 1u << 20;

    // Adds whole frames after those waiting. True when no hop is on its way
    // yet: the caller posts one, which takes everything added until it runs.
    bool add(Batch batch);
    // Everything added so far, in order; the next add asks for a new hop.
    std::vector<Batch> take();

private:
    std::mutex lock_;
    std::vector<Batch> batches_;
    bool hopPending_ = false;
};

}  // namespace tarnwick
