#pragma once
// The terminal UI connections that have not yet begun to talk (their upgrade
// request or first message still to come). Each holds a thread and, after
// its request, an app-server connection; past `limit` of them the oldest is
// cut, since a real UI leaves this state within moments of connecting and the
// newest is the likeliest to be one. Any thread.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace tarnwick::codexrelay {

class OpeningConnections {
public:
    static constexpr std::size_t limit = 16;

    struct Entry;
    // A connection's place in the list, left when it is destroyed or `leave`
    // is called; the connection's descriptor must stay open until then.
    class Slot {
    public:
        Slot() = default;
        Slot(OpeningConnections* owner, std::shared_ptr<Entry> entry);
        Slot(Slot&&) noexcept;
        Slot& operator=(Slot&&) noexcept;
        ~Slot();
        // Cut because newer connections filled the list.
        bool evicted() const;
        void leave();

    private:
        OpeningConnections* owner_ = nullptr;
        std::shared_ptr<Entry> entry_;
    };

    // Adds `fd`; beyond the limit the oldest connection's socket is shut
    // down, which ends its waits at once (its own thread then closes it).
    Slot enter(int fd);

private:
    void remove(const std::shared_ptr<Entry>& entry);

    std::mutex lock_;
    std::list<std::shared_ptr<Entry>> entries_;  // oldest first
};

}  // namespace tarnwick::codexrelay
