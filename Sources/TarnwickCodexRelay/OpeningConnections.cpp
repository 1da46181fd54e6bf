#include "TarnwickCodexRelay/OpeningConnections.h"

#include <sys/socket.h>

#include <atomic>
#include <utility>

namespace tarnwick::codexrelay {

struct OpeningConnections::Entry {
    int fd = -1;
    std::atomic<bool> evicted{false};
};

OpeningConnections::Slot::Slot(OpeningConnections* owner, std::shared_ptr<Entry> entry)
    : owner_(owner), entry_(std::move(entry)) {}

OpeningConnections::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), entry_(std::move(other.entry_)) {}

OpeningConnections::Slot& OpeningConnections::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        leave();
        owner_ = std::exchange(other.owner_, nullptr);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

OpeningConnections::Slot::~Slot() { leave(); }

bool OpeningConnections::Slot::evicted() const { return entry_ && entry_->evicted; }

void OpeningConnections::Slot::leave() {
    if (owner_ && entry_) owner_->remove(entry_);
    owner_ = nullptr;
}

OpeningConnections::Slot OpeningConnections::enter(int fd) {
    auto entry = std::make_shared<Entry>();
    entry->fd = fd;
    std::lock_guard guard(lock_);
    entries_.push_back(entry);
    if (entries_.size() > limit) {
        // Shut down under the lock: its owner leaves (and only then closes
        // the descriptor) under the same lock, so the descriptor is still its.
        const auto& oldest = entries_.front();
        oldest->evicted = true;
        ::shutdown(oldest->fd, SHUT_RDWR);
        entries_.pop_front();
    }
    return Slot(this, std::move(entry));
}

void OpeningConnections::remove(const std::shared_ptr<Entry>& entry) {
    std::lock_guard guard(lock_);
    entries_.remove(entry);
}

}  // namespace tarnwick::codexrelay
