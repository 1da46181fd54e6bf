#include "Tarnwick/Core/Keeper/KeeperReadInbox.h"

#include <utility>

#include "Ansiloom/Host/BytePool.h"

namespace tarnwick {

bool KeeperReadInbox::add(Batch batch) {
    bool postHop = false;
    bool joined = false;
    {
        std::lock_guard guard(lock_);
        if (!batch.empty()) {
            // Joined only into room the last batch has: an allocation here,
            // under the lock the window thread takes, could wait on the
            // address space's lock behind another thread's mapping.
            if (!batches_.empty() && batches_.back().size() + batch.size() <= joinLimit &&
                batches_.back().capacity() - batches_.back().size() >= batch.size()) {
                Batch& last = batches_.back();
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
