#include "Ansiloom/Host/HandOffList.h"

namespace ansiloom {

struct HandOffList::Node {
    InlineCall call;
    Node* next = nullptr;
    NodeCache* home = nullptr;  // null: made without a cache, freed where it ran
};

namespace {
// Set once the thread's cache is gone: a thread still posts while its thread
// locals are torn down (a line logged from a destructor at exit).
thread_local bool cacheGone = false;
}  // namespace

// One thread's nodes. The thread alone takes from `ready_`; any thread gives
// a node back onto `returned_`, which the owner takes whole when `ready_` is
// empty. `refs_` counts the thread and every node out of the cache, so the
// cache outlives the thread while its nodes are still on a list.
class HandOffList::NodeCache {
public:
    // The calling thread's cache.
    static NodeCache& local();

    Node* take() {
        if (!ready_) refill();
        Node* node = ready_;
        if (node) {
            ready_ = node->next;
            --readyCount_;
        } else {
            node = new Node;
            node->home = this;
        }
        node->next = nullptr;
        refs_.fetch_add(1, std::memory_order_relaxed);
        return node;
    }

    // The calling thread's cache, or null once it is gone.
    static NodeCache* localIfAny();

    // Any thread; the node's call has been run or dropped.
    static void giveBack(Node* node) {
        NodeCache* home = node->home;
        if (!home) {
            delete node;
            return;
        }
        Node* old = home->returned_.load(std::memory_order_relaxed);
        do {
            node->next = old;
        } while (
            !home->returned_.compare_exchange_weak(old, node, std::memory_order_release, std::memory_order_relaxed));
        home->release();
    }

    std::size_t readyCount() const { return readyCount_; }

private:
    struct Holder;

    NodeCache() = default;
    ~NodeCache() {
        freeList(ready_);
        freeList(returned_.exchange(nullptr, std::memory_order_acquire));
    }

    static void freeList(Node* node) {
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }

    void release() {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    void refill() {
        Node* node = returned_.exchange(nullptr, std::memory_order_acquire);
        while (node && readyCount_ < cachedNodesLimit) {
            Node* next = node->next;
            node->next = ready_;
            ready_ = node;
            ++readyCount_;
            node = next;
        }
        freeList(node);
    }

    Node* ready_ = nullptr;
    std::size_t readyCount_ = 0;
    std::atomic<Node*> returned_{nullptr};
    std::atomic<std::size_t> refs_{1};
};

struct HandOffList::NodeCache::Holder {
    NodeCache* cache = new NodeCache;
    ~Holder() {
        cacheGone = true;
        cache->release();
    }
};

HandOffList::NodeCache& HandOffList::NodeCache::local() {
    thread_local Holder holder;
    return *holder.cache;
}

HandOffList::NodeCache* HandOffList::NodeCache::localIfAny() { return cacheGone ? nullptr : &local(); }

HandOffList::~HandOffList() {
    Node* node = head_.exchange(nullptr, std::memory_order_acquire);
    while (node) {
        Node* next = node->next;
        node->call.reset();
        NodeCache::giveBack(node);
        node = next;
    }
}

bool HandOffList::push(InlineCall call) {
    NodeCache* cache = NodeCache::localIfAny();
    Node* node = cache ? cache->take() : new Node;
    node->call = std::move(call);
    Node* old = head_.load(std::memory_order_relaxed);
    do {
        node->next = old;
    } while (!head_.compare_exchange_weak(old, node, std::memory_order_release, std::memory_order_relaxed));
    return old == nullptr;
}

void HandOffList::runAll() {
    Node* newest = head_.exchange(nullptr, std::memory_order_acquire);
    Node* oldest = nullptr;
    while (newest) {
        Node* next = newest->next;
        newest->next = oldest;
        oldest = newest;
        newest = next;
    }
    while (oldest) {
        Node* next = oldest->next;
        // Moved out so the node is back with its maker before a call that
        // ends the consumer's loop (or destroys this list) runs.
        InlineCall call = std::move(oldest->call);
        NodeCache::giveBack(oldest);
        oldest = next;
        if (call) call();
    }
}

std::size_t HandOffList::cachedOnThisThread() {
    NodeCache* cache = NodeCache::localIfAny();
    return cache ? cache->readyCount() : 0;
}

}  // namespace ansiloom
