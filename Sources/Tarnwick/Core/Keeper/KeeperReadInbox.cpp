#include "Tarnwick/Core/Keeper/KeeperReadInbox.h"

#include <algorithm>
#include <utility>

#include "Ansiloom/Host/BytePool.h"

namespace tarnwick {

bool KeeperReadInbox::add(Batch batch) {
    bool postHop = false;
    bool joined = false;
    {
        std::lock_guard guard(lock_);
        if (!batch.empty()) {
            if (!batches_.empty() && batches_.back().size() + batch.size() <= joinLimit) {
                Batch& last = batches_.back();
                // Grown within the limit, so its storage still fits the pool.
                if (last.capacity() < last.size() + batch.size())
                    last.reserve(std::min(joinLimit, std::max(2 * last.capacity(), last.size() + batch.size())));
                last.insert(last.end(), batch.begin(), batch.end());
                joined = true;
            } else {
                batches_.push_back(std::move(batch));
            }
        }
        postHop = !std::exchange(hopPending_, true);
    }
    // A joined batch's storage goes back to the pool, not freed here.
    if (joined) ansiloom::BytePool::shared().giveBack(batch);
    return postHop;
}

std::vector<KeeperReadInbox::Batch> KeeperReadInbox::take() {
    std::lock_guard guard(lock_);
    hopPending_ = false;
    return std::exchange(batches_, {});
}

}  // namespace tarnwick
